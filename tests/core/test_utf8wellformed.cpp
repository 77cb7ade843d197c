// The decoder for UTF-8 already checked well-formed must give exactly the units the validating
// decoder gives for the same bytes: every sequence length, at every offset around the blocks it
// reads (16 and 32 bytes), in runs of one kind and mixed, alone between ASCII stretches, and on
// random well-formed text. It must also stay inside its input and its room on bytes that are not
// well-formed after all.
#include "core/velunicode_p.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Canaries past the n units the decoder may use.
constexpr std::size_t kGuard = 8;
constexpr char16_t kCanary = 0xBEEF;

// Both decoders over a copy of the bytes in a buffer of exactly their size, so that a sanitizer
// sees any read past the end.
void expectSameAsValidating(const std::string &utf8)
{
    const std::vector<unsigned char> in(utf8.begin(), utf8.end());
    const auto n = std::int64_t(in.size());
    std::vector<char16_t> expect(in.size() + 1);
    const std::int64_t want = VelPrivate::decodeUtf8(in.data(), n, expect.data());
    std::vector<char16_t> got(in.size() + kGuard, kCanary);
    const std::int64_t units = VelPrivate::decodeWellFormedUtf8(in.data(), n, got.data());
    ASSERT_EQ(units, want);
    EXPECT_EQ(std::u16string(got.data(), std::size_t(units)), std::u16string(expect.data(), std::size_t(want)));
    for (std::size_t i = in.size(); i < got.size(); ++i)
        ASSERT_EQ(got[i], kCanary) << "wrote past its room at unit " << i;
}

struct Sequence {
    const char *what;
    const char *utf8;
};

// The bounds of each length, and the characters XML text has most.
const Sequence kSequences[] = {
    {"U+0000", "\x00"},
    {"U+007F", "\x7F"},
    {"U+0080", "\xC2\x80"},
    {"U+00E9", "\xC3\xA9"},
    {"U+07FF", "\xDF\xBF"},
    {"U+0800", "\xE0\xA0\x80"},
    {"U+20AC", "\xE2\x82\xAC"},
    {"U+65E5", "\xE6\x97\xA5"},
    {"U+D7FF", "\xED\x9F\xBF"},
    {"U+E000", "\xEE\x80\x80"},
    {"U+FFFD", "\xEF\xBF\xBD"},
    {"U+FFFF", "\xEF\xBF\xBF"},
    {"U+10000", "\xF0\x90\x80\x80"},
    {"U+1D11E", "\xF0\x9D\x84\x9E"},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
};

std::string bytesOf(const Sequence &s)
{
    // U+0000 is one byte that a C string cannot hold.
    return s.utf8[0] ? std::string(s.utf8) : std::string(1, '\0');
}

TEST(WellFormedUtf8, EachSequenceAtEveryOffsetAroundTheBlocks)
{
    for (const Sequence &seq : kSequences) {
        const std::string bytes = bytesOf(seq);
        for (std::size_t before = 0; before <= 70; ++before) {
            for (const std::size_t after : {0, 1, 3, 7, 8, 15, 16, 17, 31, 32, 33, 64}) {
                SCOPED_TRACE(testing::Message()
                             << seq.what << ", " << before << " bytes before, " << after << " after");
                std::string in(before, 'a');
                in += bytes;
                in.append(after, 'z');
                expectSameAsValidating(in);
            }
        }
    }
}

// Runs of one kind of character cross the block edges with every phase, after every ASCII
// offset; two kinds alternate as in mixed-script text.
TEST(WellFormedUtf8, RunsOfEachKindAndMixed)
{
    for (const Sequence &seq : kSequences) {
        const std::string bytes = bytesOf(seq);
        for (std::size_t count = 1; count <= 40; ++count) {
            for (std::size_t lead = 0; lead < 5; ++lead) {
                SCOPED_TRACE(testing::Message() << count << " x " << seq.what << " after " << lead << " ASCII");
                std::string run(lead, 'x');
                for (std::size_t i = 0; i < count; ++i)
                    run += bytes;
                expectSameAsValidating(run);
                expectSameAsValidating(run + " tail of ascii");
            }
        }
    }
    for (const Sequence &a : kSequences) {
        for (const Sequence &b : kSequences) {
            SCOPED_TRACE(testing::Message() << a.what << " with " << b.what);
            std::string mixed;
            for (int i = 0; i < 24; ++i)
                mixed += bytesOf(i % 3 == 2 ? b : a);
            expectSameAsValidating(mixed);
            expectSameAsValidating("q" + mixed + "q");
        }
    }
}

// Words of two-byte letters between spaces, the shape of Cyrillic or Greek text, and lengths
// from 0 up that end in every place of a short input.
TEST(WellFormedUtf8, WordsAndShortLengths)
{
    const std::string word = "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"; // six letters
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += word;
        text += i % 4 ? " " : ", ";
        expectSameAsValidating(text);
    }
    const std::string sample = "ab\xC3\xA9"
                               "cd\xE6\x97\xA5"
                               "ef\xF0\x9D\x84\x9E"
                               "ghijklmnopqrstuvwxyz0123456789";
    for (std::size_t n = 0; n <= sample.size(); ++n) {
        // Cut only between characters: the input stays well-formed.
        const std::string part = sample.substr(0, n);
        std::vector<char16_t> scratch(part.size() + 1);
        bool cut = false;
        VelPrivate::decodeUtf8(reinterpret_cast<const unsigned char *>(part.data()), std::int64_t(part.size()),
                               scratch.data(), nullptr, &cut);
        if (cut)
            continue;
        SCOPED_TRACE(testing::Message() << "first " << n << " bytes");
        expectSameAsValidating(part);
    }
}

// Text with a character now and then: each length of character, two of them with every gap of
// ASCII between, after every offset in a block and with every short tail, so that the block
// that holds a character and the one that starts right after it meet every edge, the end of the
// input among them.
TEST(WellFormedUtf8, SparseCharactersAtEveryGapAndOffset)
{
    const char *const kinds[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\xDF\xBF"};
    for (const char *a : kinds) {
        for (const char *b : kinds) {
            for (std::size_t lead = 0; lead <= 36; ++lead) {
                for (std::size_t gap = 0; gap <= 33; ++gap) {
                    for (const std::size_t tail : {0, 1, 2, 3, 4, 5, 8, 16, 19, 20, 21, 35, 36, 37}) {
                        std::string in(lead, 'a');
                        in += a;
                        in.append(gap, 'b');
                        in += b;
                        in.append(tail, 'c');
                        SCOPED_TRACE(testing::Message()
                                     << lead << " + " << a << " + " << gap << " + " << b << " + " << tail);
                        expectSameAsValidating(in);
                        if (HasFatalFailure())
                            return;
                    }
                }
            }
        }
    }
}

// Runs of two-byte characters, all different so that a unit out of place shows, of every length
// that a block step may take in part or whole, after every ASCII offset, and ended by ASCII, by a
// longer character or by the end of the input.
TEST(WellFormedUtf8, TwoByteRunsOfEveryLengthAndEnd)
{
    const char *const letters[] = {"\xC2\x80", "\xC3\xA9", "\xCE\xBB", "\xD0\x96",
                                   "\xD7\x90", "\xDF\xBF", "\xD8\xA7", "\xC5\x93"};
    const char *const enders[] = {"", "x", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E", "\xE6\x97\xA5\xE6\x9C\xAC"};
    for (std::size_t count = 1; count <= 20; ++count) {
        std::string run;
        for (std::size_t i = 0; i < count; ++i)
            run += letters[(i * 3 + count) % 8];
        for (const char *ender : enders) {
            for (std::size_t lead = 0; lead <= 40; ++lead) {
                for (const std::size_t tail : {0, 5, 17, 40}) {
                    std::string in(lead, 'a');
                    in += run;
                    in += ender;
                    in.append(tail, 'z');
                    // Twice: alone, and with a second run after it, as in words of Greek text.
                    std::string words = in + run + " " + run;
                    SCOPED_TRACE(testing::Message()
                                 << count << " letters after " << lead << ", ender " << ender << ", tail " << tail);
                    expectSameAsValidating(in);
                    expectSameAsValidating(words);
                    if (HasFatalFailure())
                        return;
                }
            }
        }
    }
}

std::string randomWellFormed(std::mt19937 &rng, std::size_t characters)
{
    // Runs favour one kind for a while, as real text does.
    std::uniform_int_distribution<int> kindOf(0, 9);
    std::uniform_int_distribution<int> runOf(1, 24);
    std::string out;
    while (characters > 0) {
        const int k = kindOf(rng);
        const int kind = k < 5 ? 1 : k < 7 ? 2 : k < 9 ? 3 : 4;
        for (int r = runOf(rng); r > 0 && characters > 0; --r, --characters) {
            char32_t cp;
            switch (kind) {
            case 1:
                cp = std::uniform_int_distribution<char32_t>(0, 0x7F)(rng);
                break;
            case 2:
                cp = std::uniform_int_distribution<char32_t>(0x80, 0x7FF)(rng);
                break;
            case 3:
                cp = std::uniform_int_distribution<char32_t>(0x800, 0xFFFF - 0x800)(rng);
                if (cp >= 0xD800)
                    cp += 0x800; // no surrogates
                break;
            default:
                cp = std::uniform_int_distribution<char32_t>(0x10000, 0x10FFFF)(rng);
                break;
            }
            char16_t units[2];
            const int n = cp >= 0x10000 ? 2 : 1;
            if (n == 2) {
                units[0] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                units[1] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
            } else {
                units[0] = char16_t(cp);
            }
            char bytes[4];
            out.append(bytes, std::size_t(VelPrivate::encodeUtf8(units, n, bytes)));
        }
    }
    return out;
}

TEST(WellFormedUtf8, RandomTextMatchesTheValidatingDecoder)
{
    std::mt19937 rng(20261221);
    std::uniform_int_distribution<std::size_t> lengthOf(0, 400);
    for (int i = 0; i < 3000; ++i) {
        const std::string in = randomWellFormed(rng, lengthOf(rng));
        SCOPED_TRACE(testing::Message() << "case " << i << ", " << in.size() << " bytes");
        expectSameAsValidating(in);
        if (HasFatalFailure())
            return;
    }
}

// Not its contract, but a caller's fault must not become a memory fault: random bytes, cut
// sequences at the end and stray lead bytes stay inside the input and the room.
TEST(WellFormedUtf8, IllFormedBytesStayInBounds)
{
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> byteOf(0, 255);
    std::uniform_int_distribution<std::size_t> lengthOf(0, 100);
    std::vector<std::string> inputs = {"\xE2",
                                       "\xF0\x9F",
                                       "ab\xF4\x8F\xBF",
                                       "\x80\x80\x80",
                                       "\xFF\xFE\xFD",
                                       std::string(40, '\xC3'),
                                       std::string(33, '\xF0')};
    for (int i = 0; i < 2000; ++i) {
        std::string s(lengthOf(rng), '\0');
        for (char &c : s)
            c = char(byteOf(rng));
        inputs.push_back(s);
    }
    for (const std::string &in : inputs) {
        const std::vector<unsigned char> bytes(in.begin(), in.end());
        std::vector<char16_t> out(bytes.size() + kGuard, kCanary);
        const std::int64_t units =
            VelPrivate::decodeWellFormedUtf8(bytes.data(), std::int64_t(bytes.size()), out.data());
        ASSERT_GE(units, 0);
        ASSERT_LE(units, std::int64_t(bytes.size()));
        for (std::size_t i = bytes.size(); i < out.size(); ++i)
            ASSERT_EQ(out[i], kCanary);
    }
}

} // namespace
