// Escaping and quoting routines of the writers.
#include "xml/dom/save/veldomsave_p.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EscapeCase {
    const char *text;
    // quotes covers only the double quote. whitespace covers tab, line feed and carriage return;
    // carriageReturn adds the last of these alone, so it changes nothing once whitespace is set.
    // The characters < and &, and a > right after "]]", are escaped whatever the flags say.
    bool quotes, whitespace, carriageReturn;
    const char *expected;
};

// The look-back for > needs two adjacent brackets directly before it: "]]]>" qualifies through its
// last two, "] ]>" does not, and in "]]>>" only the first > does.
const EscapeCase escapeCases[] = {
    {"plain", true, true, true, "plain"},
    {"a<b", false, false, false, "a&lt;b"},
    {"a&b", false, false, false, "a&amp;b"},
    {"&lt;", false, false, false, "&amp;lt;"}, // inserted text is never escaped again
    {"\"q\"", true, false, false, "&quot;q&quot;"},
    {"\"q\"", false, false, false, "\"q\""},
    {"'", true, true, true, "'"},
    {">", true, true, true, ">"},
    {"a>b", true, true, true, "a>b"},
    {"]>", true, true, true, "]>"},
    {"]]>", true, true, true, "]]&gt;"},
    {"x]]>y", false, false, false, "x]]&gt;y"},
    {"]]>>", false, false, false, "]]&gt;>"},
    {"]]]>", false, false, false, "]]]&gt;"},
    {"] ]>", false, false, false, "] ]>"},
    {"]<]>", false, false, false, "]&lt;]>"},
    {"\t\n\r", false, true, false, "&#x9;&#xa;&#xd;"},
    {"\t\n\r", false, true, true, "&#x9;&#xa;&#xd;"},
    {"\t\n\r", false, false, true, "\t\n&#xd;"},
    {"\t\n\r", false, false, false, "\t\n\r"},
    // Attribute values: every rule at once.
    {"\t\n\r\"<&]]>'>", true, true, false, "&#x9;&#xa;&#xd;&quot;&lt;&amp;]]&gt;'>"},
    // Text under an element.
    {"a\"b\r\nc<&>]]>", false, false, true, "a\"b&#xd;\nc&lt;&amp;>]]&gt;"},
    {"caf\xc3\xa9 \xe2\x82\xac <", false, false, false, "caf\xc3\xa9 \xe2\x82\xac &lt;"},
    {"", true, true, true, ""},
};

TEST(SaveEscaping, TableOfRules)
{
    for (const EscapeCase &c : escapeCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(velDomEscapeMarkup(VelString(c.text), c.quotes, c.whitespace, c.carriageReturn).toStdString(),
                  c.expected);

        VelString streamed;
        {
            // The inner scope destroys the stream before streamed is read, so the comparison
            // cannot miss output still pending in it.
            VelTextStream stream(&streamed, VelIODevice::WriteOnly);
            velDomWriteEscaped(stream, VelString(c.text), c.quotes, c.whitespace, c.carriageReturn);
        }
        EXPECT_EQ(streamed.toStdString(), c.expected);
    }
}

TEST(SaveEscaping, NothingToEscapeSharesTheText)
{
    const VelString text("nothing special here");
    EXPECT_TRUE(velDomEscapeMarkup(text, true, true, true).isSharedWith(text));
    // Null must stay null instead of turning into an empty string, a difference the comparisons by
    // toStdString in the table cannot show.
    EXPECT_TRUE(velDomEscapeMarkup(VelString(), true, true, true).isNull());
}

// Long texts go through the writer's buffer and around it; references near the buffer's edges
// must come out exactly where the scan put them.
TEST(SaveEscaping, LongTextsAcrossTheWriterBuffer)
{
    // The lengths lie just below, at and above 2048, just past twice that, and far beyond.
    // References lengthen the output: 2048 input characters hold three < and two &, which makes
    // 2048 + 9 + 8 = 2065.
    for (std::size_t length : {2047u, 2048u, 2049u, 4100u, 10000u}) {
        std::string text;
        std::string expected;
        for (std::size_t i = 0; i < length; ++i) {
            // The two periods differ, so the specials drift apart: < falls on 5, 1002, 1999 and &
            // on 7, 1038, 2069. The rest are lower-case letters, which no rule touches.
            const char c = (i % 997 == 5) ? '<' : (i % 1031 == 7) ? '&' : char('a' + i % 26);
            text += c;
            expected += c == '<' ? "&lt;" : c == '&' ? "&amp;" : std::string(1, c);
        }
        VelString streamed;
        {
            VelTextStream stream(&streamed, VelIODevice::WriteOnly);
            velDomWriteEscaped(stream, VelString(text.c_str()), false, false, true);
        }
        EXPECT_EQ(streamed.toStdString(), expected) << length;
        EXPECT_EQ(velDomEscapeMarkup(VelString(text.c_str()), false, false, true).toStdString(), expected);
    }
}

TEST(SaveEscaping, QuoteLiteral)
{
    // Single quotes are the default, and an apostrophe in the text switches to double quotes. A
    // null text still yields a pair of quotes.
    const struct {
        VelString text;
        const char *expected;
    } cases[] = {
        {VelString("abc"), "'abc'"},   {VelString("a'b"), "\"a'b\""},
        {VelString("a\"b"), "'a\"b'"}, {VelString("a'b\"c"), "\"a'b\"c\""}, // nothing inside is escaped
        {VelString(""), "''"},         {VelString(), "''"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(velDomQuoteLiteral(c.text).toStdString(), c.expected);
}

TEST(SaveEscaping, Indentation)
{
    // Only the product counts here, so -1 and -2 give the same nothing; the line ends that tell
    // them apart elsewhere are not this routine's work.
    const struct {
        int depth, indent;
        std::size_t spaces;
    } cases[] = {
        {0, 4, 0},         {1, 4, 4},  {3, 2, 6},      {2, 0, 0},
        {2, -1, 0},        {2, -2, 0}, {700, 5, 3500}, {-3, 2, 0}, // a negative product writes nothing
        {65536, 65536, 0},                                         // 2^32 wraps to 0 in a 32-bit product
    };
    for (const auto &c : cases) {
        VelString out;
        {
            VelTextStream stream(&out, VelIODevice::WriteOnly);
            velDomWriteIndent(stream, c.depth, c.indent);
        }
        EXPECT_EQ(out.toStdString(), std::string(c.spaces, ' ')) << c.depth << " x " << c.indent;
    }
}

} // namespace

namespace {

// The rules one code unit at a time, as a reference for the writer's block-wise scan.
std::string referenceEscape(const std::string &text, bool quotes, bool whitespace, bool carriageReturn)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The look-back below reads the input, not the output, so earlier replacements cannot
        // disturb it. In "]]]>" the > at index 3 finds brackets at 2 and 1 and is escaped. The
        // check i >= 2 comes first because the index is unsigned and would wrap below zero.
        const char c = text[i];
        if (c == '<')
            out += "&lt;";
        else if (c == '"' && quotes)
            out += "&quot;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '>' && i >= 2 && text[i - 1] == ']' && text[i - 2] == ']')
            out += "&gt;";
        else if (whitespace && c == '\t')
            out += "&#x9;";
        else if (whitespace && c == '\n')
            out += "&#xa;";
        else if ((whitespace || carriageReturn) && c == '\r')
            out += "&#xd;";
        else
            out += c;
    }
    return out;
}

TEST(SaveEscaping, EveryPositionInAndAcrossBlocks)
{
    const char *specials[] = {"<", "&", "\"", ">", "]]>", "]]]>", "\t", "\n", "\r", "'", "]>", "<>&"};
    // Six of the eight combinations, in the order quotes, whitespace, carriageReturn.
    const bool flags[][3] = {{false, false, true}, {true, false, true},   {true, true, false},
                             {true, false, false}, {false, false, false}, {false, true, true}};
    for (const char *special : specials) {
        // The length 27 is no multiple of any power of two above 1, so a scan in such blocks
        // leaves a remainder: blocks of 8 give three full ones and 3 characters over.
        for (std::size_t position = 0; position < 27; ++position) {
            std::string text(27, 'a');
            text.replace(position, std::string(special).size(), special);
            // Near the end a longer special pushes the text past 27, and cutting it back leaves
            // only its beginning. "]]>" at position 26 makes 29 characters and shrinks to a single
            // "]", so brackets without their > are tested at the very end too.
            text.resize(27);
            for (const auto &f : flags) {
                // The reference runs on the text after the cut, so a shortened special is judged
                // by what is left of it.
                const std::string expected = referenceEscape(text, f[0], f[1], f[2]);
                VelString streamed;
                {
                    VelTextStream stream(&streamed, VelIODevice::WriteOnly);
                    velDomWriteEscaped(stream, VelString(text.c_str()), f[0], f[1], f[2]);
                }
                EXPECT_EQ(streamed.toStdString(), expected) << special << " at " << position;
                EXPECT_EQ(velDomEscapeMarkup(VelString(text.c_str()), f[0], f[1], f[2]).toStdString(), expected)
                    << special << " at " << position;
            }
        }
    }
}

} // namespace
