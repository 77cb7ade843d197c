// veldom check: exit codes and the FILE:LINE:COLUMN: message lines.
#include "cli_support.h"

#include <veldom/veldom.h>

using namespace clitest;

namespace {

class ToolCheck : public CliTest {};

TEST_F(ToolCheck, WellFormedFilesPrintNothing)
{
    const std::string a = file("a.xml", "<?xml version=\"1.0\"?>\n<a><b x=\"1\"/></a>\n");
    const std::string b = file("b.xml", "<!-- c --><r>&amp;<![CDATA[<]]></r>");
    RunResult r = veldom({"check", a, b, samplePath()});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    RunResult ns = veldom({"check", "--namespaces", samplePath()});
    EXPECT_EQ(ns.status, 0) << ns.err;
}

struct BadCase {
    const char *label;
    const char *text;
    int line;                     // where a reader finds the fault, from 1
    int column;                   // from 1
    const char *detail = nullptr; // what the tool adds after the library's message
};

// The line and column name the character at which the fault shows: the name in a wrong end
// tag, the first character that cannot be there, or the end of the input.
const BadCase kBad[] = {
    {"mismatched end tag", "<a>\n  <b></c>\n</a>\n", 2, 8, "found </c> where </b> closes the open element"},
    {"unclosed root", "<a>\n<b/>\n", 3, 1},
    {"attribute without quotes", "<a>\n<b x=1/></a>", 2, 6},
    {"duplicate attribute", "<a x='1' x='2'/>", 1, 10, "'x' is given twice in one start tag"},
    {"unescaped less-than", "<a>1 < 2</a>", 1, 7, "found '<' in text or in an attribute value; write it as &lt;"},
    {"unescaped ampersand", "<a t='R & D'/>", 1, 10, "found '&' that starts no reference; write it as &amp;"},
    {"invalid UTF-8", "<a>caf\xe9</a>", 1, 7,
     "byte 0xE9 is not UTF-8; a file in another encoding must name it in its first line, e.g. "
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"},
    {"a second root", "<a/>\n<b/>", 2, 1, "found <b> after the root element ended; a document has one root element"},
    {"undefined entity", "<a>\n\n  &nope;</a>", 3, 3},
    {"text after the root", "<a/>\nstray", 2, 1,
     "found text 'stray' after the root element ended; a document has one root element"},
    {"empty document", "", 1, 1},
    {"bad character", "<a>\x01</a>", 1, 4},
    {"column counts characters, not bytes", "<a>\xc3\xa9\xc3\xa9</b>", 1, 8,
     "found </b> where </a> closes the open element"},
    {"a character beyond the BMP is one column", "<a>\n\xf0\x9f\x98\x80x\xf0\x9f\x98\x80</b>", 2, 6,
     "found </b> where </a> closes the open element"},
    {"only those before the fault on its line count", "<a>\xf0\x9f\x98\x80\n<b></c>\xf0\x9f\x98\x80", 2, 6,
     "found </c> where </b> closes the open element"},
    {"a legacy encoding's high bytes are characters of their own",
     "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>\xf0\xf0</b>", 2, 8,
     "found </b> where </a> closes the open element"},
    {"mismatched past markup that holds tags",
     "<!DOCTYPE r [<!ENTITY e '<x>'>]><r><!-- <y> --><![CDATA[<z>]]><?p <w>?><q a='>'><p/></r>", 1, 87,
     "found </r> where </q> closes the open element"},
};

// The message itself is the library's: the tool reports it unchanged, and may say after it what
// it found in the input.
std::string libraryMessage(const std::string &text)
{
    VelDomDocument doc;
    VelDomDocument::ParseOutcome outcome = doc.setContent(VelByteArray(text.data(), std::int64_t(text.size())));
    EXPECT_FALSE(outcome) << "expected a parse error";
    return outcome.message.toStdString();
}

// What the tool reports for a file: the library's message, then its own word on it.
std::string reported(const BadCase &c)
{
    return libraryMessage(c.text) + (c.detail != nullptr ? std::string(": ") + c.detail : std::string());
}

TEST_F(ToolCheck, ReportsFileLineColumnAndMessage)
{
    for (const BadCase &c : kBad) {
        SCOPED_TRACE(c.label);
        const std::string input = file("bad.xml", c.text);
        RunResult r = veldom({"check", input});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        const std::string message = libraryMessage(c.text);
        EXPECT_FALSE(message.empty());
        const std::string detail = c.detail != nullptr ? std::string(": ") + c.detail : std::string();
        EXPECT_EQ(r.err, input + ":" + std::to_string(c.line) + ":" + std::to_string(c.column) + ": " + message +
                             detail + "\n");
    }
}

TEST_F(ToolCheck, OneLinePerBadFileInArgumentOrder)
{
    const std::string good = file("good.xml", "<a/>");
    const std::string bad1 = file("bad1.xml", kBad[0].text);
    const std::string bad2 = file("bad2.xml", kBad[2].text);
    RunResult r = veldom({"check", bad1, good, bad2});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, bad1 + ":2:8: " + reported(kBad[0]) + "\n" + bad2 + ":2:6: " + reported(kBad[2]) + "\n");
}

TEST_F(ToolCheck, AnIoErrorOutranksBadXml)
{
    const std::string bad = file("bad.xml", kBad[0].text);
    const std::string missing = path("missing.xml");
    RunResult r = veldom({"check", missing, bad});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veldom: cannot open '" + missing + "': No such file or directory\n" + bad +
                         ":2:8: " + reported(kBad[0]) + "\n");
}

TEST_F(ToolCheck, StandardInputIsNamedStdin)
{
    RunResult good = veldomWithInput({"check", "-"}, "<a/>");
    EXPECT_EQ(good.status, 0);
    EXPECT_EQ(good.err, "");
    RunResult bad = veldomWithInput({"check", "-"}, kBad[0].text);
    EXPECT_EQ(bad.status, 1);
    // Standard input cannot be read again for a closer look: the library's message alone.
    EXPECT_EQ(bad.err, "<stdin>:2:8: " + libraryMessage(kBad[0].text) + "\n");
}

TEST_F(ToolCheck, DocumentWithoutRootElementIsBad)
{
    const std::string input = file("empty.xml", "<?xml version=\"1.0\"?>\n<!-- nothing else -->\n");
    RunResult r = veldom({"check", input});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(input + ":", 0), 0u) << r.err;
}

TEST_F(ToolCheck, KeepSpaceStillAcceptsSpaceAroundTheRoot)
{
    const std::string input = file("spaced.xml", "\n\n<a>\n  <b/>\n</a>\n\n");
    RunResult r = veldom({"check", "--keep-space", input});
    EXPECT_EQ(r.status, 0) << r.err;
}

} // namespace
