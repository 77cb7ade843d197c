// format changes only indentation: white space that is content, the internal subset and the
// order of the prolog come out as they went in.
#include "cli_support.h"

#include <algorithm>
#include <string>

using namespace clitest;

namespace {

// Fixture for documents in which added white space would change the content. Both tests format
// with an indent of 2 and feed the result back through standard input, where it must come out
// unchanged.
class ToolFormatKeeps : public CliTest {};

} // namespace

TEST_F(ToolFormatKeeps, WhatTheDocumentSays)
{
    // An element that holds text is written as it stood, while <g>, with only elements inside, is
    // indented. In the xml:space row <c/> is at level 3 and gets 6 blanks, and </q> at level 2
    // gets 4; <q> itself stays where the preserved content of p put it.
    const struct {
        const char *name;
        const char *input;
        const char *expected;
    } cases[] = {
        {"text around elements", "<svg><text>Re<tspan>qu</tspan><tspan>ests</tspan></text><g><a/></g></svg>",
         "<svg>\n  <text>Re<tspan>qu</tspan><tspan>ests</tspan></text>\n  <g>\n    <a/>\n  </g>\n</svg>\n"},
        {"white space between references", "<!DOCTYPE i [<!ENTITY raquo '&#187;'>]><i><t>&raquo; <b/> &raquo;</t></i>",
         "<!DOCTYPE i [<!ENTITY raquo '&#187;'>]>\n<i>\n  <t>\xc2\xbb <b/> \xc2\xbb</t>\n</i>\n"},
        {"under xml:space=\"preserve\"",
         "<r><p xml:space=\"preserve\">\n <a> <b/> </a>\n <q xml:space=\"default\"> <c/> </q></p></r>",
         // ... where a descendant saying "default" is indented again
         "<r>\n  <p xml:space=\"preserve\">\n <a> <b/> </a>\n <q xml:space=\"default\">\n      <c/>\n    "
         "</q></p>\n</r>\n"},
        {"comments inside mixed content", "<r><p>a <!--c--> b<?pi x?></p></r>",
         "<r>\n  <p>a <!--c--> b<?pi x?></p>\n</r>\n"},
        {"the prolog in its order", "<?pi a?><!--before--><!DOCTYPE r [\n<!ELEMENT r ANY>\n]><!--after--><r/>",
         "<?pi a?>\n<!--before-->\n<!DOCTYPE r [\n<!ELEMENT r ANY>\n]>\n<!--after-->\n<r/>\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string input = file("in.xml", c.input);
        RunResult r = veldom({"format", input, "--indent", "2"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, c.expected);
        RunResult again = veldomWithInput({"format", "-", "--indent", "2"}, r.out);
        EXPECT_EQ(again.out, r.out);
    }
}

// Past 100 levels the indentation stops growing: the output stays linear in the input.
TEST_F(ToolFormatKeeps, IndentationStopsAtAHundredLevels)
{
    // Deep enough to tell the growths apart: two blanks a level without a limit would come to
    // about 18 million blanks, far above the 1,230,000 bytes allowed below.
    const int depth = 3000;
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<a>";
    for (int i = 0; i < depth; ++i)
        text += "</a>";
    const std::string input = file("deep.xml", text);
    RunResult r = veldom({"format", input, "--indent", "2"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::size_t widest = 0, lines = 0;
    for (std::size_t at = 0; at < r.out.size();) {
        const std::size_t end = r.out.find('\n', at);
        ASSERT_NE(end, std::string::npos);
        // The line feed is itself not a blank, so the search finds something on every line.
        widest = std::max(widest, r.out.find_first_not_of(' ', at) - at);
        ++lines;
        at = end + 1;
    }
    EXPECT_EQ(widest, 200u);
    EXPECT_EQ(lines, 2u * depth - 1); // the innermost element is one line
    // The longest possible line is 200 blanks and the 5 bytes of </a> with its line feed.
    EXPECT_LE(r.out.size(), 2u * depth * (200 + 5));
    RunResult again = veldomWithInput({"format", "-", "--indent", "2"}, r.out);
    EXPECT_EQ(again.out, r.out);
}
