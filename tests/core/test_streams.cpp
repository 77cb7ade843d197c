/*
 * Checks byte devices, text encodings and the text stream that joins them. Text put into a stream
 * is encoded and handed to its device at a flush or when the stream is destroyed, so the tests
 * close a scope or flush before they look at the bytes. Expected bytes are written as hex text,
 * and encodings are looked up by name. Encoders and decoders are also driven directly, with
 * characters split between calls, because they carry state from one call to the next. A stream on
 * a string skips encoding altogether.
 */
#include <velcore/veliodevice.h>
#include <velcore/velstringconverter.h>
#include <velcore/veltextstream.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// Writes bytes as two-digit uppercase hex with single spaces between them, the form the expected
// strings use, so a failed comparison can be read byte by byte.
std::string hex(const VelByteArray &b)
{
    std::string out;
    // Room for a space, two digits and the terminator.
    char buf[4];
    for (std::int64_t i = 0; i < b.size(); ++i) {
        // Without the cast a byte from 0x80 up could be a negative char, widen to a negative int
        // and print as eight digits.
        std::snprintf(buf, sizeof buf, "%s%02X", i ? " " : "", static_cast<unsigned char>(b.at(i)));
        out += buf;
    }
    return out;
}

VelEncoding encodingNamed(const char *name)
{
    std::optional<VelEncoding> e = VelStringConverter::encodingForName(name);
    EXPECT_TRUE(e.has_value()) << name;
    // The failed expectation above doesn't stop the test, so a missing name falls back to a
    // default encoding instead of reading an empty optional.
    return e.value_or(VelEncoding());
}

// ---- devices

TEST(VelBufferTest, ReadWriteSeek)
{
    VelBuffer buf;
    ASSERT_TRUE(buf.open(VelIODevice::ReadWrite));
    // A device that is already open refuses to be opened again.
    EXPECT_FALSE(buf.open(VelIODevice::ReadWrite));
    EXPECT_EQ(buf.write("hello world", 11), 11);
    EXPECT_EQ(buf.pos(), 11);
    EXPECT_TRUE(buf.atEnd());
    ASSERT_TRUE(buf.seek(6));
    char out[16] = {};
    // Sixteen bytes are asked for, but only 11 - 6 = 5 are left; a short read returns its count
    // and the next one returns 0.
    EXPECT_EQ(buf.read(out, 16), 5);
    EXPECT_STREQ(out, "world");
    EXPECT_EQ(buf.read(out, 16), 0);
    ASSERT_TRUE(buf.seek(0));
    // A write in the middle replaces bytes in place and inserts nothing, so the size stays 11.
    EXPECT_EQ(buf.write("J", 1), 1);
    EXPECT_EQ(buf.data(), "Jello world");
    ASSERT_TRUE(buf.seek(0));
    EXPECT_EQ(buf.readAll(), "Jello world");
    EXPECT_EQ(buf.size(), 11);
    EXPECT_FALSE(buf.seek(-1));
    buf.close();
    EXPECT_FALSE(buf.isOpen());
}

TEST(VelBufferTest, CallersArrayAndModes)
{
    // Declared outside the block because the buffer works on this very array, which has to outlive
    // it.
    VelByteArray mine("abc");
    {
        VelBuffer buf(&mine);
        ASSERT_TRUE(buf.open(VelIODevice::ReadOnly));
        EXPECT_EQ(buf.readAll(), "abc");
        // Not writable: write refuses.
        EXPECT_EQ(buf.write("x", 1), -1);
        buf.close();
        // Append puts the new bytes after the old ones, giving abcdef.
        ASSERT_TRUE(buf.open(VelIODevice::WriteOnly | VelIODevice::Append));
        EXPECT_EQ(buf.write("def", 3), 3);
        buf.close();
        EXPECT_EQ(mine, "abcdef");
        // WriteOnly without Append empties the array on opening, which is why a single z is left
        // at the end.
        ASSERT_TRUE(buf.open(VelIODevice::WriteOnly));
        // Not readable: read returns -1, readAll a null array.
        char c;
        EXPECT_EQ(buf.read(&c, 1), -1);
        EXPECT_TRUE(buf.readAll().isNull());
        EXPECT_EQ(buf.write("z", 1), 1);
    }
    EXPECT_EQ(mine, "z");
    VelBuffer closed;
    char c;
    EXPECT_EQ(closed.read(&c, 1), -1);
    EXPECT_EQ(closed.write("x", 1), -1);
    closed.setData("given", 5);
    ASSERT_TRUE(closed.open(VelIODevice::ReadOnly));
    EXPECT_EQ(closed.read(3), "giv");
    // Two of the five bytes remain after the first read, so a request for 100 returns just those.
    EXPECT_EQ(closed.read(100), "en");
}

// Gives a test an empty temporary file of its own, made in SetUp and removed in TearDown.
class VelFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // mkstemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char tmpl[] = "/tmp/velcore-file-XXXXXX";
        int fd = mkstemp(tmpl);
        ASSERT_GE(fd, 0);
        ::close(fd);
        path = tmpl;
    }
    // The result is ignored because a test may already have removed the file itself, as the one
    // below does.
    void TearDown() override { ::unlink(path.c_str()); }
    std::string path;
};

TEST_F(VelFileTest, WriteThenRead)
{
    {
        // The inner scope destroys this object, and so closes the file, before the same path is
        // opened for reading.
        VelFile f(VelString(path.c_str()));
        ASSERT_TRUE(f.open(VelIODevice::WriteOnly));
        // Two lines of eight characters and a newline each: 18 bytes.
        EXPECT_EQ(f.write(VelByteArray("line one\nline two\n")), 18);
    }
    VelFile f(VelString(path.c_str()));
    EXPECT_TRUE(f.exists());
    ASSERT_TRUE(f.open(VelIODevice::ReadOnly));
    EXPECT_EQ(f.size(), 18);
    char c;
    EXPECT_EQ(f.write(&c, 1), -1);
    EXPECT_EQ(f.readAll(), "line one\nline two\n");
    EXPECT_TRUE(f.atEnd());
    f.close();
    // Writing only replaces the contents; appending keeps them.
    ASSERT_TRUE(f.open(VelIODevice::WriteOnly));
    f.write("new", 3);
    f.close();
    // Append alone is enough to open the file for writing.
    ASSERT_TRUE(f.open(VelIODevice::Append));
    f.write("er", 2);
    f.close();
    ASSERT_TRUE(f.open(VelIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "newer");
    f.close();
    EXPECT_TRUE(VelFile::remove(VelString(path.c_str())));
    EXPECT_FALSE(VelFile::exists(VelString(path.c_str())));
}

TEST(VelFileErrors, MissingFileCannotBeRead)
{
    VelFile f(VelString("/nonexistent-dir-velcore/missing.xml"));
    EXPECT_FALSE(f.exists());
    EXPECT_FALSE(f.open(VelIODevice::ReadOnly));
    EXPECT_FALSE(f.isOpen());
    // This is the system's text for ENOENT, so it relies on untranslated messages.
    EXPECT_EQ(f.errorString(), "No such file or directory");
    char c;
    EXPECT_EQ(f.read(&c, 1), -1);
    VelFile unnamed;
    // With no name set there is nothing to open; that has to fail with a message as well.
    EXPECT_FALSE(unnamed.open(VelIODevice::ReadOnly));
    EXPECT_FALSE(unnamed.errorString().isEmpty());
}

TEST(VelFileErrors, AdoptsDescriptorWithoutClosingIt)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // Five bytes fit in the pipe's own buffer, so this write doesn't wait for a reader. Closing
    // the write end next lets readAll meet the end of input instead of blocking.
    ASSERT_EQ(::write(fds[1], "piped", 5), 5);
    ::close(fds[1]);
    {
        VelFile in;
        ASSERT_TRUE(in.open(fds[0], VelIODevice::ReadOnly));
        // A pipe has no size to report, which is told apart from an empty file by -1.
        EXPECT_EQ(in.size(), -1);
        EXPECT_EQ(in.readAll(), "piped");
        EXPECT_TRUE(in.atEnd());
    }
    // fcntl gives -1 for a descriptor that is no longer open, so this shows that destroying the
    // device left it alone.
    EXPECT_NE(::fcntl(fds[0], F_GETFD), -1) << "descriptor was closed";
    ::close(fds[0]);
    VelFile bad;
    EXPECT_FALSE(bad.open(-1, VelIODevice::ReadOnly));
}

// ---- encoding names

TEST(StringConverter, NamesOfEncodings)
{
    // Pairs an accepted spelling with the one name that the converter reports for it. Case and
    // some separators don't matter: utf8 and Utf-8 both lead to UTF-8.
    struct Case {
        const char *name;
        const char *canonical;
    };
    const Case cases[] = {
        {"UTF-8", "UTF-8"},
        {"utf8", "UTF-8"},
        {"Utf-8", "UTF-8"},
        {"UTF-16", "UTF-16"},
        {"utf-16le", "UTF-16LE"},
        {"UTF-16BE", "UTF-16BE"},
        {"UTF-32", "UTF-32"},
        {"UTF-32LE", "UTF-32LE"},
        {"utf-32be", "UTF-32BE"},
        {"ISO-8859-1", "ISO-8859-1"},
        {"latin1", "ISO-8859-1"},
        {"iso_8859-1", "ISO-8859-1"},
        {"US-ASCII", "US-ASCII"},
        {"ASCII", "US-ASCII"},
        {"windows-1252", "windows-1252"},
        {"CP1252", "windows-1252"},
        {"Shift_JIS", "Shift_JIS"},
        {"sjis", "Shift_JIS"},
        {"ISO-8859-15", "ISO-8859-15"},
        {"euc-jp", "EUC-JP"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<VelEncoding> e = VelStringConverter::encodingForName(c.name);
        ASSERT_TRUE(e.has_value());
        EXPECT_STREQ(VelStringConverter::nameForEncoding(*e), c.canonical);
        // The canonical name leads back to the same encoding.
        std::optional<VelEncoding> again = VelStringConverter::encodingForName(c.canonical);
        ASSERT_TRUE(again.has_value());
        EXPECT_TRUE(*again == *e);
    }
    for (const char *unknown : {"", "bogus-encoding", "UTF-9", "latin-99"}) {
        SCOPED_TRACE(unknown);
        EXPECT_FALSE(VelStringConverter::encodingForName(unknown).has_value());
    }
    // The cast picks the overload for C strings; a null name is simply unknown.
    EXPECT_FALSE(VelStringConverter::encodingForName(static_cast<const char *>(nullptr)).has_value());
    EXPECT_TRUE(VelStringConverter::encodingForName(VelString("utf-8")).has_value());
    EXPECT_TRUE(*VelStringConverter::encodingForName("utf8") == VelEncoding(VelStringConverter::Encoding::Utf8));
}

// ---- encodings through a text stream on a buffer

struct EncodingCase {
    const char *name;
    std::u16string text;
    const char *bytes; // hex
    // True where decoding the bytes gives the text back; false where a character was lost to a
    // replacement.
    bool roundTrips;
};

// One character each of one, two, three and four UTF-8 bytes. The last one needs two units in
// UTF-16, D83D and DE00.
const std::u16string sample = u"A\u00E9\u20AC\U0001F600";

// UTF-16 and UTF-32 without a byte order in the name start with a mark and go on in little-endian
// order; the names with an order write no mark. A character the encoding lacks becomes a single
// 3F, even if it took two units, while a lone surrogate in a Unicode encoding becomes U+FFFD, such
// as EF BF BD in UTF-8.
const EncodingCase encodingCases[] = {
    {"UTF-8", sample, "41 C3 A9 E2 82 AC F0 9F 98 80", true},
    {"UTF-16LE", sample, "41 00 E9 00 AC 20 3D D8 00 DE", true},
    {"UTF-16BE", sample, "00 41 00 E9 20 AC D8 3D DE 00", true},
    {"UTF-16", sample, "FF FE 41 00 E9 00 AC 20 3D D8 00 DE", true},
    {"UTF-32LE", sample, "41 00 00 00 E9 00 00 00 AC 20 00 00 00 F6 01 00", true},
    {"UTF-32BE", sample, "00 00 00 41 00 00 00 E9 00 00 20 AC 00 01 F6 00", true},
    {"UTF-32", sample, "FF FE 00 00 41 00 00 00 E9 00 00 00 AC 20 00 00 00 F6 01 00", true},
    {"ISO-8859-1", sample, "41 E9 3F 3F", false},
    {"ISO-8859-1", u"\u00FF\u00A0x", "FF A0 78", true},
    {"US-ASCII", sample, "41 3F 3F 3F", false},
    {"windows-1252", sample, "41 E9 80 3F", false},
    {"windows-1252", u"\u201Cq\u201D\u2026", "93 71 94 85", true},
    {"Shift_JIS", u"A\u65E5\u672C\uFF71", "41 93 FA 96 7B B1", true},
    {"Shift_JIS", u"\u00E9", "3F", false},
    {"UTF-8", u"x\xD800y", "78 EF BF BD 79", false},
    {"UTF-16BE", u"\xDC00", "FF FD", false},
};

TEST(TextStreamEncoding, ExactBytesOnABuffer)
{
    for (const EncodingCase &c : encodingCases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.bytes);
        VelBuffer buf;
        ASSERT_TRUE(buf.open(VelIODevice::WriteOnly));
        {
            // The stream has to be destroyed before the bytes are compared, as that is when the
            // text still held in it reaches the buffer.
            VelTextStream ts(&buf);
            ts.setEncoding(encodingNamed(c.name));
            ts << VelString::fromUtf16(c.text);
        }
        EXPECT_EQ(hex(buf.data()), c.bytes);

        if (c.roundTrips) {
            VelStringDecoder dec(encodingNamed(c.name));
            EXPECT_EQ(dec.decode(buf.data()).toStdU16String(), c.text);
            EXPECT_FALSE(dec.hasError());
            // And through a reading text stream, a byte at a time.
            VelStringDecoder slow(encodingNamed(c.name));
            VelString got = VelString::empty();
            // Each call brings one byte, so the decoder has to keep an unfinished character, or
            // half a surrogate pair, until the rest arrives. The text is appended to got.
            for (std::int64_t i = 0; i < buf.data().size(); ++i)
                slow.decode(buf.data().constData() + i, 1, got);
            // No bytes and a true last argument mark the end of input, where a sequence still open
            // would be reported.
            slow.decode(nullptr, 0, got, true);
            EXPECT_EQ(got.toStdU16String(), c.text);
        }
    }
}

TEST(TextStreamEncoding, EncoderDirect)
{
    // The second argument asks for a byte order mark, seen as FF FE in front of the letter.
    VelStringEncoder enc(VelStringConverter::Encoding::Utf16LE, true);
    EXPECT_EQ(hex(enc.encode(VelString("a"))), "FF FE 61 00");
    VelStringEncoder utf8(VelStringConverter::Encoding::Utf8);
    VelByteArray out;
    const char16_t pair[] = {0xD83D, 0xDE00};
    // The pair is split over two calls. The encoder has to hold the high half until the low one
    // comes; encoding each alone would give two replacement characters instead of one four-byte
    // sequence.
    utf8.encode(pair, 1, out);
    utf8.encode(pair + 1, 1, out);
    EXPECT_EQ(hex(out), "F0 9F 98 80");
    VelStringEncoder latin(VelStringConverter::Encoding::Latin1);
    // The surrogate pair is one character, so it gives one 3F and not two.
    EXPECT_EQ(hex(latin.encode(VelString::fromUtf16(u"\U0001F600z"))), "3F 7A");
}

TEST(TextStreamEncoding, WhichCharactersAnEncodingHolds)
{
    struct Case {
        const char *name;
        char32_t held;
        char32_t lacked;
    };
    // The last two rows use values that are no characters at all: D800 is a surrogate, and 110000
    // lies just past the last code point. A Unicode encoding still has to turn them down.
    const Case cases[] = {
        {"US-ASCII", U'z', 0xE9},   {"ISO-8859-1", 0xE9, 0x20AC},    {"ISO-8859-2", 0x159, 0xE0},
        {"KOI8-R", 0x436, 0xE9},    {"windows-1252", 0x20AC, 0x159}, {"TIS-620", 0x0E01, 0x2013},
        {"UTF-8", 0x1F600, 0xD800}, {"UTF-16LE", 0x1F600, 0x110000},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        VelStringEncoder encoder(encodingNamed(c.name));
        EXPECT_TRUE(encoder.canEncode(c.held));
        EXPECT_FALSE(encoder.canEncode(c.lacked));
        VelBuffer buf;
        ASSERT_TRUE(buf.open(VelIODevice::WriteOnly));
        VelTextStream stream(&buf);
        stream.setEncoding(encodingNamed(c.name));
        // The stream has to give the same answers as the encoder, since callers ask it before
        // writing.
        EXPECT_TRUE(stream.canEncode(c.held));
        EXPECT_FALSE(stream.canEncode(c.lacked));
    }
    // A string holds every character.
    VelString text;
    VelTextStream onString(&text, VelIODevice::WriteOnly);
    EXPECT_TRUE(onString.encodesEveryCharacter());
    EXPECT_TRUE(onString.canEncode(0x1F600));
}

TEST(TextStreamEncoding, TisIsWrittenStrictly)
{
    // The name keeps its own identity; windows-874 is still the superset it always was.
    std::optional<VelEncoding> tis = VelStringConverter::encodingForName("tis620");
    ASSERT_TRUE(tis.has_value());
    EXPECT_STREQ(VelStringConverter::nameForEncoding(*tis), "TIS-620");
    EXPECT_TRUE(*VelStringConverter::encodingForName("TIS-620") == *tis);
    VelStringEncoder strict(*tis);
    // U+2013 has no place in TIS-620 and becomes 3F, while U+0E01 and U+0E5B map to A1 and FB.
    EXPECT_EQ(hex(strict.encode(VelString::fromUtf16(u"\u0E01\u2013\u0E5Bz"))), "A1 3F FB 7A");
    // A replaced character counts as an error, which the lenient windows-874 encoder below doesn't
    // report for the same dash.
    EXPECT_TRUE(strict.hasError());
    // cp874 is declared as TIS-620 as well: the same strictness (it puts NBSP at 0xFF).
    std::optional<VelEncoding> cp874 = VelStringConverter::encodingForName("cp874");
    ASSERT_TRUE(cp874.has_value());
    EXPECT_STREQ(VelStringConverter::nameForEncoding(*cp874), "TIS-620");
    VelStringEncoder ibm(*cp874);
    EXPECT_EQ(hex(ibm.encode(VelString::fromUtf16(u"\u0E01\u00A0"))), "A1 3F");
    EXPECT_FALSE(ibm.canEncode(0xA0));
    VelStringEncoder windows(encodingNamed("windows-874"));
    EXPECT_EQ(hex(windows.encode(VelString::fromUtf16(u"\u0E01\u2013"))), "A1 96");
    EXPECT_FALSE(windows.hasError());
    // Read back, TIS-620 stays lenient with files that carry windows-874 marks anyway.
    VelStringDecoder decoder(*tis);
    EXPECT_EQ(decoder.decode(VelByteArray("\xA1\x96", 2)).toStdU16String(), u"\u0E01\u2013");
}

TEST(TextStreamEncoding, DecoderReportsInvalidInput)
{
    struct Case {
        const char *name;
        std::string bytes;
        std::u16string expect;
    };
    // Rows with zero bytes give an explicit length, as a plain literal would end at the first
    // zero. The two UTF-16 rows hold the same letter in both orders and are told apart by their
    // mark, which isn't part of the decoded text. In UTF-16LE the bytes 00 DC form DC00, a low
    // surrogate without its partner.
    const Case cases[] = {
        {"UTF-8", "a\xC3", u"a\uFFFD"},
        {"UTF-8", "\xEF\xBB\xBFx", u"x"},
        {"UTF-16", std::string("\xFE\xFF\x00\x41", 4), u"A"},
        {"UTF-16", std::string("\xFF\xFE\x41\x00", 4), u"A"},
        {"UTF-16LE", std::string("\x00\xDC", 2), u"\uFFFD"},
        {"UTF-16LE", "\x41", u"\uFFFD"},
        {"UTF-32BE", std::string("\x00\x11\x00\x00", 4), u"\uFFFD"},
        {"US-ASCII", "a\x80", u"a\uFFFD"},
        {"Shift_JIS", "\x93", u"\uFFFD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " " << hex(VelByteArray::fromStdString(c.bytes)));
        VelStringDecoder dec(encodingNamed(c.name));
        VelString out;
        // The last argument says that no more input follows; without it the cut-off C3 in the
        // first row could be waiting for its second byte.
        dec.decode(c.bytes.data(), std::int64_t(c.bytes.size()), out, true);
        EXPECT_EQ(out.toStdU16String(), c.expect);
        // No row has a real U+FFFD in its input, so finding one in the expected text means the
        // input was invalid.
        bool invalid = c.expect.find(u'\uFFFD') != std::u16string::npos;
        EXPECT_EQ(dec.hasError(), invalid);
    }
}

TEST(TextStreamEncoding, SetEncodingAppliesToLaterText)
{
    VelBuffer buf;
    ASSERT_TRUE(buf.open(VelIODevice::WriteOnly));
    VelTextStream ts(&buf);
    EXPECT_STREQ(VelStringConverter::nameForEncoding(ts.encoding()), "UTF-8");
    ts << "\xC3\xA9";
    // Text written earlier keeps its encoding: the same letter comes out as C3 A9, then 00 E9,
    // then E9. The switch to UTF-16BE adds no mark.
    ts.setEncoding(VelStringConverter::Encoding::Utf16BE);
    ts << u'\u00E9';
    ts.setEncoding(encodingNamed("ISO-8859-1"));
    ts << VelString::fromUtf16(u"\u00E9");
    ts.flush();
    EXPECT_EQ(hex(buf.data()), "C3 A9 00 E9 E9");
    EXPECT_STREQ(VelStringConverter::nameForEncoding(ts.encoding()), "ISO-8859-1");
}

TEST(TextStreamEncoding, ByteOrderMarkOnRequest)
{
    VelBuffer buf;
    ASSERT_TRUE(buf.open(VelIODevice::WriteOnly));
    {
        VelTextStream ts(&buf);
        // Has to be set before the first text, because the mark goes in front of it.
        ts.setGenerateByteOrderMark(true);
        ts << "x";
    }
    EXPECT_EQ(hex(buf.data()), "EF BB BF 78");
}

// ---- text stream behaviour

TEST(TextStream, DeviceStreamFlushesOnEndlAndDestruction)
{
    VelBuffer buf;
    ASSERT_TRUE(buf.open(VelIODevice::WriteOnly));
    {
        VelTextStream ts(&buf);
        ts << "line" << Vel::endl;
        // The stream is still alive here, so the line can only have arrived because endl flushes
        // as well as adding the newline.
        EXPECT_EQ(buf.data(), "line\n");
        ts << u't' << VelString("ail") << VelByteArray(" \xE2\x82\xAC") << 42 << u' ' << 1.5;
    }
    // The literal is cut in two because 4 and 2 are hex digits and would be taken into the escape
    // before them.
    EXPECT_EQ(buf.data(), "line\ntail \xE2\x82\xAC"
                          "42 1.5");
}

TEST(TextStream, LargeOutputArrivesWhole)
{
    VelBuffer buf;
    ASSERT_TRUE(buf.open(VelIODevice::WriteOnly));
    {
        VelTextStream ts(&buf);
        ts.setEncoding(VelStringConverter::Encoding::Utf16LE);
        for (int i = 0; i < 20000; ++i)
            ts << u"\U0001F600"; // pairs across every internal chunk boundary
    }
    // 20000 characters of two units, two bytes a unit: 80000 bytes, and 40000 units once decoded.
    ASSERT_EQ(buf.data().size(), 80000);
    VelStringDecoder dec(VelStringConverter::Encoding::Utf16LE);
    VelString back = dec.decode(buf.data());
    EXPECT_FALSE(dec.hasError());
    EXPECT_EQ(back.size(), 40000);
}

TEST(TextStream, StringTarget)
{
    VelString s;
    {
        VelTextStream ts(&s, VelIODevice::WriteOnly);
        ts << "";
        ts << VelString::empty();
        // Writing empty text, even a non-null empty string, leaves a null target null; the first
        // real character changes that.
        EXPECT_TRUE(s.isNull()) << "nothing was written yet";
        ts << u'<';
        EXPECT_FALSE(s.isNull());
        ts << "a" << VelString(" b") << VelByteArray("\xC3\xA9") << Vel::endl;
        ts.setEncoding(VelStringConverter::Encoding::Latin1); // no effect on a string
        ts << u"\u20AC";
    }
    EXPECT_EQ(s.toStdU16String(), u"<a b\u00E9\n\u20AC");

    VelString untouched;
    {
        VelTextStream ts(&untouched, VelIODevice::WriteOnly);
    }
    EXPECT_TRUE(untouched.isNull());

    VelString existing("keep ");
    // Without a mode, the stream keeps what the string holds and adds to its end; Truncate below
    // drops it first.
    VelTextStream(&existing) << "more";
    EXPECT_EQ(existing, "keep more");

    VelString truncated("gone");
    VelTextStream(&truncated, VelIODevice::WriteOnly | VelIODevice::Truncate) << "new";
    EXPECT_EQ(truncated, "new");
}

TEST(TextStream, Reading)
{
    VelString text("first\r\nsecond\nthird");
    VelTextStream ts(&text, VelIODevice::ReadOnly);
    // Both line endings are taken off: the carriage return goes together with the newline.
    EXPECT_EQ(ts.readLine(), "first");
    EXPECT_EQ(ts.readLine(), "second");
    EXPECT_FALSE(ts.atEnd());
    EXPECT_EQ(ts.readAll(), "third");
    EXPECT_TRUE(ts.atEnd());

    VelBuffer buf;
    buf.setData(VelByteArray("\xC3\xA9t\xC3\xA9\nline"));
    ASSERT_TRUE(buf.open(VelIODevice::ReadOnly));
    VelTextStream in(&buf);
    EXPECT_EQ(in.readLine().toStdU16String(), u"\u00E9t\u00E9");
    EXPECT_EQ(in.readLine(), "line");
    EXPECT_TRUE(in.atEnd());
    // A null string stands for the end of input.
    EXPECT_TRUE(in.readLine().isNull());
}

TEST(TextStream, WriteFailureIsReported)
{
    VelBuffer readOnly;
    readOnly.setData("x", 1);
    ASSERT_TRUE(readOnly.open(VelIODevice::ReadOnly));
    VelTextStream ts(&readOnly);
    EXPECT_EQ(ts.status(), VelTextStream::Ok);
    ts << "y";
    // The flush makes the stream pass its text to the device, which refuses it; the failure then
    // shows in the status and the device's data is unchanged.
    ts.flush();
    EXPECT_EQ(ts.status(), VelTextStream::WriteFailed);
    EXPECT_EQ(readOnly.data(), "x");
}

} // namespace
