// veldom format: indentation, round trips, standard input, output files and encodings.
#include "cli_support.h"

#include <veldom/veldom.h>

#include <algorithm>
#include <filesystem>

using namespace clitest;

namespace {

// Shared by several tests: a declaration, comments outside and inside the root, an escaped
// ampersand, an empty element and mixed content, with no indentation of its own. The declaration
// has double quotes, which the tool writes back as single ones.
const char kMixed[] = "<?xml version=\"1.0\"?>\n"
                      "<!-- top -->\n"
                      "<root a=\"1\"><child b=\"x &amp; y\">text</child><empty/><!-- inner -->"
                      "<mixed>one <b>two</b> three</mixed></root>";

// Fixture for the format command. Where layout is not the point, tests pass --indent -1 to keep
// indentation out of the comparison.
class ToolFormat : public CliTest {};

TEST_F(ToolFormat, IndentsByTheGivenWidth)
{
    struct Case {
        std::vector<std::string> options;
        const char *expected;
    };
    // The default width is 4. Width 0 still breaks lines but adds no blanks, unlike -1. <mixed>
    // holds text, so its content stays on one line at every width. Both spellings of the option,
    // with a blank and with '=', are covered.
    const Case cases[] = {
        {{},
         "<?xml version='1.0'?>\n<!-- top -->\n<root a=\"1\">\n    <child b=\"x &amp; y\">text</child>\n"
         "    <empty/>\n    <!-- inner -->\n    <mixed>one <b>two</b> three</mixed>\n</root>\n"},
        {{"--indent", "2"},
         "<?xml version='1.0'?>\n<!-- top -->\n<root a=\"1\">\n  <child b=\"x &amp; y\">text</child>\n"
         "  <empty/>\n  <!-- inner -->\n  <mixed>one <b>two</b> three</mixed>\n</root>\n"},
        {{"--indent=0"},
         "<?xml version='1.0'?>\n<!-- top -->\n<root a=\"1\">\n<child b=\"x &amp; y\">text</child>\n"
         "<empty/>\n<!-- inner -->\n<mixed>one <b>two</b> three</mixed>\n</root>\n"},
        // No line breaks between elements; comments and declarations still end their lines, and
        // the output still ends with one.
        {{"--indent", "-1"},
         "<?xml version='1.0'?>\n<!-- top -->\n<root a=\"1\"><child b=\"x &amp; y\">text</child>"
         "<empty/><!-- inner -->\n<mixed>one <b>two</b> three</mixed></root>\n"},
    };
    const std::string input = file("in.xml", kMixed);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options.empty() ? std::string("default") : c.options.back());
        std::vector<std::string> args = {"format", input};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = veldom(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.expected);
    }
}

TEST_F(ToolFormat, KeepSpaceKeepsWhiteSpaceText)
{
    // Blank text is dropped by default, so <b> </b> becomes <b/> and the tab gives way to one
    // blank of indentation. With --keep-space the same blanks are content of <a>, no indentation
    // is added, and the input comes back with only a final line feed more.
    const std::string input = file("in.xml", "<a>\n\t<b> </b>\n</a>");
    RunResult plain = veldom({"format", input, "--indent", "1"});
    EXPECT_EQ(plain.out, "<a>\n <b/>\n</a>\n");
    RunResult kept = veldom({"format", input, "--keep-space", "--indent", "1"});
    EXPECT_EQ(kept.status, 0) << kept.err;
    EXPECT_EQ(kept.out, "<a>\n\t<b> </b>\n</a>\n");
}

// Every element and attribute name with its namespace, in document order, skipping declarations.
std::string expandedNames(const std::string &xml)
{
    // Calls the library directly instead of running the tool. Prefixes are left out of the result:
    // <p:a xmlns:p="urn:p"><p:b/></p:a> gives "{urn:p}a(){urn:p}b()", and the same names under
    // another prefix give the same string.
    VelDomDocument doc;
    VelDomDocument::ParseOutcome outcome = doc.setContent(VelByteArray(xml.data(), std::int64_t(xml.size())),
                                                          VelDomDocument::ParseOption::ProcessNamespaces);
    EXPECT_TRUE(outcome) << outcome.message << " in " << xml;
    std::string names;
    for (VelDomNode node = doc.documentElement(); !node.isNull();) {
        names += "{" + node.namespaceURI().toStdString() + "}" + node.localName().toStdString() + "(";
        VelDomNamedNodeMap attributes = node.attributes();
        std::vector<std::string> list;
        for (int i = 0; i < attributes.length(); ++i) {
            VelDomNode a = attributes.item(i);
            // A document may declare a prefix in another place and still name the same things, so
            // declarations must stay out of the comparison.
            if (a.namespaceURI() != "http://www.w3.org/2000/xmlns/") {
                list.push_back("{" + a.namespaceURI().toStdString() + "}" + a.localName().toStdString() + "=" +
                               a.nodeValue().toStdString());
            }
        }
        // Attribute order carries no meaning in XML, and the two documents compared may list them
        // differently.
        std::sort(list.begin(), list.end());
        for (const std::string &a : list) {
            names += a + " ";
        }
        names += ")";
        // Next element in document order, without recursion.
        VelDomNode next = node.firstChildElement();
        // Without a child, this tries the next sibling and moves up to the parent in the same
        // step, until a sibling turns up or no parent element is left. In <a><b><c/></b><d/></a>,
        // c has neither child nor sibling, so node becomes b, whose sibling d is next. Above the
        // root, toElement() yields a null node, which ends both loops.
        while (next.isNull() && !node.isNull()) {
            next = node.nextSiblingElement();
            node = node.parentNode().toElement();
        }
        node = next;
    }
    return names;
}

TEST_F(ToolFormat, NamespacesOptionKeepsEveryNamespace)
{
    struct Case {
        const char *input;
        const char *plain; // without --namespaces: declarations are ordinary attributes
        const char *aware; // with it, where the writing is settled; nullptr: names checked only
    };
    // In the first five rows both outputs are the same text. In the last, the plain output lists
    // attributes by name, q:x before xmlns, and the value "p:v" uses a prefix where namespace
    // processing sees only text.
    const Case cases[] = {
        // A binding the output already has in scope is not declared again.
        {"<p:a xmlns:p=\"urn:p\"><p:b/></p:a>", "<p:a xmlns:p=\"urn:p\"><p:b/></p:a>\n",
         "<p:a xmlns:p=\"urn:p\"><p:b/></p:a>\n"},
        {"<a xmlns=\"urn:d\"><b/></a>", "<a xmlns=\"urn:d\"><b/></a>\n", "<a xmlns=\"urn:d\"><b/></a>\n"},
        // A prefix bound again to another URI, then the outer binding back in scope after it.
        {"<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:q\"><p:c/></p:b><p:d/></p:a>",
         "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:q\"><p:c/></p:b><p:d/></p:a>\n",
         "<p:a xmlns:p=\"urn:p\"><p:b xmlns:p=\"urn:q\"><p:c/></p:b><p:d/></p:a>\n"},
        // The default undeclared and declared again: each change is written, no repeat is.
        {"<a xmlns=\"urn:d\"><b xmlns=\"\"><c xmlns=\"urn:d\"><e/></c></b><f/></a>",
         "<a xmlns=\"urn:d\"><b xmlns=\"\"><c xmlns=\"urn:d\"><e/></c></b><f/></a>\n",
         "<a xmlns=\"urn:d\"><b xmlns=\"\"><c xmlns=\"urn:d\"><e/></c></b><f/></a>\n"},
        // A declaration for an attribute's prefix, kept in scope for the children.
        {"<a xmlns:q=\"urn:q\"><b q:x=\"1\"><c q:y=\"2\"/></b></a>",
         "<a xmlns:q=\"urn:q\"><b q:x=\"1\"><c q:y=\"2\"/></b></a>\n",
         "<a xmlns:q=\"urn:q\"><b q:x=\"1\"><c q:y=\"2\"/></b></a>\n"},
        {"<p:a xmlns:p=\"urn:p\" xmlns:q=\"urn:q\" xmlns=\"urn:d\" q:x=\"1\"><b xmlns=\"\" t=\"p:v\"/>"
         "<c q:y=\"2\"/></p:a>",
         "<p:a q:x=\"1\" xmlns=\"urn:d\" xmlns:p=\"urn:p\" xmlns:q=\"urn:q\"><b t=\"p:v\" xmlns=\"\"/>"
         "<c q:y=\"2\"/></p:a>\n",
         nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string input = file("in.xml", c.input);
        RunResult plain = veldom({"format", input, "--indent", "-1"});
        EXPECT_EQ(plain.status, 0) << plain.err;
        EXPECT_EQ(plain.out, c.plain);
        RunResult aware = veldom({"format", input, "--indent", "-1", "--namespaces"});
        EXPECT_EQ(aware.status, 0) << aware.err;
        // A null entry leaves the exact text open; the checks after it still apply to that row.
        if (c.aware) {
            EXPECT_EQ(aware.out, c.aware);
        }
        // Namespace-well-formed, and every name keeps its namespace.
        RunResult check = veldomWithInput({"check", "--namespaces", "-"}, aware.out);
        EXPECT_EQ(check.status, 0) << check.err;
        // Compares with the names in the original input, not in the plain output, so a lost or
        // misplaced declaration shows as a changed URI.
        EXPECT_EQ(expandedNames(aware.out), expandedNames(c.input));
    }
}

TEST_F(ToolFormat, LineEndAfterAnInstructionIsNotDoubled)
{
    // The line feed after the first instruction belongs to the text "\nafter". Ending the
    // instruction with a line break of the writer's own would put two there, and the text would
    // read back changed.
    const std::string input = file("in.xml", "<a><?pi x?>\nafter<?pi y?>tail<?pi z?>\n  <b/></a>");
    RunResult r = veldom({"format", input, "--indent", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Text stands in the element: its white space is content, written as it was.
    EXPECT_EQ(r.out, "<a><?pi x?>\nafter<?pi y?>tail<?pi z?>\n  <b/></a>\n");
}

// Formatting what format wrote changes nothing, whatever the options.
TEST_F(ToolFormat, FormattingAFormattedDocumentChangesNothing)
{
    // The first of each pair is also the file name and the trace label. The texts cover places
    // where added white space could become content on the next pass: instructions next to text,
    // CDATA with outer blanks, padded text and an entity reference.
    const std::pair<const char *, std::string> inputs[] = {
        {"sample", readFile(samplePath())},
        {"mixed", kMixed},
        {"doctype",
         "<!DOCTYPE r [\n<!ENTITY logo SYSTEM \"logo.png\" NDATA png>\n<!NOTATION png SYSTEM \"image/png\">\n"
         "<!ENTITY greeting \"hello\">\n]>\n<r pic=\"logo\">&greeting; <x>&amp;&lt;&gt;&quot;</x></r>"},
        {"spacing", "<a>\n  <b>  padded  </b>\n  <c>\n    line\n  </c>\n</a>\n"},
        {"instructions", "<?pi before?><a><?pi inside?><!--c--><![CDATA[ <cdata> ]]></a><!--after-->"},
        {"instruction then text", "<a><?pi x?>\nafter<?pi y?>tail<?pi z?><![CDATA[c]]><b/></a>"},
    };
    const std::vector<std::vector<std::string>> optionSets = {{},
                                                              {"--indent", "2"},
                                                              {"--indent", "0"},
                                                              {"--indent", "-1"},
                                                              {"--namespaces"},
                                                              {"--keep-space"},
                                                              {"--keep-space", "--indent", "-1"}};
    for (const auto &[name, text] : inputs) {
        const std::string input = file(std::string(name) + ".xml", text);
        for (const auto &options : optionSets) {
            std::string label = name;
            for (const std::string &o : options) {
                label += " " + o;
            }
            SCOPED_TRACE(label);
            std::vector<std::string> args = {"format", input};
            args.insert(args.end(), options.begin(), options.end());
            RunResult first = veldom(args);
            ASSERT_EQ(first.status, 0) << first.err;
            EXPECT_FALSE(first.out.empty());

            // The second pass needs the same options, since another width or --keep-space can lay
            // the document out differently.
            std::vector<std::string> again = {"format", "-"};
            again.insert(again.end(), options.begin(), options.end());
            RunResult second = veldomWithInput(again, first.out);
            ASSERT_EQ(second.status, 0) << second.err;
            EXPECT_EQ(second.out, first.out);
        }
    }
}

TEST_F(ToolFormat, ReadsStandardInputWithoutAFileOrWithDash)
{
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"format"}, std::vector<std::string>{"format", "-"}}) {
        SCOPED_TRACE(args.size());
        RunResult r = veldomWithInput(args, "<a><b>x</b></a>");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "<a>\n    <b>x</b>\n</a>\n");
    }
}

TEST_F(ToolFormat, BadInputExitsWithOneAndWritesNoOutput)
{
    const std::string input = file("bad.xml", "<a>\n<b></a>");
    const std::string output = path("out.xml");
    RunResult r = veldom({"format", input, "--output", output});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind(input + ":2:", 0), 0u) << r.err;
    // The output must not be created until the input has parsed; otherwise bad input would leave
    // an empty file or wipe an existing one.
    EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(ToolFormat, OutputOptionWritesTheFile)
{
    const std::string input = file("in.xml", kMixed);
    RunResult toStdout = veldom({"format", input});
    ASSERT_EQ(toStdout.status, 0);
    for (const char *option : {"--output", "-o"}) {
        SCOPED_TRACE(option);
        // The option is part of the name, giving out--output.xml and out-o.xml, so the second pass
        // cannot succeed on the file left by the first.
        const std::string output = path(std::string("out") + option + ".xml");
        RunResult r = veldom({"format", input, option, output});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(readFile(output), toStdout.out);
    }
    // "-" names standard output here too.
    RunResult dash = veldom({"format", input, "--output=-"});
    EXPECT_EQ(dash.out, toStdout.out);
}

TEST_F(ToolFormat, OutputFileInPlaceOfTheInput)
{
    const std::string input = file("in.xml", "<a><b/></a>");
    // Input and output are the same path, so the tool has to finish reading before it replaces the
    // file; truncating it first would leave nothing to parse.
    RunResult r = veldom({"format", input, "-o", input, "--indent", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(input), "<a>\n <b/>\n</a>\n");
}

TEST_F(ToolFormat, OutputErrorsAreIoErrors)
{
    const std::string input = file("in.xml", "<a/>");
    const std::string unreachable = path("no-such-dir/out.xml");
    RunResult r = veldom({"format", input, "--output", unreachable});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "veldom: cannot create '" + unreachable + "': No such file or directory\n");

    // On Linux /dev/full opens normally and fails each write with ENOSPC, which reaches the second
    // message, "cannot write" instead of "cannot create". Where the device is absent this part is
    // left out.
    if (std::filesystem::exists("/dev/full")) {
        RunResult full = veldom({"format", input, "--output", "/dev/full"});
        EXPECT_EQ(full.status, 2);
        EXPECT_EQ(full.err, "veldom: cannot write '/dev/full': No space left on device\n");
    }
}

struct EncodingCase {
    const char *label;
    std::string input;
    std::vector<std::string> options;
    std::string expectedBytes;
};

TEST_F(ToolFormat, WritesTheBytesOfTheChosenEncoding)
{
    // The encoding comes from --encoding if given, else from the document's own declaration, else
    // it is UTF-8. With the option a declaration is added where there is none. The euro sign, E2
    // 82 AC in UTF-8, becomes the single byte 80 in windows-1252. In new rows, mind that a \x
    // escape takes in every hex digit after it: "\xe9<" is one byte and a '<', but "\xe9a" is read
    // as one number.
    const EncodingCase cases[] = {
        {"Latin-1 named",
         "<a t=\"\xc3\xa9\">caf\xc3\xa9</a>",
         {"--encoding", "ISO-8859-1"},
         "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a t=\"\xe9\">caf\xe9</a>\n"},
        {"alias gives the canonical name",
         "<a>caf\xc3\xa9</a>",
         {"--encoding", "latin1"},
         "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>caf\xe9</a>\n"},
        {"existing declaration rewritten, standalone kept",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><a>\xe2\x82\xac</a>",
         {"--encoding", "windows-1252"},
         "<?xml version='1.0' encoding='windows-1252' standalone='yes'?>\n<a>\x80</a>\n"},
        {"the document's own encoding",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xe9</a>",
         {},
         "<?xml version='1.0' encoding='ISO-8859-1'?>\n<a>caf\xe9</a>\n"},
        {"no declaration: UTF-8, none added", "<a>caf\xc3\xa9</a>", {}, "<a>caf\xc3\xa9</a>\n"},
        {"UTF-8 named",
         "<?xml version='1.0' encoding='ISO-8859-1'?><a>caf\xe9</a>",
         {"--encoding", "utf8"},
         "<?xml version='1.0' encoding='UTF-8'?>\n<a>caf\xc3\xa9</a>\n"},
    };
    for (const EncodingCase &c : cases) {
        SCOPED_TRACE(c.label);
        const std::string input = file("in.xml", c.input);
        std::vector<std::string> args = {"format", input, "--indent", "-1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        RunResult r = veldom(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.expectedBytes);
    }
}

TEST_F(ToolFormat, Utf16OutputHasAByteOrderMarkAndReadsBack)
{
    const std::string input = file("in.xml", "<a>caf\xc3\xa9 \xf0\x9f\x98\x80</a>");
    const std::string output = path("utf16.xml");
    RunResult r = veldom({"format", input, "--encoding", "UTF-16", "-o", output, "--indent", "-1"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string bytes = readFile(output);
    ASSERT_GE(bytes.size(), 2u);
    const bool little = bytes.substr(0, 2) == "\xff\xfe";
    EXPECT_TRUE(little || bytes.substr(0, 2) == "\xfe\xff");
    const std::u16string expected = u"<?xml version='1.0' encoding='UTF-16'?>\n<a>caf\u00e9 \U0001F600</a>\n";
    // expected.size() counts 16-bit units, two of them for the emoji, so the file is the mark plus
    // two bytes for each unit.
    ASSERT_EQ(bytes.size(), 2 + 2 * expected.size());
    std::u16string decoded;
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
        // Through unsigned char, as plain char may be signed: E9 would then widen to FFE9 and
        // spoil the combined unit.
        unsigned char b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        decoded.push_back(little ? char16_t(b0 | (b1 << 8)) : char16_t((b0 << 8) | b1));
    }
    EXPECT_EQ(decoded, expected);

    // The tool reads its own output back, and writing it as UTF-8 gives the UTF-8 text again.
    RunResult back = veldom({"format", output, "--encoding", "UTF-8", "--indent", "-1"});
    EXPECT_EQ(back.status, 0) << back.err;
    EXPECT_EQ(back.out, "<?xml version='1.0' encoding='UTF-8'?>\n<a>caf\xc3\xa9 \xf0\x9f\x98\x80</a>\n");
}

TEST_F(ToolFormat, CharacterReferencesWhereTheEncodingLacksACharacter)
{
    // Text, attribute values and CDATA take references; the output reads back as the input.
    struct Case {
        const char *input;
        const char *encoding;
        const char *expected;
        const char *back = nullptr; // in UTF-8 again, when not the input formatted directly
    };
    // A reference is not recognised inside CDATA, so the section is closed before it and opened
    // again if more text follows: the third row becomes two sections with a reference after each.
    // A character beyond the BMP takes one reference, &#x1F600;, not one for each surrogate.
    const Case cases[] = {
        {"<a>\ncaf\xc3\xa9</a>", "US-ASCII", "<a>\ncaf&#xE9;</a>"},
        {"<a p=\"\xe2\x82\xac \xf0\x9f\x98\x80\"/>", "ISO-8859-1", "<a p=\"&#x20AC; &#x1F600;\"/>"},
        {"<a><![CDATA[x\xe2\x80\x93<y\xe2\x80\x94]]></a>", "ISO-8859-2",
         "<a><![CDATA[x]]>&#x2013;<![CDATA[<y]]>&#x2014;</a>",
         "<a><![CDATA[x]]>\xe2\x80\x93<![CDATA[<y]]>\xe2\x80\x94</a>\n"},
        // Held by the encoding: written as itself.
        {"<a>\xc5\x99</a>", "ISO-8859-2", "<a>\xf8</a>"},
        {"<a>\xd0\xb6 \xc3\xa9</a>", "KOI8-R", "<a>\xd6 &#xE9;</a>"},
        // TIS-620 holds Thai letters; the en dash windows-874 puts at 0x96 is not among them.
        {"<a>\xe0\xb8\x81\xe2\x80\x93</a>", "TIS-620", "<a>\xa1&#x2013;</a>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string input = file("in.xml", c.input);
        RunResult r = veldom({"format", input, "--encoding", c.encoding, "--indent", "-1"});
        EXPECT_EQ(r.status, 0) << r.err;
        // Uses the encoding name as given, so the table must hold canonical names: for "latin1"
        // the tool would declare ISO-8859-1 and the comparison would fail.
        const std::string declaration = std::string("<?xml version='1.0' encoding='") + c.encoding + "'?>\n";
        EXPECT_EQ(r.out, declaration + c.expected + "\n");
        // Back in UTF-8 it is the document formatted without the detour.
        RunResult direct = veldom({"format", input, "--encoding", "UTF-8", "--indent", "-1"});
        RunResult back = veldomWithInput({"format", "-", "--encoding", "UTF-8", "--indent", "-1"}, r.out);
        EXPECT_EQ(back.status, 0) << back.err;
        // back is set for the CDATA row, whose split sections stay split when read again. It
        // includes the final line feed, which expected does not.
        EXPECT_EQ(back.out, c.back ? "<?xml version='1.0' encoding='UTF-8'?>\n" + std::string(c.back) : direct.out);
        // And formatting the output again changes nothing.
        RunResult again = veldomWithInput({"format", "-", "--indent", "-1"}, r.out);
        // No --encoding in this pass: the declaration in r.out selects the same encoding again.
        EXPECT_EQ(again.out, r.out);
    }
}

TEST_F(ToolFormat, RefusesCharactersWhereXmlAllowsNoReference)
{
    struct Case {
        const char *input;
        const char *encoding;
        // Only the part that differs; the prefix and the common ending are added in the
        // comparison.
        const char *message;
    };
    // Each row needs the character in a place where a reference cannot stand for it. The message
    // gives the line except for the internal subset. In the last row the same dash comes first in
    // text, where a reference is possible, so the message has to name the comment.
    const Case cases[] = {
        {"<a>\n<!-- \xf0\x9f\x98\x80 --></a>", "ISO-8859-1",
         "U+1F600 on line 2 cannot be written in ISO-8859-1 in a comment"},
        {"<\xc3\xa9l\xc3\xa9ment/>", "US-ASCII", "U+00E9 on line 1 cannot be written in US-ASCII in an element name"},
        {"<a \xc3\xa9=\"1\"/>", "US-ASCII", "U+00E9 on line 1 cannot be written in US-ASCII in an attribute name"},
        {"<a><?pi \xc3\xa9?></a>", "US-ASCII",
         "U+00E9 on line 1 cannot be written in US-ASCII in a processing instruction"},
        {"<!DOCTYPE a [<!ENTITY e \"\xc3\xa9\">]><a/>", "US-ASCII",
         "U+00E9 cannot be written in US-ASCII in the internal subset"},
        {"<a>\xe2\x80\x93<!--\xe2\x80\x93--></a>", "TIS-620", "U+2013 on line 1 cannot be written in TIS-620 in a comment"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const std::string input = file("in.xml", c.input);
        const std::string output = path("out.xml");
        RunResult r = veldom({"format", input, "--encoding", c.encoding, "-o", output});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, std::string("veldom: ") + c.message +
                             ", where XML allows no character reference; choose another encoding with --encoding\n");
        // All rows share this path and none may create it: a refusal must not leave a partly
        // written document behind.
        EXPECT_FALSE(std::filesystem::exists(output));
    }
}

} // namespace
