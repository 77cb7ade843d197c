// Input of the tokenizer: encodings, string views, incremental feeding and devices.
#include "reader_support.h"

#include "core/velxmlstreamreader_p.h"

#include <gtest/gtest.h>

#include <memory>

using namespace readertest;
using R = VelXmlStreamReader;

namespace {

// Encoders for building test inputs.
std::string utf16(std::u32string_view s, bool bigEndian, bool bom)
{
    std::string out;
    // Writes one 16-bit unit in the chosen byte order. The byte order mark goes through it too, so
    // it comes out as FF FE for little endian and FE FF for big endian.
    auto unit = [&](char16_t u) {
        if (bigEndian) {
            out.push_back(char(u >> 8));
            out.push_back(char(u & 0xFF));
        } else {
            out.push_back(char(u & 0xFF));
            out.push_back(char(u >> 8));
        }
    };
    if (bom)
        unit(0xFEFF);
    for (char32_t c : s) {
        // Code points beyond 16 bits become a surrogate pair. For U+1D11E the offset is 0xD11E:
        // its upper bits 0x34 give D834 and its lower ten bits 0x11E give DD1E.
        if (c >= 0x10000) {
            unit(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            unit(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            unit(char16_t(c));
        }
    }
    return out;
}

std::string utf32(std::u32string_view s, bool bigEndian, bool bom)
{
    std::string out;
    auto unit = [&](char32_t u) {
        for (int i = 0; i < 4; ++i) {
            // Big endian shifts by 24, 16, 8 and 0, little endian by 0, 8, 16 and 24. No
            // surrogates are needed, since each code point fits one unit.
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out.push_back(char((u >> shift) & 0xFF));
        }
    };
    if (bom)
        unit(0xFEFF);
    for (char32_t c : s)
        unit(c);
    return out;
}

std::string decl(const char *encoding)
{
    return std::string("<?xml version=\"1.0\" encoding=\"") + encoding + "\"?>";
}

// One document in one encoding, with the text it must decode to. The bytes are a std::string
// because the UTF-16 and UTF-32 ones contain zeros.
struct EncodingCase {
    const char *label;
    std::string bytes;
    const char *text;    // UTF-8 of the root's character data
    std::int64_t column; // after the root's end tag
};

// Names a case in test messages; otherwise its bytes are printed, uninitialised padding included.
void PrintTo(const EncodingCase &c, std::ostream *os)
{
    *os << c.label;
}

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(Encodings, DecodeToTheSameText)
{
    const EncodingCase &c = GetParam();
    R r(VelByteArray(c.bytes.data(), std::int64_t(c.bytes.size())));
    std::string text;
    while (!r.atEnd()) {
        // Text is gathered over all Characters tokens, so the check does not depend on how the
        // reader divides it.
        if (r.readNext() == R::Characters)
            text += u8(r.text());
        if (r.tokenType() == R::EndElement) {
            EXPECT_EQ(r.lineNumber(), 1);
            // Each input has a single element, so this runs once. The column counts UTF-16 units
            // of decoded text, not input bytes.
            EXPECT_EQ(r.columnNumber(), c.column);
        }
    }
    EXPECT_FALSE(r.hasError()) << u8(r.errorString());
    EXPECT_EQ(text, c.text);
}

// The three characters take two, three and four bytes in UTF-8, and the last one needs a surrogate
// pair in UTF-16. The declared name has to fit the actual encoding, hence a separate UTF-32 text
// below.
const std::u32string kWide = U"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a>\u00E9\u20AC\U0001D11E</a>";
const std::u32string kWide32 = U"<?xml version=\"1.0\" encoding=\"UTF-32\"?><a>\u00E9\u20AC\U0001D11E</a>";
const std::u32string kNoDecl = U"<a>\u00E9\u20AC\U0001D11E</a>";
const char kWideText[] = "\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E";

// The columns can be worked out by hand. In "utf8" the declaration is 38 long, `<a>` adds 3, the
// text 4 because its last character counts as two, and `</a>` 4, which makes 49. A byte order mark
// adds nothing: "utf8 with bom" gives 3 + 4 + 4 = 11.
const EncodingCase kEncodings[] = {
    {"utf8", decl("UTF-8") + "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E</a>", kWideText, 49},
    {"utf8 with bom", "\xEF\xBB\xBF<a>\xC3\xA9\xE2\x82\xAC\xF0\x9D\x84\x9E</a>", kWideText, 11},
    {"utf16le with bom", utf16(kWide, false, true), kWideText, 50},
    {"utf16be with bom", utf16(kWide, true, true), kWideText, 50},
    {"utf16le without bom", utf16(kWide, false, false), kWideText, 50},
    {"utf16be without declaration", utf16(kNoDecl, true, true), kWideText, 11},
    {"utf32le with bom", utf32(kWide32, false, true), kWideText, 50},
    {"utf32be without bom", utf32(kWide32, true, false), kWideText, 50},
    {"latin1", decl("ISO-8859-1") + "<a>\xE9\xFF</a>", "\xC3\xA9\xC3\xBF", 52},
    {"ascii", decl("US-ASCII") + "<a>plain</a>", "plain", 53},
    {"windows-1252", decl("windows-1252") + "<a>\x80\x93</a>", "\xE2\x82\xAC\xE2\x80\x9C", 54},
    {"iso-8859-15", decl("ISO-8859-15") + "<a>\xA4</a>", "\xE2\x82\xAC", 52},
    {"shift_jis", decl("Shift_JIS") + "<a>\x93\xFA\x96\x7B\x8C\xEA</a>", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 52},
    {"euc-jp", decl("EUC-JP") + "<a>\xC6\xFC\xCB\xDC\xB8\xEC</a>", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 49},
    {"ebcdic",
     "\x4C\x6F\xA7\x94\x93\x40\xA5\x85\x99\xA2\x89\x96\x95\x7E\x7F\xF1\x4B\xF0\x7F\x40\x85\x95\x83"
     "\x96\x84\x89\x95\x87\x7E\x7F\xC9\xC2\xD4\xF0\xF3\xF7\x7F\x6F\x6E\x4C\x81\x6E\xA7\x51\x4C\x61\x81\x6E",
     "x\xC3\xA9", 48},
    {"iso-2022-jp", decl("ISO-2022-JP") + "<a>\x1B$BF|K\\8l\x1B(B</a>", "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", 54},
};

std::string caseName(const char *label)
{
    std::string n;
    // GoogleTest accepts only letters, digits and underscores in a parameter name, so "utf8 with
    // bom" becomes "utf8_with_bom". Labels must still differ after this. The cast is needed
    // because isalnum is undefined for negative char values.
    for (const char *p = label; *p; ++p)
        n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Reader, Encodings, ::testing::ValuesIn(kEncodings),
                         [](const ::testing::TestParamInfo<EncodingCase> &i) { return caseName(i.param.label); });

// An input that must fail, with the exact message and the place where the reader stops, which is
// just after the last good character.
struct BadInputCase {
    const char *label;
    std::string bytes;
    std::string message;
    std::int64_t line, column;
};

void PrintTo(const BadInputCase &c, std::ostream *os)
{
    *os << c.label;
}

class BadInput : public ::testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsAnErrorNotGarbage)
{
    const BadInputCase &c = GetParam();
    R r(VelByteArray(c.bytes.data(), std::int64_t(c.bytes.size())));
    while (!r.atEnd()) {
        r.readNext();
        // Nothing undecodable may come through as text.
        if (r.tokenType() == R::Characters) {
            // U+FFFD is what a lenient decoder puts in place of bad bytes. Finding it would mean
            // the reader had covered up the error instead of reporting it.
            EXPECT_EQ(r.text().indexOf(char16_t(0xFFFD)), -1);
        }
    }
    EXPECT_EQ(r.error(), R::NotWellFormedError);
    EXPECT_EQ(u8(r.errorString()), c.message);
    EXPECT_EQ(r.lineNumber(), c.line);
    EXPECT_EQ(r.columnNumber(), c.column);
}

// For "ascii with a high byte" the declaration takes 41 columns, `<a>` 3 and "x" 1, so the error
// stands at 45. Where the declaration contradicts the real encoding, or names an unknown one, the
// position is 1:0. The surrogate row passes a length of 4 because its literal contains zero bytes.
const BadInputCase kBadInput[] = {
    {"utf8 invalid sequence", "<a>\n ok \xC3\x28</a>", "not well-formed (invalid token)", 2, 4},
    {"utf8 overlong", "<a>\xC0\xAF</a>", "not well-formed (invalid token)", 1, 3},
    {"ascii with a high byte", decl("US-ASCII") + "<a>x\xE9</a>", "invalid byte sequence for encoding 'US-ASCII'", 1,
     45},
    {"shift_jis invalid", decl("Shift_JIS") + "<a>x\x81\x20</a>", "invalid byte sequence for encoding 'Shift_JIS'", 1,
     46},
    {"utf16 unpaired surrogate",
     utf16(U"<a>x", false, true) + std::string("\x00\xD8\x41\x00", 4) + utf16(U"</a>", false, false),
     "invalid byte sequence for encoding 'UTF-16LE'", 1, 4},
    {"utf8 bom with another declaration", "\xEF\xBB\xBF" + decl("ISO-8859-1") + "<a/>",
     "encoding specified in XML declaration is incorrect", 1, 0},
    {"8-bit bytes declaring utf16", decl("UTF-16") + "<a/>", "encoding specified in XML declaration is incorrect", 1,
     0},
    {"utf16 declaring latin1", utf16(U"<?xml version='1.0' encoding='ISO-8859-1'?><a/>", false, true),
     "encoding specified in XML declaration is incorrect", 1, 0},
    {"unknown encoding", decl("x-none") + "<a/>", "unknown encoding 'x-none'", 1, 0},
};

INSTANTIATE_TEST_SUITE_P(Reader, BadInput, ::testing::ValuesIn(kBadInput),
                         [](const ::testing::TestParamInfo<BadInputCase> &i) { return caseName(i.param.label); });

TEST(ReaderInput, StringViewsAreTextWhateverTheDeclarationSays)
{
    // A string is already decoded: the declared encoding does not apply to it.
    const VelString utf16Text =
        VelString::fromUtf8("<?xml version='1.0' encoding='ISO-8859-1'?><a>\xC3\xA9\xE2\x82\xAC</a>");
    R fromUtf16{VelAnyStringView(utf16Text)};
    const char *utf8Text = "<?xml version='1.0' encoding='Shift_JIS'?><a>\xC3\xA9\xE2\x82\xAC</a>";
    R fromUtf8{VelAnyStringView(utf8Text)};
    const std::string latin = "<?xml version='1.0' encoding='UTF-8'?><a>\xE9</a>";
    // In a Latin-1 view the byte E9 is already the character U+00E9, so it must read as such
    // although the declaration claims UTF-8, where that byte alone would be malformed.
    R fromLatin1{VelAnyStringView(VelLatin1StringView(latin.data(), std::int64_t(latin.size())))};

    struct {
        R *reader;
        const char *text;
        const char *encoding;
    } cases[] = {{&fromUtf16, "\xC3\xA9\xE2\x82\xAC", "ISO-8859-1"},
                 {&fromUtf8, "\xC3\xA9\xE2\x82\xAC", "Shift_JIS"},
                 {&fromLatin1, "\xC3\xA9", "UTF-8"}};
    for (auto &c : cases) {
        ASSERT_EQ(c.reader->readNext(), R::StartDocument);
        // The declared name is still reported as written, even though it plays no part in
        // decoding.
        EXPECT_EQ(u8(c.reader->documentEncoding()), c.encoding);
        ASSERT_TRUE(c.reader->readNext() == R::StartElement);
        ASSERT_EQ(c.reader->readNext(), R::Characters);
        EXPECT_EQ(u8(c.reader->text()), c.text);
        while (!c.reader->atEnd())
            c.reader->readNext();
        EXPECT_FALSE(c.reader->hasError()) << u8(c.reader->errorString());
    }
}

TEST(ReaderInput, TheViewedTextMayGoAwayAfterConstruction)
{
    std::unique_ptr<R> r;
    {
        VelString text = VelString::fromUtf8("<a>kept</a>");
        r = std::make_unique<R>(VelAnyStringView(text));
        // The string is overwritten and then destroyed at the end of the block, before the first
        // token is read. The reader therefore can't depend on the viewed memory after its
        // constructor returns.
        text = VelString::fromUtf8("<b>other</b>");
    }
    EXPECT_EQ(tokens(*r),
              (std::vector<std::string>{"SD @1:0", "SE a @1:3", "CH 'kept' @1:7", "EE a @1:11", "ED @1:11"}));
}

// Packs in places where a cut is awkward: multi-byte characters, an entity whose value contains
// markup, character escapes, a CDATA section and a CR LF pair. The single newline after the root
// puts the end of the document at 5:0.
const std::string kFeedDoc = "<?xml version='1.0'?>\n<!DOCTYPE r [<!ENTITY e 'ent<i/>'>]>\n<!--c-->"
                             "<r a='1' b='&lt;'>t\xC3\xA9xt&e;<![CDATA[cd]]>\r\n<s/>\xF0\x9D\x84\x9E&amp;</r>\n";

TEST(ReaderInput, IncrementalFeedingAtEverySplitGivesTheSameTokens)
{
    const std::vector<std::string> whole = tokens(kFeedDoc);
    ASSERT_EQ(whole.back(), "ED @5:0");
    const std::size_t rootEnd = kFeedDoc.rfind("</r>") + 4;
    // Both ends are included: at 0 the first piece is empty, at the full size the second one is.
    for (std::size_t k = 0; k <= kFeedDoc.size(); ++k) {
        SCOPED_TRACE("split at " + std::to_string(k));
        R r;
        r.addData(VelByteArray(kFeedDoc.data(), std::int64_t(k)));
        std::vector<std::string> got;
        while (!r.atEnd()) {
            r.readNext();
            // The Invalid token of a premature end is left out, as it only marks the pause between
            // the pieces. The second loop has no such filter, so an error there would show up in
            // the comparison.
            if (r.tokenType() != R::Invalid)
                got.push_back(describe(r));
        }
        // Until the document element is closed, running dry is not the end.
        if (k < kFeedDoc.size() - 1) {
            ASSERT_EQ(r.error(), R::PrematureEndOfDocumentError) << u8(r.errorString());
        }
        // Adding data lifts the premature end: atEnd() turns false again and reading goes on where
        // it stopped.
        r.addData(VelByteArray(kFeedDoc.data() + k, std::int64_t(kFeedDoc.size() - k)));
        while (!r.atEnd()) {
            r.readNext();
            got.push_back(describe(r));
        }
        // With one newline after the root, this holds for a single split, the one just before that
        // newline. The document then ends right after `</r>`, at 4:15, and the late newline
        // changes nothing.
        if (k >= rootEnd && k < kFeedDoc.size()) {
            // The document element was complete: running dry ended the document there.
            std::vector<std::string> early = whole;
            early.back() = "ED @4:15";
            EXPECT_EQ(got, early);
        } else {
            EXPECT_EQ(got, whole);
        }
    }
}

TEST(ReaderInput, FeedingOneByteAtATime)
{
    const std::vector<std::string> whole = tokens(kFeedDoc);
    R r;
    std::vector<std::string> got;
    std::size_t prematureStops = 0;
    for (char c : kFeedDoc) {
        r.addData(VelByteArray(&c, 1));
        // Drained after every byte, so the reader runs dry inside nearly every construct and has
        // to resume there.
        while (!r.atEnd()) {
            r.readNext();
            if (r.tokenType() == R::Invalid) {
                ASSERT_EQ(r.error(), R::PrematureEndOfDocumentError);
                ++prematureStops;
            } else {
                got.push_back(describe(r));
            }
        }
    }
    std::vector<std::string> early = whole;
    // The final '>' completes the root and the document ends at once, before the trailing newline
    // has been fed.
    early.back() = "ED @4:15";
    EXPECT_EQ(got, early);
    // Proves that the reader really kept running dry; without it the test could pass while the
    // input was merely buffered.
    EXPECT_GT(prematureStops, kFeedDoc.size() / 2);
}

TEST(ReaderInput, TextFedInPiecesIsOneToken)
{
    R r;
    r.addData(VelAnyStringView("<a>one "));
    // The position has already moved to 1:7, yet "one " is not reported, because more text may
    // follow. It comes out later as part of a single token.
    EXPECT_EQ(tokens(r), (std::vector<std::string>{"SD @1:0", "SE a @1:3", "ERR 3 premature end of document @1:7"}));
    // The pieces may differ in character type: this one is UTF-16, its neighbours are 8-bit. The
    // joined text is 13 long, so it ends at column 3 + 13 = 16.
    r.addData(VelAnyStringView(u"two "));
    r.addData(VelAnyStringView("three</a>"));
    EXPECT_EQ(tokens(r), (std::vector<std::string>{"CH 'one two three' @1:16", "EE a @1:20", "ED @1:20"}));
}

TEST(ReaderInput, DeviceReadInSmallPieces)
{
    for (const std::string &doc : {kFeedDoc, utf16(U"<a>\u00E9\U0001D11E<b x='\u20AC'/></a>", false, true)}) {
        TrickleDevice device(doc);
        R r(&device);
        EXPECT_EQ(r.device(), &device);
        std::vector<std::string> got = tokens(r);
        EXPECT_EQ(got, tokens(doc));
        EXPECT_FALSE(r.hasError()) << u8(r.errorString());
        // Requires more than one read for every seven bytes, so the device must really have handed
        // out small pieces.
        EXPECT_GT(device.reads(), int(doc.size() / 7));
        // All bytes must be accounted for, including the newline after the root in the first
        // document.
        EXPECT_EQ(VelXmlStreamReaderAccess::bytesConsumed(r), std::int64_t(doc.size()));
        EXPECT_TRUE(device.isOpen());
    }
}

TEST(ReaderInput, DeviceIsReadInChunksNotWhole)
{
    // A large document through a buffer: every read asks for a bounded amount.
    class CountingBuffer : public VelBuffer {
    public:
        std::int64_t largestRequest = 0;

    protected:
        std::int64_t readData(char *data, std::int64_t maxSize) override
        {
            // Notes how much the reader asks for, not how much it gets, then leaves the reading to
            // the base class.
            largestRequest = std::max(largestRequest, maxSize);
            return VelBuffer::readData(data, maxSize);
        }
    };
    std::string doc = "<r>";
    while (doc.size() < 4 * 1024 * 1024)
        doc += "<item>some text</item>";
    doc += "</r>";
    CountingBuffer buffer;
    buffer.setData(doc.data(), std::int64_t(doc.size()));
    ASSERT_TRUE(buffer.open(VelIODevice::ReadOnly));
    R r(&buffer);
    std::size_t elements = 0;
    while (!r.atEnd())
        if (r.readNext() == R::StartElement)
            ++elements;
    EXPECT_FALSE(r.hasError());
    // `<r>` and `</r>` take 7 characters and each item 22, so the division gives the number of
    // items; the 1 is for the root.
    EXPECT_EQ(elements, (doc.size() - 7) / 22 + 1);
    EXPECT_GT(buffer.largestRequest, 0);
    // The limit is a quarter of the document's size, so a reader that asked for everything at once
    // would fail here.
    EXPECT_LE(buffer.largestRequest, 1024 * 1024);
}

TEST(ReaderInput, DeviceThatEndsEarlyIsPremature)
{
    TrickleDevice device("<a><b>");
    R r(&device);
    const std::vector<std::string> got = tokens(r);
    // Both start tags are complete, so the error stands after all six characters.
    EXPECT_EQ(got.back(), "ERR 3 premature end of document @1:6");
}

} // namespace

// Input that runs dry before its encoding is settled may still go on: the reader waits rather
// than decide on a prefix of the declaration.
TEST(ReaderInput, EncodingWaitsForTheRestOfAShortStart)
{
    R r;
    r.addData(VelByteArray("<?x", 3));
    // Three bytes don't settle the encoding, so not even the document start is reported and the
    // position stays at 1:0.
    EXPECT_EQ(tokens(r), (std::vector<std::string>{"ERR 3 premature end of document @1:0"}));
    // The byte E9 is valid in ISO-8859-1 but malformed here as UTF-8, so settling on UTF-8 from
    // the first three bytes would end in an error.
    const std::string rest = "ml version='1.0' encoding='ISO-8859-1'?><r>\xE9</r>";
    r.addData(VelByteArray(rest.data(), std::int64_t(rest.size())));
    EXPECT_EQ(tokens(r),
              (std::vector<std::string>{"SD @1:43", "SE r @1:46", "CH '\xC3\xA9' @1:47", "EE r @1:51", "ED @1:51"}));
}
