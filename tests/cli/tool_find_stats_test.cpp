// veldom find and veldom stats.
#include "cli_support.h"

#include <map>
#include <regex>
#include <sstream>

using namespace clitest;

namespace {

// Fixture for the find command. A match prints as LINE:COLUMN, a blank and its text, and an
// element without text prints its position alone, as in "5:9".
class ToolFind : public CliTest {};

TEST_F(ToolFind, PrintsPositionAndTrimmedTextOfEveryMatch)
{
    const std::string long100 = std::string(10, '-') + "abcdefghij" "abcdefghij" "abcdefghij" "abcdefghij"
                                "abcdefghij" "abcdefghij" "abcdefghij" "abcdefghij" "abcdefghij";
    const std::string text =
        "<root>\n"
        "  <item>  first   </item>\n"
        "  <group><item>nested <b>bold</b>\n"
        " text</item></group>\n"
        "  <item/>\n"
        "  <item><![CDATA[raw <cdata>]]> and <!-- not text --> more</item>\n"
        "  <item>" + long100 + "</item>\n"
        "  <item>" + std::string(200, ' ') + "x" + std::string(200, ' ') + "</item>\n"
        "  <item>outer <item>inner</item> tail</item>\n"
        "  <itemize>not this one</itemize>\n"
        "</root>\n";
    const std::string input = file("in.xml", text);
    RunResult r = veldom({"find", input, "item"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The column is where the start tag ends (the tokenizer's position after the token).
    EXPECT_EQ(r.out,
              "2:8 first\n"
              "3:15 nested bold  text\n"
              "5:9\n"
              "6:8 raw <cdata> and  more\n"
              "7:8 " + long100.substr(0, 80) + "\n"
              "8:8 x\n"
              "9:8 outer inner tail\n"
              "9:20 inner\n");
}

TEST_F(ToolFind, ColumnsCountCharactersBeyondTheBmpOnce)
{
    // The same lines in UTF-8 and in UTF-16 (where the character is a surrogate pair).
    const std::string utf8 = "<r>\xf0\x9f\x98\x80<i/>\n\xf0\x9f\x98\x80\xf0\x9f\x98\x80\xc3\xa9<i/></r>";
    // The mark FF FE announces little-endian, so the loop must append the low byte of each unit
    // before the high one.
    std::string utf16("\xff\xfe", 2);
    for (const char16_t unit : std::u16string(u"<r>\U0001F600<i/>\n\U0001F600\U0001F600\u00e9<i/></r>")) {
        utf16 += char(unit & 0xFF);
        utf16 += char(unit >> 8);
    }
    for (const std::string &text : {utf8, utf16}) {
        const std::string input = file("in.xml", text);
        RunResult r = veldom({"find", input, "i"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "1:8\n2:7\n");
    }
}

TEST_F(ToolFind, CutsAtEightyCharactersNotCodeUnits)
{
    std::string smileys;
    for (int i = 0; i < 100; ++i) {
        smileys += "\xf0\x9f\x98\x80";   // one character, two UTF-16 code units
    }
    const std::string input = file("in.xml", "<r><t>" + smileys + "</t></r>");
    RunResult r = veldom({"find", input, "t"});
    EXPECT_EQ(r.status, 0) << r.err;
    // 80 characters of 4 bytes each are 320 bytes. A cut at 80 UTF-16 units would leave only 40
    // smileys.
    EXPECT_EQ(r.out, "1:6 " + smileys.substr(0, 80 * 4) + "\n");
}

TEST_F(ToolFind, MatchesLocalNamesUnderNamespaces)
{
    const std::string input =
        file("in.xml", "<r xmlns:p=\"urn:p\"><p:item>prefixed</p:item><item>plain</item></r>");
    struct Case {
        std::vector<std::string> args;
        const char *expected;
    };
    // Without the option the name is compared as written, so "item" misses p:item. With it only
    // the local part counts: "item" finds both elements and "p:item" none. The fourth row also
    // puts the option before the command name.
    const Case cases[] = {
        {{"find", input, "item"}, "1:50 plain\n"},
        {{"find", input, "p:item"}, "1:27 prefixed\n"},
        {{"find", input, "item", "--namespaces"}, "1:27 prefixed\n1:50 plain\n"},
        {{"--namespaces", "find", input, "p:item"}, ""},
        {{"find", input, "nothing"}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args[2] + (c.args.size() > 3 ? " " + c.args[3] : std::string()));
        RunResult r = veldom(c.args);
        // As grep does: 1 when nothing matched.
        EXPECT_EQ(r.status, *c.expected == '\0' ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
        EXPECT_EQ(r.err, "");
    }
}

TEST_F(ToolFind, BadXmlExitsWithOne)
{
    // The item is complete and would match, but r is never closed: empty output shows that no
    // match is printed before the whole document has parsed. Status 1 also means "no match", so
    // the message on standard error tells the two apart.
    const std::string input = file("in.xml", "<r><item>x</item>");
    RunResult r = veldom({"find", input, "item"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(input + ":1:", 0), 0u) << r.err;
}

// The stats output as label -> value, and the frequency table in its order.
struct Stats {
    std::map<std::string, std::string> fields;
    std::map<std::string, long long> nodes;
    std::vector<std::pair<long long, std::string>> frequent;
};

// Reads line by line and switches section at the two headings, which are not stored. A line that
// does not fit its section is reported as a failure and skipped, so a new kind of row in the
// output needs a pattern here.
Stats parseStats(const std::string &out)
{
    Stats s;
    std::istringstream in(out);
    std::string line;
    enum { Fields, Nodes, Frequent } section = Fields;
    while (std::getline(in, line)) {
        if (line == "nodes:") {
            section = Nodes;
        } else if (line == "elements by frequency:") {
            section = Frequent;
        } else if (section == Fields) {
            std::size_t colon = line.find(": ");
            EXPECT_NE(colon, std::string::npos) << line;
            s.fields[line.substr(0, colon)] = line.substr(colon + 2);
        } else {
            std::smatch m;
            // A label may hold blanks: "  CDATA sections   1" gives "CDATA sections" and 1,
            // because the group must end in a non-blank and so leaves the padding out.
            if (section == Nodes && std::regex_match(line, m, std::regex("  (.*\\S) +([0-9]+)"))) {
                s.nodes[m[1]] = std::stoll(m[2]);
            } else if (section == Frequent && std::regex_match(line, m, std::regex(" +([0-9]+)  (.*)"))) {
                s.frequent.emplace_back(std::stoll(m[1]), m[2]);
            } else {
                ADD_FAILURE() << "unexpected line: " << line;
            }
        }
    }
    return s;
}

class ToolStats : public CliTest {};

TEST_F(ToolStats, CountsNodesAttributesDepthAndNames)
{
    // The subset holds traps for a plain text search: a comment and a quoted value that contain
    // "<!ENTITY", and a '>' inside quotes. The real declarations are png, logo, a, b and the
    // element type r, three of them entities. Blank text between elements is not counted, so
    // "text" is the only text node.
    const std::string text =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE r [<!NOTATION png SYSTEM \"viewer\"><!ENTITY logo SYSTEM \"logo.png\" NDATA png>\n"
        "<!-- <!ENTITY not one> --><!ENTITY a 'x>y'><!ENTITY b \"<!ENTITY no>\"><!ELEMENT r ANY>]>\n"
        "<!-- first -->\n"
        "<r x=\"1\" y=\"2\">\n"
        "  <a z=\"3\"><b/><b/><![CDATA[cd]]></a>\n"
        "  <a>text<?pi data?></a>\n"
        "  <!-- second -->\n"
        "</r>\n";
    const std::string input = file("in.xml", text);
    RunResult r = veldom({"stats", input});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    Stats s = parseStats(r.out);
    EXPECT_EQ(s.fields["file"], input);
    EXPECT_EQ(s.fields["size"], std::to_string(text.size()) + " bytes");
    EXPECT_EQ(s.fields["maximum depth"], "3");
    EXPECT_EQ(s.fields["attributes"], "3");
    EXPECT_TRUE(std::regex_match(s.fields["parse time"], std::regex("[0-9]+\\.[0-9]{3} ms \\([0-9]+\\.[0-9] MiB/s\\)")))
        << s.fields["parse time"];
    EXPECT_TRUE(std::regex_match(s.fields["DOM heap"], std::regex("[0-9]+ bytes|[0-9.]+ [KM]iB \\([0-9]+ bytes\\)")))
        << s.fields["DOM heap"];
    const std::map<std::string, long long> expectedNodes = {
        {"elements", 5}, {"text", 1}, {"CDATA sections", 1}, {"comments", 2},
        {"processing instructions", 1},   // the XML declaration has a row of its own
        {"entity references", 0}, {"XML declaration", 1}, {"document type", 1},
        {"subset declarations", 5}, {"entities", 3}, {"notations", 1}};
    // The whole map is compared, so a missing, renamed or additional row fails too, and a kind
    // with count 0 must still be printed.
    EXPECT_EQ(s.nodes, expectedNodes);
    const std::vector<std::pair<long long, std::string>> expectedFrequent = {{2, "a"}, {2, "b"}, {1, "r"}};
    EXPECT_EQ(s.frequent, expectedFrequent);
}

TEST_F(ToolStats, ShowsTheTenMostFrequentNames)
{
    // Twelve names n01..n12; n01 occurs 12 times, n12 once.
    std::string text = "<root>";
    // The copies add up to 12 + 11 + ... + 1 = 78. n11 occurs twice, n12 and root once, so these
    // three fall off the list of ten.
    for (int i = 1; i <= 12; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "n%02d", i);
        for (int k = 0; k < 13 - i; ++k) {
            text += std::string("<") + name + "/>";
        }
    }
    text += "</root>";
    RunResult r = veldom({"stats", file("in.xml", text)});
    ASSERT_EQ(r.status, 0) << r.err;
    Stats s = parseStats(r.out);
    ASSERT_EQ(s.frequent.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "n%02d", i + 1);
        EXPECT_EQ(s.frequent[std::size_t(i)], std::make_pair(12LL - i, std::string(name)));
    }
    EXPECT_EQ(s.nodes["elements"], 1 + 78);
}

TEST_F(ToolStats, QualifiedNamesAndTheNamespaceOption)
{
    const std::string input = file("in.xml", "<p:r xmlns:p=\"urn:p\" xmlns=\"urn:d\"><p:e/><e a=\"1\"/></p:r>");
    RunResult plain = veldom({"stats", input});
    ASSERT_EQ(plain.status, 0) << plain.err;
    Stats s = parseStats(plain.out);
    // Without namespace processing the declarations are attributes like any other.
    EXPECT_EQ(s.fields["attributes"], "3");
    RunResult aware = veldom({"stats", input, "--namespaces"});
    ASSERT_EQ(aware.status, 0) << aware.err;
    Stats n = parseStats(aware.out);
    EXPECT_EQ(n.fields["attributes"], "1");
    // Names keep their prefix even with the option. All three occur once, and the tie is settled
    // by name; document order would put p:r first.
    const std::vector<std::pair<long long, std::string>> names = {{1, "e"}, {1, "p:e"}, {1, "p:r"}};
    EXPECT_EQ(n.frequent, names);
}

TEST_F(ToolStats, ReportsTheHeapTheTreeHolds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator is not the one that mallinfo2 describes";
#else
    std::string text = "<root>";
    for (int i = 0; i < 5000; ++i) {
        text += "<item n=\"" + std::to_string(i) + "\">some text</item>";
    }
    text += "</root>";
    RunResult r = veldom({"stats", file("in.xml", text)});
    ASSERT_EQ(r.status, 0) << r.err;
    Stats s = parseStats(r.out);
    std::smatch m;
    const std::string heap = s.fields["DOM heap"];
    // A search, not a full match: the byte count may stand alone or in parentheses after a rounded
    // figure. The match points into heap, so that string must outlive m.
    ASSERT_TRUE(std::regex_search(heap, m, std::regex("([0-9]+) bytes"))) << heap;
    // 15,001 nodes and 5,000 attributes cannot fit in less than a few bytes each.
    EXPECT_GT(std::stoll(m[1]), 15001LL * 16);
#endif
}

} // namespace
