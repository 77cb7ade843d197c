/*
 * Checks the XML character predicates of VelXmlUtils and the matching behaviour of
 * VelRegularExpression. One test parses productions 85 to 89 out of a text file into bitsets and
 * compares two predicates with them over the whole BMP; tables written by hand then pin range
 * edges, the Char limits, public identifiers and encoding names. The regular expression tests
 * follow group numbers, UTF-16 positions and start offsets, and keep a group that matched nothing
 * apart from one that took no part. Each test builds its own data, so they can run in any order.
 */
#include <velcore/velregularexpression.h>
#include <velcore/velxmlutils.h>

#include <gtest/gtest.h>

#include <bitset>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// The productions of the data file, read independently of the library's tables.
class Productions {
public:
    // A file that cannot be opened leaves text empty instead of failing here, so a test has to
    // assert loaded() before it trusts a bitset.
    Productions()
    {
        std::ifstream in(VELDOM_SOURCE_DIR "/tests/core/data/xml10-character-classes.txt");
        std::stringstream ss;
        ss << in.rdbuf();
        text = ss.str();
    }
    bool loaded() const { return !text.empty(); }

    // Every code point named by production [num], as a BMP bitset.
    std::bitset<65536> production(int num) const
    {
        std::bitset<65536> set;
        // The leading newline ties the number to the start of a line, so a mention of [85] inside
        // another production's body is not taken for its head.
        const std::string head = "\n[" + std::to_string(num) + "]";
        std::size_t start = text.find(head);
        if (start == std::string::npos)
            return set;
        // The body runs to the next blank line. For the last production there may be none; end is
        // then npos, and substr() clamps the huge length to the end of the text.
        std::size_t end = text.find("\n\n", start);
        std::string body = text.substr(start + head.size(), end - start - head.size());
        body = body.substr(body.find("::=") + 3);
        // Items are "#xHHHH" or "[#xHHHH-#xHHHH]".
        for (std::size_t i = body.find("#x"); i != std::string::npos; i = body.find("#x", i)) {
            // stoul() stops at the first character that is not a hex digit, and used tells how
            // many it read. For "#x0041-#x005A" with i at 0, lo becomes 0x41 and i moves to 6,
            // where "-#x" is found; hi becomes 0x5A and i ends at 13. Moving past the upper bound
            // keeps the next search from reading it again as a single item.
            std::size_t used = 0;
            unsigned lo = unsigned(std::stoul(body.substr(i + 2), &used, 16));
            unsigned hi = lo;
            i += 2 + used;
            if (body.compare(i, 3, "-#x") == 0) {
                hi = unsigned(std::stoul(body.substr(i + 3), &used, 16));
                i += 3 + used;
            }
            // The second bound keeps set() in range, since bitset throws for a position of 65536
            // or more.
            for (unsigned c = lo; c <= hi && c < 65536; ++c)
                set.set(c);
        }
        return set;
    }

private:
    std::string text;
};

TEST(XmlChars, TablesMatchTheProductions)
{
    Productions p;
    ASSERT_TRUE(p.loaded());
    const std::bitset<65536> base = p.production(85), ideo = p.production(86), comb = p.production(87),
                             digit = p.production(88), ext = p.production(89);
    // Guards the parser itself: 20902 code points from 4E00 to 9FA5, one single and a range of
    // nine make 20912. A misread file would otherwise look like faults in the library's tables.
    ASSERT_EQ(ideo.count(), 0x9FA5u - 0x4E00u + 1 + 1 + 9);
    ASSERT_GT(base.count(), 10000u);
    const std::bitset<65536> letter = base | ideo;
    std::bitset<65536> nameChar = letter | digit | comb | ext;
    // These four are name characters without being letters, so they are added to nameChar only.
    for (char c : {'.', '-', '_', ':'})
        nameChar.set(static_cast<unsigned char>(c));
    int letterMismatches = 0, nameMismatches = 0;
    for (unsigned c = 0; c < 65536; ++c) {
        // The counter goes up only on a mismatch, because && stops early. The first four are
        // reported one by one, while the rest are still counted for the totals checked after the
        // loop.
        if (VelXmlUtils::isLetter(char16_t(c)) != letter.test(c) && ++letterMismatches < 5)
            ADD_FAILURE() << "isLetter(" << std::hex << c << ")";
        if (VelXmlUtils::isNameChar(char16_t(c)) != nameChar.test(c) && ++nameMismatches < 5)
            ADD_FAILURE() << "isNameChar(" << std::hex << c << ")";
    }
    EXPECT_EQ(letterMismatches, 0);
    EXPECT_EQ(nameMismatches, 0);
}

TEST(XmlChars, RangeEdges)
{
    struct Case {
        char16_t c;
        bool letter, nameChar;
    };
    // Most entries sit on either side of a range boundary, such as 005A and 005B or 9FA5 and 9FA6.
    // Others, such as 0387 and the digits, are name characters but not letters.
    const Case cases[] = {
        {0x0040, false, false}, {0x0041, true, true},   {0x005A, true, true},   {0x005B, false, false},
        {0x00D6, true, true},   {0x00D7, false, false}, {0x00F7, false, false}, {0x0131, true, true},
        {0x0132, false, false}, {0x0386, true, true},   {0x0387, false, true},  {0x02D0, false, true},
        {0x0300, false, true},  {0x0345, false, true},  {0x0346, false, false}, {0x0660, false, true},
        {0x0669, false, true},  {0x066A, false, false}, {0x3007, true, true},   {0x3021, true, true},
        {0x3029, true, true},   {0x302A, false, true},  {0x4DFF, false, false}, {0x4E00, true, true},
        {0x9FA5, true, true},   {0x9FA6, false, false}, {0xAC00, true, true},   {0xD7A3, true, true},
        {0xD7A4, false, false}, {0x309A, false, true},  {0x30FE, false, true},  {0x30FF, false, false},
        {u'_', false, true},    {u':', false, true},    {u'.', false, true},    {u'-', false, true},
        {u'9', false, true},    {u' ', false, false},   {0xFFFD, false, false}, {0x0000, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.c));
        EXPECT_EQ(VelXmlUtils::isLetter(c.c), c.letter);
        EXPECT_EQ(VelXmlUtils::isNameChar(c.c), c.nameChar);
    }
}

TEST(XmlChars, CharProduction)
{
    struct Case {
        char32_t c;
        bool isChar;
    };
    // Covers both sides of the surrogate gap and of the 10FFFF limit; the largest 32-bit value
    // shows that the predicate copes with input far outside Unicode.
    const Case cases[] = {
        {0x0, false},    {0x8, false},    {0x9, true},      {0xA, true},       {0xB, false},
        {0xC, false},    {0xD, true},     {0x1F, false},    {0x20, true},      {0xD7FF, true},
        {0xD800, false}, {0xDFFF, false}, {0xE000, true},   {0xFFFD, true},    {0xFFFE, false},
        {0xFFFF, false}, {0x10000, true}, {0x10FFFF, true}, {0x110000, false}, {0xFFFFFFFF, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << unsigned(c.c));
        EXPECT_EQ(VelXmlUtils::isChar(c.c), c.isChar);
    }
}

TEST(XmlChars, PublicIdAndEncName)
{
    struct Case {
        std::u16string s;
        bool pubid;
    };
    // Carriage return and line feed are accepted but tab is not, and the empty identifier is
    // valid.
    const Case cases[] = {
        {u"-//W3C//DTD XHTML 1.0 Strict//EN", true},
        {u"", true},
        {u"a'b(c)+,./:=?;!*#@$_%", true},
        {u"line\r\nbreak", true},
        {u"tab\there", false},
        {u"quote\"", false},
        {u"<", false},
        {u"&", false},
        {u"caf\u00E9", false},
        {u"[x]", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(VelString::fromUtf16(c.s));
        EXPECT_EQ(VelXmlUtils::isPublicID(VelString::fromUtf16(c.s)), c.pubid);
    }
    EXPECT_TRUE(VelXmlUtils::isPublicID(VelString()));
    // An encoding name needs a letter first, so 8bit fails, and unlike a public identifier it may
    // not be empty.
    EXPECT_TRUE(VelXmlUtils::isEncName(VelString("UTF-8")));
    EXPECT_TRUE(VelXmlUtils::isEncName(VelString("x_y.z")));
    EXPECT_FALSE(VelXmlUtils::isEncName(VelString("8bit")));
    EXPECT_FALSE(VelXmlUtils::isEncName(VelString("")));
    EXPECT_FALSE(VelXmlUtils::isEncName(VelString("a b")));
    EXPECT_TRUE(VelXmlUtils::isWhitespace(u'\r'));
    EXPECT_FALSE(VelXmlUtils::isWhitespace(0xA0));
}

// ---- regular expressions

TEST(RegularExpression, EncodingPatternCaptures)
{
    // Group 1 is the value with its quotes; groups 2 and 4 are the double-quoted and single-quoted
    // forms, 3 and 5 their contents. The raw string needs its own delimiter because the pattern
    // contains a parenthesis followed by a quote.
    const VelRegularExpression re(VelString(R"re(encoding\s*=\s*(("([^"]*)")|('([^']*)')))re"));
    ASSERT_TRUE(re.isValid()) << re.errorString();
    EXPECT_EQ(re.captureCount(), 5);
    struct Case {
        const char *data;
        bool matched;
        const char *g3, *g5; // nullptr: group did not take part
    };
    const Case cases[] = {
        {"version='1.0' encoding='ISO-8859-1'", true, nullptr, "ISO-8859-1"},
        {"version=\"1.0\" encoding = \"UTF-16\"", true, "UTF-16", nullptr},
        {"encoding=\"\"", true, "", nullptr},
        {"encoding=''", true, nullptr, ""},
        {"version='1.0'", false, nullptr, nullptr},
        {"encoding=UTF-8", false, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data);
        VelRegularExpressionMatch m = re.match(VelString(c.data));
        ASSERT_EQ(m.hasMatch(), c.matched);
        if (!c.matched) {
            EXPECT_TRUE(m.captured(0).isNull());
            continue;
        }
        VelString g3 = m.captured(3), g5 = m.captured(5);
        // For encoding="" group 3 is empty but not null, while group 5 is null: callers can tell
        // which kind of quote matched.
        EXPECT_EQ(g3.isNull(), c.g3 == nullptr);
        EXPECT_EQ(g5.isNull(), c.g5 == nullptr);
        if (c.g3) {
            EXPECT_EQ(g3, c.g3);
        }
        if (c.g5) {
            EXPECT_EQ(g5, c.g5);
        }
        EXPECT_FALSE(m.captured(0).isNull());
        // Indexes outside 0 to 5 give a null string.
        EXPECT_TRUE(m.captured(6).isNull());
        EXPECT_TRUE(m.captured(-1).isNull());
    }
}

TEST(RegularExpression, PositionsOffsetsAndErrors)
{
    VelRegularExpression re(VelString("(b+)(x)?"));
    // The emoji takes units 0 and 1 and the letter a unit 2, so the run of b covers 3 to 5 and
    // ends at 6. No x follows, so group 2 stays unset and the last captured index is 1.
    VelRegularExpressionMatch m = re.match(VelString::fromUtf16(u"\U0001F600abbbc"));
    ASSERT_TRUE(m.hasMatch());
    EXPECT_EQ(m.capturedStart(0), 3); // UTF-16 positions
    EXPECT_EQ(m.capturedEnd(1), 6);
    EXPECT_EQ(m.capturedLength(1), 3);
    EXPECT_EQ(m.captured(1), "bbb");
    EXPECT_TRUE(m.captured(2).isNull());
    EXPECT_EQ(m.capturedStart(2), -1);
    EXPECT_EQ(m.lastCapturedIndex(), 1);

    // The search starts at unit 2 and skips the b at 1, yet the position found, 4, still counts
    // from the start of the string.
    VelRegularExpressionMatch later = re.match(VelString("ab ab"), 2);
    ASSERT_TRUE(later.hasMatch());
    EXPECT_EQ(later.capturedStart(0), 4);
    EXPECT_FALSE(re.match(VelString("ab"), 5).hasMatch());
    EXPECT_FALSE(re.match(VelString("ab"), -1).hasMatch());

    VelRegularExpression empty(VelString("x*"));
    // Even a null subject gives a zero-length match, whose capture must be empty but not null.
    VelRegularExpressionMatch e = empty.match(VelString());
    ASSERT_TRUE(e.hasMatch());
    EXPECT_FALSE(e.captured(0).isNull());
    EXPECT_TRUE(e.captured(0).isEmpty());

    VelRegularExpression bad(VelString("(unclosed"));
    EXPECT_FALSE(bad.isValid());
    EXPECT_FALSE(bad.errorString().isEmpty());
    // Matching with an invalid pattern reports no match, even though the subject contains the
    // literal text.
    EXPECT_FALSE(bad.match(VelString("unclosed")).hasMatch());

    // Changing the copy's pattern must leave the original's pattern and matching as they were.
    VelRegularExpression copy = re;
    copy.setPattern(VelString("z"));
    EXPECT_EQ(re.pattern(), "(b+)(x)?");
    EXPECT_TRUE(copy.match(VelString("aza")).hasMatch());
    EXPECT_FALSE(re.match(VelString("aza")).hasMatch());
}

} // namespace
