// veldom xpath.
#include "cli_support.h"

using namespace clitest;

namespace {

// Checks the xpath command's three kinds of result: node sets printed one node per line with a
// position, scalars printed as a bare value, and failures told apart by exit status. Most tests
// write a small document, run one or more expressions on it and compare the output exactly, so the
// expected positions depend on the precise layout of the input.
class ToolXPath : public CliTest {};

// Changing any spacing here shifts the expected positions. The first start tag follows two spaces
// and is 13 characters long, which gives 2:15; its text ends after the seven characters "  line "
// of the next line, which gives 3:7.
const char kDoc[] = "<root>\n"
                    "  <item id=\"a\">  first\n  line </item>\n"
                    "  <item id=\"b\"/>\n"
                    "  <!-- note -->\n"
                    "  <?pi some data?>\n"
                    "</root>\n";

TEST_F(ToolXPath, PrintsEachNodeWithItsPosition)
{
    const std::string input = file("in.xml", kDoc);
    // The union comes back in document order, not in the order of its operands. The white space
    // between elements yields no output line, although //text() is among the operands.
    RunResult r = veldom({"xpath", input, "//item | //item/@id | //text() | //comment() | //processing-instruction()"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // Positions are where the tokenizer stood after each node's token (as find shows them);
    // attributes show their element's. Text is trimmed to one line like find's.
    EXPECT_EQ(r.out, "2:15 item first   line\n"
                     "2:15 id=\"a\"\n"
                     "3:7 first   line\n"
                     "4:16 item\n"
                     "4:16 id=\"b\"\n"
                     "5:15 <!--note-->\n"
                     "6:18 <?pi some data?>\n");
}

TEST_F(ToolXPath, ScalarsPrintTheirStringValue)
{
    const std::string input = file("in.xml", kDoc);
    // An empty string still prints its line end and succeeds, unlike an empty node set, which
    // prints nothing and exits with 1.
    const std::pair<const char *, const char *> cases[] = {
        {"count(//item)", "2\n"},          {"1 div 0", "Infinity\n"}, {"string(//item[2]/@id)", "b\n"},
        {"//item[2]/@id = 'b'", "true\n"}, {"0 = 1", "false\n"},      {"string(//nothing)", "\n"},
    };
    for (const auto &[expression, expected] : cases) {
        RunResult r = veldom({"xpath", input, expression});
        EXPECT_EQ(r.status, 0) << expression << ": " << r.err;
        EXPECT_EQ(r.out, expected) << expression;
    }
}

TEST_F(ToolXPath, ExitCodes)
{
    const std::string input = file("in.xml", kDoc);
    RunResult empty = veldom({"xpath", input, "//missing"});
    EXPECT_EQ(empty.status, 1);
    EXPECT_EQ(empty.out, "");
    EXPECT_EQ(empty.err, "");

    // The expression is 7 characters long, so character 8 is the position just past its end, where
    // the predicate is still open.
    RunResult invalid = veldom({"xpath", input, "//item["});
    EXPECT_EQ(invalid.status, 2);
    EXPECT_EQ(invalid.out, "");
    EXPECT_NE(invalid.err.find("at character 8"), std::string::npos) << invalid.err;

    RunResult unbound = veldom({"xpath", input, "//p:item"});
    EXPECT_EQ(unbound.status, 2);
    EXPECT_NE(unbound.err.find("unbound namespace prefix p"), std::string::npos) << unbound.err;

    // A malformed document exits with 1, whereas a faulty expression or command line exits with 2.
    RunResult badXml = veldom({"xpath", file("bad.xml", "<a><b></a>"), "/"});
    EXPECT_EQ(badXml.status, 1);
    EXPECT_NE(badXml.err.find("bad.xml:"), std::string::npos) << badXml.err;

    EXPECT_EQ(veldom({"xpath", input}).status, 2);
    EXPECT_EQ(veldom({"find", input, "item", "--ns", "p=urn:p"}).status, 2);
    EXPECT_EQ(veldom({"xpath", input, "/", "--ns", "nobinding"}).status, 2);
}

TEST_F(ToolXPath, NsBindsPrefixesAndTurnsOnNamespaces)
{
    const std::string input = file("ns.xml", "<r xmlns='urn:d' xmlns:p='urn:p'><p:x>one</p:x><x>two</x></r>");
    // Names match by namespace, not by prefix: q finds the element written as p:x, and the output
    // keeps the document's own prefix. The two --ns options also cover both ways of passing a
    // value.
    RunResult r = veldom({"xpath", "--ns", "d=urn:d", "--ns=q=urn:p", input, "/d:r/q:x | /d:r/d:x"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "1:38 p:x one\n1:50 x two\n");
    // No binding, no namespace: the unprefixed test names elements in no namespace.
    EXPECT_EQ(veldom({"xpath", "--ns", "d=urn:d", input, "/r"}).status, 1);
}

TEST_F(ToolXPath, WorksOnTheBundledSample)
{
    RunResult r = veldom({"xpath", "--ns", "c=urn:example:catalog", samplePath(), "//c:book[@stock > 0]/@id"});
    EXPECT_EQ(r.status, 0) << r.err;
    // These positions and ids belong to the bundled sample, so editing that file can require new
    // values here.
    EXPECT_EQ(r.out, "10:50 id=\"bk-101\"\n16:49 id=\"bk-102\"\n");
}

} // namespace
