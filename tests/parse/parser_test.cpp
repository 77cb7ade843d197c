// The stream-driven parser: documents in, trees and outcomes out.
#include "parse_support.h"

#include <gtest/gtest.h>

using namespace parsetest;
using Opt = VelDomDocument::ParseOption;

namespace {

// Flattens the direct children into "type:name=value" strings, with the DOM node type as its
// number: 1 element, 3 text, 4 CDATA section, 6 entity, 7 processing instruction, 8 comment, 12
// notation. A node without a value ends at the '=', so an element r reads "1:r=". It does not
// descend, so deeper levels need a call of their own.
std::vector<std::string> childSummary(const VelDomNode &parent)
{
    std::vector<std::string> out;
    for (VelDomNode c = parent.firstChild(); !c.isNull(); c = c.nextSibling())
        out.push_back(std::to_string(int(c.nodeType())) + ":" + c.nodeName().toStdString() + "=" +
                      c.nodeValue().toStdString());
    return out;
}

using Summary = std::vector<std::string>;

// Puts "[tr] " before source texts of the context "VelDomParser" and hands back other contexts
// unchanged. A message that went through translation under that context can so be told from one
// that did not. The last two arguments are ignored.
VelString translateForTest(const char *context, const char *sourceText, const char *, int)
{
    if (std::string(context) == "VelDomParser")
        return VelString("[tr] ") + VelString(sourceText);
    return VelString(sourceText);
}

// Holds the test translator in place for one scope. The destructor puts back what the install call
// returned, so a failed ASSERT that leaves the test early does not leak the "[tr] " prefix into
// later tests. Copying is deleted because a second destructor would install the old translator
// again, at a time nobody expects.
class TranslatorGuard {
public:
    TranslatorGuard() : previous(velInstallTranslator(&translateForTest)) {}
    ~TranslatorGuard() { velInstallTranslator(previous); }
    TranslatorGuard(const TranslatorGuard &) = delete;
    TranslatorGuard &operator=(const TranslatorGuard &) = delete;

private:
    VelTranslator previous;
};

} // namespace

// The instruction's data is rebuilt from the declaration's parts, not copied from the source.
// Double quotes turn into apostrophes and spacing is evened out, so "  version = \"1.0\"  " reads
// version='1.0'. The spelling of the encoding name is kept: UTF-8 and utf-8 stay different.
TEST(Parser, XmlDeclarationBecomesAnXmlInstructionWithApostrophes)
{
    const struct {
        const char *input;
        const char *data;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><r/>",
         "version='1.0' encoding='UTF-8' standalone='yes'"},
        {"<?xml version='1.0' encoding='utf-8' standalone='no'?><r/>",
         "version='1.0' encoding='utf-8' standalone='no'"},
        {"<?xml version=\"1.0\" standalone=\"yes\"?><r/>", "version='1.0' standalone='yes'"},
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><r/>", "version='1.0' encoding='ISO-8859-1'"},
        {"<?xml  version = \"1.0\"  ?>\n<r/>", "version='1.0'"},
    };
    for (const auto &c : cases) {
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(VelByteArray(c.input))) << c.input;
        const VelDomProcessingInstruction pi = doc.firstChild().toProcessingInstruction();
        ASSERT_FALSE(pi.isNull()) << c.input;
        EXPECT_EQ(pi.target(), "xml");
        EXPECT_EQ(pi.data(), c.data) << c.input;
        // The two children are the instruction and the root element. In the last case a line break
        // stands between them, and it must not add a node.
        EXPECT_EQ(doc.childNodes().length(), 2);
    }
}

TEST(Parser, NoDeclarationMeansNoXmlInstruction)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent("<r/>"));
    EXPECT_EQ(childSummary(doc), (Summary{"1:r="}));
}

TEST(Parser, PrologAndEpilogueNodesAreChildrenOfTheDocumentInOrder)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent("<?xml version='1.0'?><!--c1--><?pi data?><!DOCTYPE r><!--c2-->"
                               "<r><?in x?></r><!--after--><?post y?>"));
    // The DOCTYPE stands between the pi instruction and the c2 comment in the input but has no
    // entry here: the document type is not met when walking the children and is reached through
    // doctype().
    EXPECT_EQ(childSummary(doc), (Summary{"7:xml=version='1.0'", "8:#comment=c1", "7:pi=data", "8:#comment=c2",
                                          "1:r=", "8:#comment=after", "7:post=y"}));
    EXPECT_EQ(childSummary(doc.documentElement()), (Summary{"7:in=x"}));
    EXPECT_EQ(doc.doctype().name(), "r");
}

TEST(Parser, DocumentTypeGetsIdentifiersSubsetAndExternalDeclarations)
{
    // The subset is held apart so that the same characters go into the input and into the
    // comparison. It mixes internal, external and unparsed entities with notations, and declares
    // n1 before img to show that the order of the nodes does not follow the order of declaration.
    const char *subset = "\n<!ENTITY int \"x\">\n<!ENTITY ext SYSTEM \"e.xml\">\n"
                         "<!ENTITY pub PUBLIC \"-//P//EN\" \"p.xml\">\n<!NOTATION n1 SYSTEM \"viewer\">\n"
                         "<!ENTITY img SYSTEM \"i.gif\" NDATA n1>\n<!NOTATION n2 PUBLIC \"-//N2//EN\">\n"
                         "<!-- a comment -->\n";
    const std::string text = std::string("<!DOCTYPE r PUBLIC \"-//X//DTD r//EN\" \"r.dtd\" [") + subset + "]>\n<r/>";
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(VelByteArray(text.c_str())));

    const VelDomDocumentType dt = doc.doctype();
    EXPECT_EQ(dt.name(), "r");
    EXPECT_EQ(dt.publicId(), "-//X//DTD r//EN");
    EXPECT_EQ(dt.systemId(), "r.dtd");
    // The subset comes back character for character, with its leading and closing line breaks and
    // the comment, which makes no node of its own below the document type.
    EXPECT_EQ(dt.internalSubset(), subset);
    // The document is the parent even though the document type does not appear among the
    // document's children.
    EXPECT_EQ(dt.parentNode(), doc);

    // Internal entities make no node; entities come before notations whatever the declaration order.
    EXPECT_EQ(childSummary(dt), (Summary{"6:ext=", "6:pub=", "6:img=", "12:n1=", "12:n2="}));
    EXPECT_TRUE(dt.entities().namedItem("int").isNull());
    EXPECT_EQ(dt.entities().length(), 3);
    EXPECT_EQ(dt.notations().length(), 2);
    const VelDomEntity pub = dt.entities().namedItem("pub").toEntity();
    EXPECT_EQ(pub.publicId(), "-//P//EN");
    EXPECT_EQ(pub.systemId(), "p.xml");
    // Parts that a declaration leaves out read as null: pub has no NDATA, n2 gives no system
    // identifier and n1 no public one.
    EXPECT_TRUE(pub.notationName().isNull());
    EXPECT_EQ(dt.entities().namedItem("img").toEntity().notationName(), "n1");
    const VelDomNotation n2 = dt.notations().namedItem("n2").toNotation();
    EXPECT_EQ(n2.publicId(), "-//N2//EN");
    EXPECT_TRUE(n2.systemId().isNull());
    const VelDomNotation n1 = dt.notations().namedItem("n1").toNotation();
    EXPECT_EQ(n1.systemId(), "viewer");
    EXPECT_TRUE(n1.publicId().isNull());
}

// Covers where the subset begins and ends. Brackets inside a quoted system identifier do not open
// it, and a ']' inside a quoted entity value does not close it, so a plain search for '[' or ']'
// would fail the last two cases.
TEST(Parser, InternalSubsetOfParsedDocumentTypes)
{
    const struct {
        const char *input;
        const char *subset;
    } cases[] = {
        {"<!DOCTYPE r [<!ENTITY e \"x\">]><r/>", "<!ENTITY e \"x\">"},
        {"<!DOCTYPE r SYSTEM \"r.dtd\"><r/>", nullptr},
        {"<!DOCTYPE r><r/>", nullptr},
        {"<!DOCTYPE r SYSTEM \"a[b].dtd\"><r/>", nullptr},
        {"<!DOCTYPE r SYSTEM \"a[b].dtd\" [<!ENTITY e \"]\">]><r/>", "<!ENTITY e \"]\">"},
    };
    for (const auto &c : cases) {
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(VelByteArray(c.input))) << c.input;
        const VelString subset = doc.doctype().internalSubset();
        // A null expectation asks for a null string, not just an empty one. A document type
        // without brackets must stay distinguishable from one with an empty subset.
        if (c.subset)
            EXPECT_EQ(subset, c.subset) << c.input;
        else
            EXPECT_TRUE(subset.isNull()) << c.input << " gave " << subset;
    }
}

// By default a text node made only of spacing is left out, as in element a and between the
// elements, while a CDATA section holding only spaces stays. With KeepSpacingOnlyText each run of
// spacing becomes a node of its own, which gives r seven children instead of three.
TEST(Parser, WhiteSpaceOnlyTextIsDroppedUnlessKept)
{
    const char *input = "<r>\n  <a> </a>\n  <b>  x  </b>\t<c><![CDATA[  ]]></c>\n</r>";
    VelDomDocument dropped;
    ASSERT_TRUE(dropped.setContent(input));
    VelDomElement r = dropped.documentElement();
    EXPECT_EQ(childSummary(r), (Summary{"1:a=", "1:b=", "1:c="}));
    EXPECT_FALSE(r.firstChildElement("a").hasChildNodes());
    EXPECT_EQ(childSummary(r.firstChildElement("b")), (Summary{"3:#text=  x  "})); // not trimmed
    EXPECT_EQ(childSummary(r.firstChildElement("c")), (Summary{"4:#cdata-section=  "}));

    VelDomDocument kept;
    ASSERT_TRUE(kept.setContent(input, Opt::KeepSpacingOnlyText));
    VelDomElement k = kept.documentElement();
    EXPECT_EQ(childSummary(k),
              (Summary{"3:#text=\n  ", "1:a=", "3:#text=\n  ", "1:b=", "3:#text=\t", "1:c=", "3:#text=\n"}));
    EXPECT_EQ(childSummary(k.firstChildElement("a")), (Summary{"3:#text= "}));
}

TEST(Parser, OnlyXmlWhiteSpaceIsDroppedAsSpacing)
{
    // Space, tab, CR and LF are XML white space; no-break, ideographic, em spaces, NEL and the
    // line separator are text, whether written as characters or as references.
    struct Case {
        const char16_t *content;
        const char16_t *text; // the element's text after a default parse
    };
    const Case cases[] = {
        {u" \t\r\n ", u""},         {u"\u00a0", u"\u00a0"}, {u"&#xA0;", u"\u00a0"},
        {u" \u3000 ", u" \u3000 "}, {u"\u2003", u"\u2003"}, {u"\u0085", u"\u0085"},
        {u"\u2028\n", u"\u2028\n"}, {u"&#x20;&#x9;", u""},  {u"\u00a0x", u"\u00a0x"},
    };
    for (const Case &c : cases) {
        const VelString source = VelString(u"<r><f>") + VelString(c.content) + VelString(u"</f></r>");
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(source)) << source.toStdString();
        const VelDomElement f = doc.documentElement().firstChildElement("f");
        EXPECT_EQ(f.text(), VelString(c.text)) << source.toStdString();
        // Dropped spacing must leave no node at all. Checking the text alone would also pass if an
        // empty text node had been left behind.
        EXPECT_EQ(f.hasChildNodes(), !VelString(c.text).isEmpty()) << source.toStdString();

        // The same characters go in once more as UTF-8 bytes. Input from a string and input from
        // bytes must agree on what counts as spacing, so the two trees are compared whole.
        VelDomDocument fromBytes;
        ASSERT_TRUE(fromBytes.setContent(source.toUtf8()));
        EXPECT_EQ(dumpTree(fromBytes), dumpTree(doc)) << source.toStdString();
    }

    VelDomDocument kept;
    ASSERT_TRUE(kept.setContent(VelString(u"<r><a> \n</a></r>"), Opt::KeepSpacingOnlyText));
    EXPECT_EQ(kept.documentElement().firstChildElement("a").text(), VelString(u" \n"));
}

TEST(Parser, EntityReferencesTheTokenizerLeavesUnresolvedBecomeEmptyNodes)
{
    // The external identifier matters here. With an external DTD that is not read, the undeclared
    // &ext; may be declared there, so it is reported as an unresolved reference. Without a DOCTYPE
    // the same kind of reference is an error, as the &undeclared; case of the error test shows.
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent("<!DOCTYPE r SYSTEM \"r.dtd\" [<!ENTITY in \"inner\">]><r>a&ext;b&in;</r>"));
    VelDomElement r = doc.documentElement();
    VelDomNode ref;
    for (VelDomNode c = r.firstChild(); !c.isNull(); c = c.nextSibling())
        if (c.isEntityReference())
            ref = c;
    ASSERT_FALSE(ref.isNull()) << dumpTree(doc);
    EXPECT_EQ(ref.nodeName(), "ext");
    EXPECT_FALSE(ref.hasChildNodes());
    EXPECT_EQ(r.text(), "abinner"); // the declared one is expanded by the tokenizer; references add nothing
}

// Parses one input in both modes. With namespaces, names split into prefix, local name and URI.
// Without them, the written name is the whole name, declarations are plain attributes, and the
// namespace parts are null.
TEST(Parser, NamespaceAwareAndUnawareNodes)
{
    const char *input = "<p:a xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\"><b xmlns=\"urn:d\"/><c/></p:a>";

    VelDomDocument aware;
    ASSERT_TRUE(aware.setContent(input, Opt::ProcessNamespaces));
    VelDomElement a = aware.documentElement();
    EXPECT_EQ(a.localName(), "a");
    EXPECT_EQ(a.prefix(), "p");
    EXPECT_EQ(a.namespaceURI(), "urn:p");
    EXPECT_EQ(a.attributeNS("urn:p", "x"), "1");
    // In the namespace-aware tree the attribute written p:x is found under its local name x. In
    // the other tree it is found only as p:x.
    EXPECT_EQ(a.attributeNode("x").prefix(), "p");
    EXPECT_EQ(a.attribute("y"), "2");
    // A prefix-less attribute belongs to no namespace.
    EXPECT_TRUE(a.attributeNode("y").namespaceURI().isEmpty());
    EXPECT_EQ(a.firstChildElement().namespaceURI(), "urn:d");
    EXPECT_EQ(a.firstChildElement().localName(), "b");
    // The default namespace declared on b ends with b, so its sibling c has none.
    EXPECT_TRUE(a.lastChildElement().namespaceURI().isEmpty());

    VelDomDocument unaware;
    ASSERT_TRUE(unaware.setContent(input));
    VelDomElement u = unaware.documentElement();
    EXPECT_EQ(u.tagName(), "p:a");
    EXPECT_TRUE(u.namespaceURI().isNull());
    EXPECT_TRUE(u.prefix().isNull());
    EXPECT_EQ(u.attribute("xmlns:p"), "urn:p");
    EXPECT_EQ(u.attribute("p:x"), "1");
    EXPECT_TRUE(u.attributeNode("p:x").namespaceURI().isNull());
    EXPECT_TRUE(u.firstChildElement().namespaceURI().isNull());
    EXPECT_EQ(u.firstChildElement().attribute("xmlns"), "urn:d");
}

TEST(Parser, DeclaredDefaultAttributesAreSetLikeWrittenOnes)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent("<!DOCTYPE r [<!ATTLIST r d CDATA \"dflt\">]><r w=\"1\"/>"));
    VelDomElement r = doc.documentElement();
    EXPECT_EQ(r.attribute("d"), "dflt");
    EXPECT_EQ(r.attribute("w"), "1");
    // The value from the ATTLIST and the written one both give false here, so specified() cannot
    // be used to tell a declared default from a written attribute.
    EXPECT_FALSE(r.attributeNode("d").specified());
    EXPECT_FALSE(r.attributeNode("w").specified());
}

// The expected positions come from a second run of the tokenizer over the same bytes, not from
// numbers written by hand. The two lists match only if the parser makes one node for each token
// picked here and stamps it before reading the next token.
TEST(Parser, NodesCarryTheTokenizersPositionAfterTheirToken)
{
    const VelByteArray input("<?xml version='1.0'?>\n<!--c-->\n<r a='1'>\n  text<![CDATA[cd]]><?p d?>\n"
                             "  <e/><!--in-->&amp;</r>\n<?post?>");
    // Positions after every token that makes a node, in document order.
    std::vector<std::pair<int, int>> expected;
    {
        VelXmlStreamReader reader(input);
        // Matches the default parse below, which also runs without namespace processing.
        reader.setNamespaceProcessing(false);
        while (!reader.atEnd()) {
            const auto t = reader.readNext();
            // StartDocument counts because the declaration becomes the xml instruction. Characters
            // made only of spacing are skipped, since the default parse drops them.
            if (t == VelXmlStreamReader::StartDocument || t == VelXmlStreamReader::StartElement ||
                t == VelXmlStreamReader::Comment || t == VelXmlStreamReader::ProcessingInstruction ||
                t == VelXmlStreamReader::EntityReference ||
                (t == VelXmlStreamReader::Characters && !reader.text().trimmed().isEmpty()))
                expected.emplace_back(int(reader.lineNumber()), int(reader.columnNumber()));
        }
        ASSERT_FALSE(reader.hasError());
    }

    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(input));
    std::vector<std::pair<int, int>> actual;
    VelDomNode n = doc.firstChild();
    while (!n.isNull()) {
        actual.emplace_back(n.lineNumber(), n.columnNumber());
        if (n.hasChildNodes()) {
            n = n.firstChild();
            continue;
        }
        // Climbs until a node has a next sibling. From the last node this passes through the
        // document, whose parent is null, and that ends the outer loop.
        while (!n.isNull() && n.nextSibling().isNull())
            n = n.parentNode();
        if (!n.isNull())
            n = n.nextSibling();
    }
    EXPECT_EQ(actual, expected) << dumpTree(doc, {true, true});
    // Sanity: the root element's start tag ends on line 3.
    EXPECT_EQ(doc.documentElement().lineNumber(), 3);
    // Attributes and the document type carry no position; -1 stands for that.
    EXPECT_EQ(doc.documentElement().attributeNode("a").lineNumber(), -1);
    EXPECT_EQ(doc.doctype().lineNumber(), -1);
}

// The message, line and column are taken from the tokenizer run alone on the same input, so the
// test asks that the parser passes them on unchanged without fixing their wording. Empty input
// counts as an error too.
TEST(Parser, TokenizerErrorsAreReportedWithItsMessageAndPosition)
{
    const char *cases[] = {
        "",
        "<a><b>",
        "<a></b>",
        "<a>&undeclared;</a>",
        "<a/><b/>",
        "<!DOCTYPE r><!DOCTYPE r><r/>",
        "<r>\n  <x y='1' y='2'/>\n</r>",
        "<?xml version='1.0'?>\n<!-- -- -->",
        "text",
    };
    for (const char *input : cases) {
        const TokenizerError expected = tokenizerErrorFor(VelByteArray(input));
        // An input the tokenizer accepts would make the comparisons below pointless, so each case
        // must first fail there.
        ASSERT_FALSE(expected.message.empty()) << input;
        VelDomDocument doc;
        const VelDomDocument::ParseOutcome outcome = doc.setContent(VelByteArray(input));
        EXPECT_FALSE(outcome) << input;
        EXPECT_EQ(outcome.message.toStdString(), expected.message) << input;
        EXPECT_EQ(outcome.line, expected.line) << input;
        EXPECT_EQ(outcome.column, expected.column) << input;
    }
}

// A byte array held whole is read differently past its first stretch than input that arrives in
// pieces; where the input ends or breaks there, the outcome and the nodes made must not differ.
TEST(Parser, LongInputsEndAndFailAsInputInPieces)
{
    // The root is left open so that each tail decides how the input ends. The body mixes two-byte
    // characters, repeated attribute values and prefixed names.
    std::string body = "<?xml version='1.0'?>\n<r xmlns:p='urn:p'>";
    // The loop is bounded by the size in bytes, not by i. A round adds roughly 30 bytes and two
    // elements, so 70000 bytes take over 2,300 rounds.
    for (int i = 0; body.size() < 70000; ++i)
        body += "<e k='" + std::to_string(i % 7) + "'>caf\xC3\xA9 " + std::to_string(i) + "</e><p:f/>\n";
    const char *tails[] = {
        "",     "<e k='v",          "<e k='v'>text", "<![CDATA[abc", "\xC3",       "\r",   "]",      "<e>&amp",
        "</x>", "<e a='1' a='2'/>", "</r><!-- open", "</r>junk",     "</r>\n<?pi", "</r>", "</r>\n",
    };
    for (const bool namespaces : {false, true}) {
        for (const char *tail : tails) {
            const std::string input = body + tail;
            const VelByteArray bytes(input.data(), std::int64_t(input.size()));
            // The options and the reader's own namespace setting must agree in each round, or the
            // two parses would differ for a reason unrelated to how the input is read.
            const VelDomDocument::ParseOptions options =
                namespaces ? VelDomDocument::ParseOptions(Opt::ProcessNamespaces) : VelDomDocument::ParseOptions();
            VelDomDocument whole;
            const VelDomDocument::ParseOutcome got = whole.setContent(bytes, options);
            VelXmlStreamReader reader(bytes);
            reader.setNamespaceProcessing(namespaces);
            VelDomDocument pieces;
            const VelDomDocument::ParseOutcome expected = pieces.setContent(&reader, options);
            // Only "</r>" and "</r>\n" complete the document. Searching backwards from position 0
            // tests for the prefix, and the limit of 5 characters rules out "</r>junk" and the
            // other tails that go on after the end tag.
            const bool complete = std::string(tail).rfind("</r>", 0) == 0 && std::string(tail).size() <= 5;
            EXPECT_EQ(bool(got), complete) << tail;
            EXPECT_EQ(got.message.toStdString(), expected.message.toStdString()) << tail;
            EXPECT_EQ(got.line, expected.line) << tail;
            EXPECT_EQ(got.column, expected.column) << tail;
            EXPECT_EQ(whole.toString(), pieces.toString()) << tail;
            // Also holds for the failing tails: it makes sure that the comparison above is between
            // two large partial trees and not two empty ones.
            EXPECT_GT(whole.documentElement().childNodes().length(), 1000) << tail;
        }
    }
}

// A failed parse keeps what it had built, including elements whose end tag never came, such as a
// and b in the first case.
TEST(Parser, NodesBeforeAnErrorStay)
{
    const struct {
        const char *input;
        const char *tree;
    } cases[] = {
        {"<a><b>", "a>b"},
        {"<a>x<b/><c>y</c><d>", "a>x,b,c>y,d"},
        {"<!--first--><a><b></a>", "#comment,a>b"},
    };
    for (const auto &c : cases) {
        VelDomDocument doc;
        EXPECT_FALSE(doc.setContent(c.input)) << c.input;
        // Compact form: name, '>' before the children, ',' between siblings.
        std::string tree;
        VelDomNode n = doc.firstChild();
        while (!n.isNull()) {
            tree += n.isText() ? n.nodeValue().toStdString() : n.nodeName().toStdString();
            if (n.hasChildNodes()) {
                tree += ">";
                n = n.firstChild();
                continue;
            }
            // Climbing leaves no mark in the text, so a ',' may follow a step up: in "c>y,d" the d
            // is the sibling of c, not of y.
            while (!n.isNull() && n.nextSibling().isNull())
                n = n.parentNode();
            if (!n.isNull()) {
                tree += ",";
                n = n.nextSibling();
            }
        }
        EXPECT_EQ(tree, c.tree) << c.input;
    }
}

TEST(Parser, RefusedStartTagStopsTheParse)
{
    // Without namespace processing the tokenizer accepts "a:" as a name; the namespace-aware
    // factory has no local name to give it.
    VelXmlStreamReader reader{VelByteArray("<x>\n<a:/></x>")};
    reader.setNamespaceProcessing(false);
    VelDomDocument doc;
    const auto outcome = doc.setContent(&reader, Opt::ProcessNamespaces);
    EXPECT_EQ(outcome.message, "Error occurred while processing a start element");
    EXPECT_EQ(outcome.line, reader.lineNumber());
    EXPECT_EQ(outcome.column, reader.columnNumber());
    EXPECT_EQ(outcome.line, 2);
    // The element x, accepted before the refusal, stays in the tree, while the refused one is not
    // attached to it.
    EXPECT_EQ(childSummary(doc), (Summary{"1:x="}));
    EXPECT_FALSE(doc.documentElement().hasChildNodes());
}

TEST(Parser, EndTagWithoutOpenElementNamesItsLocalName)
{
    // The application read the start of the root itself: its end tag then has no open element.
    VelXmlStreamReader reader{VelByteArray("<p:r xmlns:p='urn:p'><p:a>t</p:a></p:r>")};
    reader.setNamespaceProcessing(true);
    // The first read gives the start of the document and the second the start tag of r. The parse
    // goes on from there, so p:a becomes the document element and the end tag of r finds nothing
    // open.
    reader.readNext();
    ASSERT_EQ(reader.readNext(), VelXmlStreamReader::StartElement);
    VelDomDocument doc;
    const auto outcome = doc.setContent(&reader, Opt::ProcessNamespaces);
    EXPECT_EQ(outcome.message, "Unexpected end element 'r'");
    EXPECT_EQ(outcome.line, reader.lineNumber());
    EXPECT_EQ(outcome.column, reader.columnNumber());
    EXPECT_EQ(reader.tokenType(), VelXmlStreamReader::EndElement); // left at the failing token
    VelDomElement a = doc.documentElement();
    EXPECT_EQ(a.localName(), "a");
    EXPECT_EQ(a.namespaceURI(), "urn:p");
    EXPECT_EQ(a.text(), "t");
}

// After two reads the tokenizer stands on the start tag of r, so the next token is "text" with no
// element open to take it. The parse stops there, before a is reached, and the document stays
// empty.
TEST(Parser, CharactersOutsideAnyElementAreRefused)
{
    VelXmlStreamReader reader{VelByteArray("<r>text<a/></r>")};
    reader.readNext();
    reader.readNext();
    VelDomDocument doc;
    const auto outcome = doc.setContent(&reader, VelDomDocument::ParseOptions());
    EXPECT_EQ(outcome.message, "Error occurred while processing the element content");
    EXPECT_FALSE(doc.hasChildNodes());
}

TEST(Parser, TokenizerAlreadyAtItsEndGivesAnEmptySuccess)
{
    VelXmlStreamReader reader{VelByteArray("<r/>")};
    while (!reader.atEnd())
        reader.readNext();
    ASSERT_FALSE(reader.hasError());
    // The document is given a name first, so that the null name at the end shows that a parse
    // without any tokens still clears the document type.
    VelDomDocument doc("named");
    const auto outcome = doc.setContent(&reader, VelDomDocument::ParseOptions());
    EXPECT_TRUE(outcome);
    EXPECT_TRUE(outcome.message.isNull());
    EXPECT_FALSE(doc.hasChildNodes());
    EXPECT_TRUE(doc.doctype().name().isNull());
}

TEST(Parser, ParserMessagesAreTranslatedAndTokenizerMessagesAreNot)
{
    // Must stay alive for all three blocks, as each parse asks for its message while it runs.
    TranslatorGuard guard;
    {
        VelXmlStreamReader reader{VelByteArray("<x><a:/></x>")};
        reader.setNamespaceProcessing(false);
        VelDomDocument doc;
        EXPECT_EQ(doc.setContent(&reader, Opt::ProcessNamespaces).message,
                  "[tr] Error occurred while processing a start element");
    }
    {
        // Reading past the start tag of r, as in the end tag test above, makes its end tag the one
        // without an open element.
        VelXmlStreamReader reader{VelByteArray("<r><a/></r>")};
        reader.readNext();
        reader.readNext();
        VelDomDocument doc;
        // The argument goes into the translated text.
        EXPECT_EQ(doc.setContent(&reader, VelDomDocument::ParseOptions()).message, "[tr] Unexpected end element 'r'");
    }
    {
        VelDomDocument doc;
        const auto outcome = doc.setContent("<a><b>");
        // The expected message is produced under the same translator. Its equality with the
        // outcome shows that the parser passes the text on without translating it under its own
        // context.
        EXPECT_EQ(outcome.message.toStdString(), tokenizerErrorFor("<a><b>").message);
    }
}
