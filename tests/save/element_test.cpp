// Elements: indentation, line ends, text-like siblings, attributes and namespace declarations.
#include "savetestutil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using savetest::recordText;

namespace {

// GoogleTest builds a new fixture for each test, so the document starts empty and no node carries
// over. The helpers create nodes that belong to doc but hang nowhere; most tests record such a
// detached element directly, with a depth and an indent of their choosing.
class SaveElement : public ::testing::Test {
protected:
    VelDomDocument doc; // its document type has no name and writes nothing

    VelDomElement element(const char *name) { return doc.createElement(VelString(name)); }
    VelDomElement elementNS(const char *uri, const char *qname)
    {
        // A null pointer becomes a null string, not an empty one. The writer tells them apart: an
        // element with a null URI writes no declaration, one with an empty URI writes xmlns="".
        return doc.createElementNS(uri ? VelString(uri) : VelString(), VelString(qname));
    }
    VelDomText text(const char *data) { return doc.createTextNode(VelString(data)); }

    // r( a( b ), comment c, pi d ) under the document.
    VelDomElement nestedTree()
    {
        VelDomElement r = element("r");
        VelDomElement a = element("a");
        r.appendChild(a);
        // The variable a is a handle to the node already placed under r, so a child added through
        // it now still shows up in the tree.
        a.appendChild(element("b"));
        r.appendChild(doc.createComment(VelString("c")));
        r.appendChild(doc.createProcessingInstruction(VelString("pi"), VelString("d")));
        doc.appendChild(r);
        return r;
    }
};

TEST_F(SaveElement, EmptyElementAtDepthTimesIndent)
{
    // The leading spaces are the product of depth and indent: 3 x 2 gives six. A zero or negative
    // indent gives none, and only -1 also drops the line end; -2 still writes it.
    const struct {
        int depth, indent;
        const char *expected;
    } cases[] = {
        {0, 4, "<e/>\n"}, {1, 4, "    <e/>\n"}, {3, 2, "      <e/>\n"}, {5, 1, "     <e/>\n"},
        {2, 0, "<e/>\n"}, {2, -2, "<e/>\n"},    {2, -1, "<e/>"},        {0, -1, "<e/>"},
    };
    VelDomElement e = element("e");
    for (const auto &c : cases)
        EXPECT_EQ(recordText(e, c.depth, c.indent), c.expected) << c.depth << " x " << c.indent;
}

TEST_F(SaveElement, EmptyElementBetweenElementSiblings)
{
    VelDomElement p = element("p");
    p.appendChild(element("a"));
    // appendChild hands back a plain node, so it is converted to get a handle on the middle
    // sibling.
    VelDomElement b = p.appendChild(element("b")).toElement();
    p.appendChild(element("c"));
    // Starting at b, the walk must end at b: neither sibling may appear, though both stay linked
    // to it. Being between elements rather than text, it keeps its 2 x 4 = 8 spaces and its line
    // end.
    EXPECT_EQ(recordText(b, 2, 4), "        <b/>\n");
}

TEST_F(SaveElement, NestedTreeUnderEachIndent)
{
    // The returned handle can be dropped because the document holds the root; the output is read
    // through doc.toString.
    nestedTree();
    // With indent 2 the comment, at depth 1, gets two spaces and b, at depth 2, gets four. The
    // processing instruction starts at column zero under any of these indents.
    const struct {
        int indent;
        const char *expected;
    } cases[] = {
        {2, "<r>\n  <a>\n    <b/>\n  </a>\n  <!--c-->\n<?pi d?>\n</r>\n"},
        {1, "<r>\n <a>\n  <b/>\n </a>\n <!--c-->\n<?pi d?>\n</r>\n"},
        {0, "<r>\n<a>\n<b/>\n</a>\n<!--c-->\n<?pi d?>\n</r>\n"},
        {-2, "<r>\n<a>\n<b/>\n</a>\n<!--c-->\n<?pi d?>\n</r>\n"},
        // Elements lose their line ends; comments and processing instructions keep theirs.
        {-1, "<r><a><b/></a><!--c-->\n<?pi d?>\n</r>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(doc.toString(c.indent).toStdString(), c.expected) << "indent " << c.indent;
}

TEST_F(SaveElement, OnlyTextChild)
{
    VelDomElement p = element("p");
    p.appendChild(text("hello"));
    EXPECT_EQ(recordText(p, 0, 4), "<p>hello</p>\n");
    // The text child suppresses both the break after the start tag and the indentation of the end
    // tag, so the 2 x 4 = 8 spaces appear once, in front of the whole line. Whitespace added
    // inside would become part of the text when read back.
    EXPECT_EQ(recordText(p, 2, 4), "        <p>hello</p>\n");
    EXPECT_EQ(recordText(p, 2, -1), "<p>hello</p>");
}

TEST_F(SaveElement, MixedContent)
{
    VelDomElement p = element("p");
    p.appendChild(text("a"));
    VelDomElement i = element("i");
    i.appendChild(text("b"));
    p.appendChild(i);
    p.appendChild(text("c"));
    // The inner element has text on both sides and inside it, so it adds no whitespace of its own.
    // Only the outer element, without text beside it, shows its 1 x 2 spaces and its line end.
    EXPECT_EQ(recordText(p, 1, 2), "  <p>a<i>b</i>c</p>\n");
}

TEST_F(SaveElement, TextLikeSiblingsDecideIndentationAndLineEnds)
{
    VelDomElement p = element("p");
    p.appendChild(element("e1"));
    p.appendChild(text("t"));
    p.appendChild(element("e2"));
    // The neighbours decide for each side separately. e1 comes first, so it is indented, but the
    // text after it removes its line end; e2 follows text, so it is not indented, but nothing
    // comes after it and its line end stays.
    EXPECT_EQ(recordText(p, 0, 2), "<p>\n  <e1/>t<e2/>\n</p>\n");

    // A CDATA section counts as text.
    VelDomElement q = element("q");
    q.appendChild(doc.createCDATASection(VelString("x")));
    q.appendChild(element("e"));
    // The CDATA section is the first child, so no break follows the start tag, and it stands
    // before e, so e is not indented. Nothing follows e, which therefore ends its line.
    EXPECT_EQ(recordText(q, 0, 2), "<q><![CDATA[x]]><e/>\n</q>\n");

    // A comment or an entity reference does not.
    VelDomElement s = element("s");
    s.appendChild(doc.createEntityReference(VelString("ent")));
    s.appendChild(element("e"));
    // The reference writes neither indentation nor a line end of its own. The start tag still
    // breaks the line and e still gets its two spaces, which here land after the reference in the
    // middle of a line.
    EXPECT_EQ(recordText(s, 0, 2), "<s>\n&ent;  <e/>\n</s>\n");
}

TEST_F(SaveElement, AttributesSortedByName)
{
    VelDomElement e = element("e");
    // The names are set in reverse, so output in insertion order would fail.
    e.setAttribute(VelString("b"), VelString("2"));
    e.setAttribute(VelString("a"), VelString("1"));
    EXPECT_EQ(recordText(e, 0, 1), "<e a=\"1\" b=\"2\"/>\n");
}

TEST_F(SaveElement, AttributeValuesEscaped)
{
    VelDomElement e = element("e");
    e.setAttribute(VelString("v"), VelString("\t\n\r\"<&]]>'>"));
    // Tab, line feed and carriage return become references because a parser would turn them into
    // spaces inside an attribute value. The first > closes "]]>" and is escaped, the last one is
    // not; the apostrophe stays since the value stands in double quotes.
    EXPECT_EQ(recordText(e, 0, -1), "<e v=\"&#x9;&#xa;&#xd;&quot;&lt;&amp;]]&gt;'>\"/>");
}

TEST_F(SaveElement, PrefixedAttributesGroupAfterUnprefixedWithOneDeclaration)
{
    VelDomElement e = element("e");
    e.setAttributeNS(VelString("urn:q"), VelString("q:y"), VelString("2"));
    e.setAttribute(VelString("z"), VelString("3"));
    e.setAttributeNS(VelString("urn:q"), VelString("q:x"), VelString("1"));
    e.setAttribute(VelString("b"), VelString("0"));
    // A colon in a namespace-unaware name is part of the name.
    e.setAttribute(VelString("c:d"), VelString("4"));
    // Names without a prefix come first: b, c:d, z. Then comes the q group with x before y, and
    // last the single declaration both share. Nothing is declared for c, because that attribute
    // was set without a namespace.
    EXPECT_EQ(recordText(e, 0, -1), "<e b=\"0\" c:d=\"4\" z=\"3\" q:x=\"1\" q:y=\"2\" xmlns:q=\"urn:q\"/>");
}

TEST_F(SaveElement, DeclarationsSortWithTheXmlnsGroup)
{
    VelDomElement e = element("e");
    e.setAttributeNS(VelString("urn:z"), VelString("zz:a"), VelString("1"));
    e.setAttributeNS(VelString("urn:b"), VelString("b:a"), VelString("2"));
    // Generated declarations are sorted as if they were attributes with the prefix xmlns. The
    // groups are therefore b, xmlns, zz, which puts one declaration after its use and the other
    // before it; XML accepts either order within a tag.
    EXPECT_EQ(recordText(e, 0, -1), "<e b:a=\"2\" xmlns:b=\"urn:b\" xmlns:zz=\"urn:z\" zz:a=\"1\"/>");
}

TEST_F(SaveElement, DeclaredNamespaceUriIsEscapedForAttributes)
{
    VelDomElement e = element("e");
    e.setAttributeNS(VelString("urn:a\"b\tc"), VelString("q:x"), VelString("1"));
    // A declaration made for an attribute's prefix is escaped like any attribute value, so the tab
    // becomes a reference. The element's own declaration follows a different rule, checked in the
    // next test.
    EXPECT_EQ(recordText(e, 0, -1), "<e q:x=\"1\" xmlns:q=\"urn:a&quot;b&#x9;c\"/>");
}

TEST_F(SaveElement, ElementQualifiedNameAndOwnDeclaration)
{
    const struct {
        const char *uri;
        const char *qname;
        const char *expected;
    } cases[] = {
        {"urn:p", "p:e", "<p:e xmlns:p=\"urn:p\"/>"},
        {"urn:d", "e", "<e xmlns=\"urn:d\"/>"},
        {"", "e", "<e xmlns=\"\"/>"},
        {nullptr, "e", "<e/>"},
        // Whitespace stays in the element's own declaration; quotes and markup do not.
        {"urn:a\"b<c\td", "e", "<e xmlns=\"urn:a&quot;b&lt;c\td\"/>"},
    };
    for (const auto &c : cases) {
        VelDomElement e = elementNS(c.uri, c.qname);
        // ASSERT leaves the test at once, so a refused name is reported as such and not as a wrong
        // output of a null element.
        ASSERT_FALSE(e.isNull()) << c.qname;
        EXPECT_EQ(recordText(e, 0, -1), c.expected);
    }
}

TEST_F(SaveElement, AttributeSharingTheElementPrefixIsNotRedeclared)
{
    VelDomElement e = elementNS("urn:p", "p:e");
    e.setAttributeNS(VelString("urn:p"), VelString("p:a"), VelString("1"));
    e.setAttribute(VelString("b"), VelString("2"));
    // The element's own declaration is written straight after its name, ahead of the sorted
    // attributes, and so comes before b. Its prefix then counts as declared, and p:a adds no
    // second xmlns:p, which would make the tag ill-formed.
    EXPECT_EQ(recordText(e, 0, -1), "<p:e xmlns:p=\"urn:p\" b=\"2\" p:a=\"1\"/>");
}

TEST_F(SaveElement, EveryNamespacedElementDeclaresItsPrefix)
{
    VelDomElement e = elementNS("urn:p", "p:e");
    e.appendChild(elementNS("urn:p", "p:c"));
    // Declarations are decided per element, without looking at what an ancestor already bound. The
    // child repeats xmlns:p although its parent has the same one.
    EXPECT_EQ(recordText(e, 0, 1), "<p:e xmlns:p=\"urn:p\">\n <p:c xmlns:p=\"urn:p\"/>\n</p:e>\n");
}

// Unprefixed, the attribute would read back in no namespace: it gets a prefix of its own.
TEST_F(SaveElement, AttributeInNamespaceWithoutPrefixGetsAGeneratedPrefix)
{
    VelDomElement e = element("e");
    e.setAttributeNS(VelString("urn:x"), VelString("a"), VelString("1"));
    // The generated prefix takes part in the sorting like a given one, so ns1:a stands before the
    // xmlns group.
    EXPECT_EQ(recordText(e, 0, -1), "<e ns1:a=\"1\" xmlns:ns1=\"urn:x\"/>");
    VelDomElement p = elementNS("urn:p", "p:e");
    p.setAttributeNS(VelString("urn:x"), VelString("a"), VelString("1"));
    // An element prefix bound to another namespace is no help, so a prefix is generated here too.
    // The numbering starts again at ns1 for this separate call.
    EXPECT_EQ(recordText(p, 0, -1), "<p:e xmlns:p=\"urn:p\" ns1:a=\"1\" xmlns:ns1=\"urn:x\"/>");
    // In the element's own namespace, the element's prefix serves.
    VelDomElement q = elementNS("urn:p", "p:e");
    q.setAttributeNS(VelString("urn:p"), VelString("a"), VelString("1"));
    EXPECT_EQ(recordText(q, 0, -1), "<p:e xmlns:p=\"urn:p\" p:a=\"1\"/>");
}

// More attributes than the writer keeps locally, and more entries than attributes.
TEST_F(SaveElement, ManyAttributesAndDeclarations)
{
    // Each round of the inner loop sets two attributes and causes one declaration, so count 3
    // means 6 attributes and 9 entries to write, and count 20 means 40 and 60.
    for (int count : {3, 4, 5, 9, 20}) {
        VelDomElement e = element("e");
        std::string expectedPlain;
        std::string expectedPrefixed;
        std::string expectedDeclarations;
        // Counting down sets the attributes in reverse, which leaves all the ordering to the
        // writer.
        for (int i = count - 1; i >= 0; --i) {
            // Adding 100 keeps the numbers at three digits, so sorting them as text matches
            // counting up. Bare numbers would put "10" before "9" and break the expected strings.
            const std::string n = std::to_string(100 + i);
            e.setAttribute(VelString(("a" + n).c_str()), VelString(("v" + n).c_str()));
            // Every i has a URI and a prefix of its own, so no declaration can be shared and the
            // entries outnumber the attributes.
            e.setAttributeNS(VelString(("urn:" + n).c_str()), VelString(("p" + n + ":x").c_str()),
                             VelString(n.c_str()));
        }
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(100 + i);
            expectedPlain += " a" + n + "=\"v" + n + "\"";
            expectedPrefixed += " p" + n + ":x=\"" + n + "\"";
            expectedDeclarations += " xmlns:p" + n + "=\"urn:" + n + "\"";
        }
        // The three expected parts are joined in sorting order: no prefix, then the p prefixes,
        // then xmlns.
        EXPECT_EQ(recordText(e, 0, -1), "<e" + expectedPlain + expectedPrefixed + expectedDeclarations + "/>") << count;
    }
}

// Several elements in one walk reuse the attribute list; nothing of one may leak into the next.
TEST_F(SaveElement, AttributeListsDoNotLeakBetweenElements)
{
    VelDomElement r = element("r");
    VelDomElement a = element("a");
    // The longest list comes first, so that twelve entries are there to leak into the shorter ones
    // that follow.
    for (int i = 0; i < 12; ++i)
        a.setAttribute(VelString(("k" + std::to_string(10 + i)).c_str()), VelString("x"));
    r.appendChild(a);
    VelDomElement b = element("b");
    b.setAttribute(VelString("only"), VelString("1"));
    r.appendChild(b);
    // An element with no attributes at all checks that the list is emptied even when nothing new
    // is put in it.
    r.appendChild(element("c"));
    std::string attrs;
    for (int i = 0; i < 12; ++i)
        attrs += " k" + std::to_string(10 + i) + "=\"x\"";
    EXPECT_EQ(recordText(r, 0, -1), "<r><a" + attrs + "/><b only=\"1\"/><c/></r>");
}

// Siblings whose attributes share their name strings are sorted once; every other sibling must
// still get its own order.
TEST_F(SaveElement, SiblingsWithSharedNamesKeepTheirOwnOrder)
{
    // Reusing these variables gives the attributes of several elements the same name strings.
    // Writing VelString("c") in the table instead makes a separate string with equal text.
    const VelString a("a"), b("b"), c("c"), p("p:a");
    struct Item {
        std::vector<VelString> names; // in the order they are set
        const char *expected;
    };
    // The rows depend on their neighbours. Sorting b, a, c picks positions 1, 0, 2; reusing that
    // for c, a, b would write a, c, b. Later rows change one name at the same place, then the
    // number of names, then add a prefixed name that brings a declaration along, and finally go
    // back to three plain names.
    const Item items[] = {
        {{b, a, c}, "<i a=\"0\" b=\"1\" c=\"2\"/>"},
        {{b, a, c}, "<i a=\"0\" b=\"1\" c=\"2\"/>"},
        {{c, a, b}, "<i a=\"0\" b=\"1\" c=\"2\"/>"},
        {{VelString("c"), VelString("b"), VelString("a")}, "<i a=\"0\" b=\"1\" c=\"2\"/>"},
        {{b, c, VelString("aa")}, "<i aa=\"0\" b=\"1\" c=\"2\"/>"},
        {{b, c, VelString("ab")}, "<i ab=\"0\" b=\"1\" c=\"2\"/>"},
        {{c, b}, "<i b=\"1\" c=\"2\"/>"},
        {{c, b, p}, "<i b=\"1\" c=\"2\" p:a=\"0\" xmlns:p=\"urn:p\"/>"},
        {{c, b, a}, "<i a=\"0\" b=\"1\" c=\"2\"/>"},
    };
    VelDomElement r = element("r");
    std::string expected = "<r>";
    for (const Item &item : items) {
        VelDomElement e = element("i");
        for (const VelString &name : item.names) {
            // The value tells the name's place among the sorted names.
            const char *value = name.startsWith(u'b') ? "1" : name.startsWith(u'c') ? "2" : "0";
            // Only the namespace-aware call makes p a prefix that needs declaring; setAttribute
            // would take the colon as part of a plain name.
            if (name.contains(u':'))
                e.setAttributeNS(VelString("urn:p"), name, VelString(value));
            else
                e.setAttribute(name, VelString(value));
        }
        // All items hang under one root so that a single walk writes them in turn; separate calls
        // would not test what carries over between siblings.
        r.appendChild(e);
        expected += item.expected;
    }
    EXPECT_EQ(recordText(r, 0, -1), expected + "</r>");
}

// Thousands of attributes of every length, some needing references, so that names and values
// end at every place of the writer's buffer.
TEST_F(SaveElement, AttributesAtEveryPlaceOfTheBuffer)
{
    VelDomElement r = element("r");
    std::string expected = "<r>";
    // Value lengths repeat after 41 rounds, names after 13 and special endings after 7, with no
    // common factor, so the combinations keep shifting. For i = 42 the value is one q plus the
    // four special characters, under the name n3.
    for (int i = 0; i < 3000; ++i) {
        std::string value(std::size_t(i % 41), char('a' + i % 26));
        std::string escaped = value;
        if (i % 7 == 0) {
            value += "<\"&\t";
            // The four added characters grow to 4 + 6 + 5 + 5 = 20 when escaped.
            escaped += "&lt;&quot;&amp;&#x9;";
        }
        const std::string name = "n" + std::to_string(i % 13);
        VelDomElement e = element("e");
        e.setAttribute(VelString(name.c_str()), VelString(value.c_str()));
        r.appendChild(e);
        expected += "<e " + name + "=\"" + escaped + "\"/>";
    }
    EXPECT_EQ(recordText(r, 0, -1), expected + "</r>");
    VelDomDocument copy;
    // A deep import copies the subtree into the second document and leaves r where it was. Both
    // whole-document writers must then produce the same text; it is plain ASCII, so the byte array
    // can be compared directly.
    copy.appendChild(copy.importNode(r, true));
    EXPECT_EQ(copy.toString(-1).toStdString(), expected + "</r>");
    EXPECT_EQ(copy.toByteArray(-1).toStdString(), expected + "</r>");
}

TEST_F(SaveElement, FragmentChildrenAtTheFragmentDepth)
{
    VelDomDocumentFragment f = doc.createDocumentFragment();
    VelDomElement e = element("e");
    e.appendChild(element("c"));
    f.appendChild(e);
    f.appendChild(element("g"));
    // The fragment has no markup and adds no level: its children take its own depth, 1 x 2 spaces,
    // and only the grandchild goes one deeper, to four.
    EXPECT_EQ(recordText(f, 1, 2), "  <e>\n    <c/>\n  </e>\n  <g/>\n");
    EXPECT_EQ(savetest::savedText(f, 2), "  <e>\n    <c/>\n  </e>\n  <g/>\n");
}

} // namespace

namespace {

// Both URIs are fixed by the XML namespaces standard: the first belongs to the prefix xmlns, the
// second to the prefix xml.
const char *const xmlnsNamespace = "http://www.w3.org/2000/xmlns/";
const char *const xmlNamespace = "http://www.w3.org/XML/1998/namespace";

// Whether a namespace-aware parse keeps the declarations as attributes is the tokenizer's
// business; either way, writing them next to the ones the writer makes must not repeat an
// attribute or declare a reserved prefix, and the text must read back to itself.
TEST(SaveNamespaceDeclarations, ParsedWithNamespacesReadsBackTheSame)
{
    const char *source = "<feed xmlns='urn:f' xmlns:dc='urn:dc'><dc:x dc:a='1' xml:lang='en' b='2'/></feed>";
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(source, VelDomDocument::ParseOption::ProcessNamespaces));
    const std::string text = doc.toString(1).toStdString();
    // Only the child's line is compared in full, with its line break and one space of indentation,
    // since the root's tag may differ. The child declares dc itself and its attributes come out
    // sorted, not in source order.
    EXPECT_NE(text.find("\n <dc:x xmlns:dc=\"urn:dc\" b=\"2\" dc:a=\"1\" xml:lang=\"en\"/>\n"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("xmlns:xmlns"), std::string::npos) << text;
    // The equals sign keeps this search from matching a longer prefix that merely begins with xml.
    EXPECT_EQ(text.find("xmlns:xml="), std::string::npos) << text;
    const std::size_t firstDefault = text.find("xmlns=\"urn:f\"");
    // Without this stop, a failed search would give npos, and npos + 1 wraps to 0, so the next
    // search would start over from the beginning.
    ASSERT_NE(firstDefault, std::string::npos) << text;
    EXPECT_EQ(text.find("xmlns=\"urn:f\"", firstDefault + 1), std::string::npos) << text;

    VelDomDocument again;
    // The outcome is kept in a variable so that its message can be shown if the parse fails.
    const auto outcome = again.setContent(VelString::fromUtf8(text), VelDomDocument::ParseOption::ProcessNamespaces);
    ASSERT_TRUE(outcome) << outcome.message;
    EXPECT_EQ(again.toString(1).toStdString(), text);
}

TEST(SaveNamespaceDeclarations, DeclarationAttributesAreNotRepeated)
{
    VelDomDocument doc;
    const struct {
        const char *uri, *qname; // the element (no URI: namespace-unaware)
        // A plain function pointer accepts only lambdas that capture nothing, so a case can use
        // its parameter and the constants above but no local variable of the test.
        void (*fill)(VelDomElement &);
        const char *expected;
    } cases[] = {
        {nullptr, "e",
         [](VelDomElement &e) {
             e.setAttributeNS(VelString("urn:q"), VelString("q:a"), VelString("1"));
             // Set with its namespace, this attribute has the prefix xmlns and sorts behind q:a,
             // exactly where a generated declaration would stand.
             e.setAttributeNS(VelString(xmlnsNamespace), VelString("xmlns:q"), VelString("urn:q"));
         },
         "<e q:a=\"1\" xmlns:q=\"urn:q\"/>"},
        {nullptr, "e",
         [](VelDomElement &e) {
             // Set without a namespace, the whole name counts as unprefixed and sorts ahead of
             // q:a. It must still be recognised as declaring q, or a second xmlns:q would follow.
             e.setAttribute(VelString("xmlns:q"), VelString("urn:q"));
             e.setAttributeNS(VelString("urn:q"), VelString("q:a"), VelString("1"));
         },
         "<e xmlns:q=\"urn:q\" q:a=\"1\"/>"},
        {"urn:p", "p:e", [](VelDomElement &e) { e.setAttribute(VelString("xmlns:p"), VelString("urn:p")); },
         "<p:e xmlns:p=\"urn:p\"/>"},
        {"urn:p", "p:e",
         [](VelDomElement &e) {
             e.setAttributeNS(VelString(xmlnsNamespace), VelString("xmlns:p"), VelString("urn:p"));
         },
         "<p:e xmlns:p=\"urn:p\"/>"},
        {"urn:d", "e", [](VelDomElement &e) { e.setAttribute(VelString("xmlns"), VelString("urn:d")); },
         "<e xmlns=\"urn:d\"/>"},
        // Without a namespace of its own the element writes the declarations it holds.
        {nullptr, "e", [](VelDomElement &e) { e.setAttribute(VelString("xmlns"), VelString("urn:d")); },
         "<e xmlns=\"urn:d\"/>"},
        // "xml" is bound by definition and "xmlns" may not be declared.
        {nullptr, "e",
         [](VelDomElement &e) {
             e.setAttributeNS(VelString(xmlNamespace), VelString("xml:lang"), VelString("en"));
             e.setAttributeNS(VelString(xmlnsNamespace), VelString("xmlns:z"), VelString("urn:z"));
         },
         "<e xml:lang=\"en\" xmlns:z=\"urn:z\"/>"},
    };
    for (const auto &c : cases) {
        VelDomElement e =
            c.uri ? doc.createElementNS(VelString(c.uri), VelString(c.qname)) : doc.createElement(VelString(c.qname));
        c.fill(e);
        EXPECT_EQ(recordText(e, 0, -1), c.expected);
    }

    // An attribute recorded on its own is just name and value: no leading space, no line end
    // despite the indent of 1, and no declaration. The lookup goes by namespace and local name,
    // without the prefix.
    VelDomElement e = doc.createElement(VelString("e"));
    e.setAttributeNS(VelString(xmlNamespace), VelString("xml:lang"), VelString("en"));
    EXPECT_EQ(recordText(e.attributeNodeNS(VelString(xmlNamespace), VelString("lang")), 0, 1), "xml:lang=\"en\"");
}

} // namespace
