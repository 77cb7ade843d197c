// The leaf kinds: text, CDATA, comments, processing instructions, entity references, attributes
// saved alone, and document type declarations with their notations and entities.
#include "savetestutil.h"

#include "xml/dom/document/veldomdocument_p.h"
#include "xml/dom/kinds/veldomdocumenttype_p.h"

#include <gtest/gtest.h>

#include <string>

using savetest::recordText;
using savetest::savedText;

namespace {

// Turns a null pointer into a null string and "" into an empty one. The tables depend on the
// difference: a null identifier is absent, while an empty one is written as a pair of quotes.
VelString str(const char *s)
{
    return s ? VelString(s) : VelString();
}

// Gives each test a document to create nodes from, plus helpers that attach entities and notations
// to a document type, which the public factories do not offer.
class SaveKinds : public ::testing::Test {
protected:
    // Built with a name so that the handle has a record from the start, which docRecord() relies
    // on. A default-constructed handle gets its document only from a first create call.
    VelDomDocument doc{VelString("doc")};

    VelDomDocumentPrivate *docRecord() { return static_cast<VelDomDocumentPrivate *>(doc.record()); }

    // Entity and notation records come only from parsing; the tests make them as the tree
    // builder does and append them to a document type.
    VelDomEntity addEntity(VelDomDocumentType &doctype, const char *name, const char *publicId, const char *systemId,
                           const char *notationName)
    {
        // The parent is passed as null because appendChild links the record below. The notation
        // name is null for a parsed entity.
        auto *record =
            new VelDomEntityPrivate(docRecord(), nullptr, str(name), str(publicId), str(systemId), str(notationName));
        VelDomNodePrivate::handOver(record); // handed over with count zero
        // With the count at zero this handle is the record's first holder, so the handover has to
        // come before it; otherwise the record would carry a count that nobody releases.
        VelDomEntity entity(record);
        // Appending also enters the entity in the map that entities() returns, and the saved
        // subset is written from that map.
        doctype.appendChild(entity);
        return entity;
    }
    VelDomNotation addNotation(VelDomDocumentType &doctype, const char *name, const char *publicId,
                               const char *systemId)
    {
        // The same steps in the same order as for an entity; a notation has no notation name of
        // its own.
        auto *record = new VelDomNotationPrivate(docRecord(), nullptr, str(name), str(publicId), str(systemId));
        VelDomNodePrivate::handOver(record);
        VelDomNotation notation(record);
        doctype.appendChild(notation);
        return notation;
    }
    VelDomDocumentType doctype(const char *name, const char *publicId, const char *systemId)
    {
        return VelDomImplementation().createDocumentType(str(name), str(publicId), str(systemId));
    }
};

TEST_F(SaveKinds, TextQuotesDependOnTheParent)
{
    // One value covers the escaping rules: a quote, a carriage return, the markup characters, a
    // lone ">" and the sequence "]]>".
    const char *value = "a\"b\r\nc<&>]]>";
    VelDomText underElement = doc.createTextNode(VelString(value));
    VelDomElement p = doc.createElement(VelString("p"));
    p.appendChild(underElement);
    // Under an element the quote stays as it is. The carriage return becomes a reference because a
    // parser would turn a literal one into a line feed. Only the ">" that follows "]]" is escaped;
    // the one after "&" is not.
    EXPECT_EQ(recordText(underElement, 1, 4), "a\"b&#xd;\nc&lt;&amp;>]]&gt;");

    VelDomText alone = doc.createTextNode(VelString(value));
    // Without a parent element the quote is escaped as well; the rest is unchanged.
    EXPECT_EQ(savedText(alone, 4), "a&quot;b&#xd;\nc&lt;&amp;>]]&gt;");

    VelDomText inFragment = doc.createTextNode(VelString(value));
    VelDomDocumentFragment f = doc.createDocumentFragment();
    f.appendChild(inFragment);
    // A fragment is a parent but not an element, so the quote is escaped here too. The fragment
    // itself adds nothing to the output, as the next check shows.
    EXPECT_EQ(recordText(inFragment, 0, 1), "a&quot;b&#xd;\nc&lt;&amp;>]]&gt;");
    EXPECT_EQ(savedText(f, 1), "a&quot;b&#xd;\nc&lt;&amp;>]]&gt;");
}

TEST_F(SaveKinds, CDATASection)
{
    // In the last row, "]]]>>" is cut before the first ">": the first section holds "]]]" and the
    // second ">>". References are not recognised inside CDATA, so the carriage return and the
    // markup characters are written as they are.
    const struct {
        const char *value;
        const char *expected;
    } cases[] = {
        {"x", "<![CDATA[x]]>"},
        {"", "<![CDATA[]]>"},
        {"<&\"'>\r\n", "<![CDATA[<&\"'>\r\n]]>"},
        // A closing delimiter inside is split between two sections.
        {"a]]>b", "<![CDATA[a]]]]><![CDATA[>b]]>"},
        {"]]>", "<![CDATA[]]]]><![CDATA[>]]>"},
        {"]]>]]>", "<![CDATA[]]]]><![CDATA[>]]]]><![CDATA[>]]>"},
        {"]]]>>", "<![CDATA[]]]]]><![CDATA[>>]]>"},
    };
    for (const auto &c : cases) {
        VelDomCDATASection cdata = doc.createCDATASection(VelString("placeholder"));
        cdata.setData(VelString(c.value));
        // Depth 3 and indent 4 must have no effect, because spaces or a line end beside a section
        // would read back as text.
        EXPECT_EQ(recordText(cdata, 3, 4), c.expected) << c.value;
    }
}

TEST_F(SaveKinds, CDATASplitReadsBackAsTheSameText)
{
    // The last value also ends in "]]", which then stands right before the closing delimiter; the
    // parser must give those two brackets back as data.
    for (const char *value : {"a]]>b", "]]>]]>", "x]]]>y]]"}) {
        VelDomDocument source;
        VelDomElement r = source.createElement(VelString("r"));
        source.appendChild(r);
        VelDomCDATASection cdata = source.createCDATASection(VelString("placeholder"));
        cdata.setData(VelString(value));
        r.appendChild(cdata);

        VelDomDocument reread;
        const auto outcome = reread.setContent(source.toString(-1));
        ASSERT_TRUE(outcome) << outcome.message;
        // The split changes the number of sections, not the content: text() joins them again.
        EXPECT_EQ(reread.documentElement().text().toStdString(), value);
    }
}

TEST_F(SaveKinds, Comment)
{
    // The indentation is depth times indent, so 1 and 3 give three spaces, and a negative indent
    // gives none. "x-" gets a space added, as its hyphen would otherwise run into the closing
    // "-->".
    const struct {
        const char *value;
        int depth, indent;
        const char *expected;
    } cases[] = {
        {"c", 1, 3, "   <!--c-->\n"}, {"c", 2, -1, "<!--c-->\n"}, // line end even under indent -1
        {"c", 2, 0, "<!--c-->\n"},    {"x-", 0, 1, "<!--x- -->\n"},
        {"", 0, 1, "<!---->\n"},      {" a -- b ", 0, 1, ""}, // would end early: the save stops instead
    };
    for (const auto &c : cases) {
        VelDomComment comment = doc.createComment(VelString("placeholder"));
        // The setter is used so that values the factory might treat differently, such as the empty
        // one, reach the save in the same way.
        comment.setData(VelString(c.value));
        EXPECT_EQ(recordText(comment, c.depth, c.indent), c.expected) << c.value;
    }

    VelDomElement p = doc.createElement(VelString("p"));
    p.appendChild(doc.createTextNode(VelString("a")));
    p.appendChild(doc.createComment(VelString("c")));
    p.appendChild(doc.createTextNode(VelString("b")));
    // Between texts the comment gets neither indentation nor a line end, since both would become
    // part of a or b. The two leading spaces belong to p at depth one.
    EXPECT_EQ(recordText(p, 1, 2), "  <p>a<!--c-->b</p>\n");
}

TEST_F(SaveKinds, ProcessingInstruction)
{
    // The space after the target is written even when there is no data.
    EXPECT_EQ(recordText(doc.createProcessingInstruction(VelString("t"), VelString("")), 0, 1), "<?t ?>\n");
    // Unlike a comment, an instruction is not indented at depth 3, though a line end follows it.
    // The next check shows that line end under indent -1 too.
    EXPECT_EQ(recordText(doc.createProcessingInstruction(VelString("t"), VelString("a b")), 3, 4), "<?t a b?>\n");
    EXPECT_EQ(recordText(doc.createProcessingInstruction(VelString("t"), VelString("d")), 3, -1), "<?t d?>\n");

    VelDomElement p = doc.createElement(VelString("p"));
    p.appendChild(doc.createTextNode(VelString("a")));
    p.appendChild(doc.createProcessingInstruction(VelString("t"), VelString("d")));
    p.appendChild(doc.createTextNode(VelString("b")));
    // No line end before text: it would read back as part of that text.
    EXPECT_EQ(recordText(p, 0, 2), "<p>a<?t d?>b</p>\n");
}

TEST_F(SaveKinds, EntityReferenceWritesNoChildren)
{
    VelDomEntityReference ref = doc.createEntityReference(VelString("ent"));
    // A reference counts as character content, so neither indentation nor a line end is added to
    // it.
    EXPECT_EQ(recordText(ref, 2, 4), "&ent;");
    // The child stands for the expansion. Writing it beside the reference would give the content
    // twice once the reference is expanded on reading.
    ref.appendChild(doc.createTextNode(VelString("expansion")));
    VelDomElement p = doc.createElement(VelString("p"));
    p.appendChild(ref);
    // The line end after the start tag appears because the first child is not a text node.
    EXPECT_EQ(recordText(p, 0, 4), "<p>\n&ent;</p>\n");
}

TEST_F(SaveKinds, AttributeSavedAlone)
{
    VelDomAttr plain = doc.createAttribute(VelString("a"));
    plain.setValue(VelString("x\"<\t'"));
    // The tab is written as a reference because a parser turns a literal tab in an attribute into
    // a space. The apostrophe can stay, as the value is in double quotes.
    EXPECT_EQ(recordText(plain, 3, 4), "a=\"x&quot;&lt;&#x9;'\"");
    EXPECT_EQ(savedText(plain, -1), "a=\"x&quot;&lt;&#x9;'\"");

    // The quote in the URI shows that the declaration's value is escaped just as the attribute's
    // own value is.
    VelDomAttr free = doc.createAttributeNS(VelString("urn:q\""), VelString("q:a"));
    free.setValue(VelString("v"));
    // With no owner element there is nothing that could bind q, so the declaration is written
    // along with the attribute.
    EXPECT_EQ(recordText(free, 0, 1), "q:a=\"v\" xmlns:q=\"urn:q&quot;\"");

    VelDomElement prefixed = doc.createElementNS(VelString("urn:p"), VelString("p:e"));
    prefixed.setAttributeNS(VelString("urn:p"), VelString("p:a"), VelString("v"));
    // The owner element already binds p to the same URI, so no declaration is added.
    EXPECT_EQ(recordText(prefixed.attributeNodeNS(VelString("urn:p"), VelString("a")), 0, 1), "p:a=\"v\"");

    VelDomElement unprefixed = doc.createElement(VelString("e"));
    // This owner has no prefix and so does not bind q, and the declaration is written as for a
    // free attribute.
    unprefixed.setAttributeNS(VelString("urn:q"), VelString("q:a"), VelString("v"));
    EXPECT_EQ(recordText(unprefixed.attributeNodeNS(VelString("urn:q"), VelString("a")), 0, 1),
              "q:a=\"v\" xmlns:q=\"urn:q\"");

    // A namespace call with a null URI gives the same output as an attribute made without
    // namespaces.
    VelDomAttr noNamespace = doc.createAttributeNS(VelString(), VelString("a"));
    noNamespace.setValue(VelString("v"));
    EXPECT_EQ(recordText(noNamespace, 0, 1), "a=\"v\"");

    // In a namespace without a prefix: no colon and no declaration that could not be read.
    VelDomAttr emptyPrefix = doc.createAttributeNS(VelString("urn:x"), VelString("a"));
    emptyPrefix.setValue(VelString("v"));
    EXPECT_EQ(recordText(emptyPrefix, 0, 1), "a=\"v\"");
}

TEST_F(SaveKinds, DocumentTypeIdentifiers)
{
    // A null public identifier selects SYSTEM, or nothing if both are null. Literals are in single
    // quotes unless they contain one, as "pub's" does. Empty identifiers are present, so they are
    // written.
    const struct {
        const char *publicId, *systemId;
        const char *expected;
    } cases[] = {
        {nullptr, nullptr, "<!DOCTYPE r>\n"},
        {nullptr, "sys", "<!DOCTYPE r SYSTEM 'sys'>\n"},
        {"pub", "sys", "<!DOCTYPE r PUBLIC 'pub' 'sys'>\n"},
        {"pub's", "s", "<!DOCTYPE r PUBLIC \"pub's\" 's'>\n"},
        {"", "", "<!DOCTYPE r PUBLIC '' ''>\n"},
    };
    for (const auto &c : cases) {
        VelDomDocumentType dt = doctype("r", c.publicId, c.systemId);
        ASSERT_FALSE(dt.isNull());
        EXPECT_EQ(recordText(dt, 0, 1), c.expected);
        // A document type takes its own line at any depth, and neither depth nor a negative indent
        // changes it.
        EXPECT_EQ(recordText(dt, 3, -1), c.expected);
    }

    // Only the parser makes a public identifier without a system identifier.
    VelDomDocumentType dt = doctype("r", "pub", "sys");
    // Reaches into the record because this combination cannot be built through the factory call
    // used above.
    static_cast<VelDomDocumentTypePrivate *>(dt.record())->systemId = VelString();
    EXPECT_EQ(recordText(dt, 0, 1), "<!DOCTYPE r PUBLIC 'pub'>\n");
}

TEST_F(SaveKinds, DocumentTypeSubsetFromTheMapsOnly)
{
    VelDomDocumentType dt = doctype("r", nullptr, "r.dtd");
    // The entity comes first among the children, but notations are declared first.
    addEntity(dt, "e", nullptr, "e.xml", nullptr);
    addNotation(dt, "n", nullptr, "viewer");
    // The comment is a child of the document type but in neither map, so it must be missing from
    // the output.
    dt.appendChild(doc.createComment(VelString("not in a map")));
    // The stored subset text is set to something that matches no map entry. Its absence from the
    // expected string shows that the declarations are regenerated from the maps.
    static_cast<VelDomDocumentTypePrivate *>(dt.record())->internalSubset = VelString("<!ELEMENT r ANY>");
    const char *expected = "<!DOCTYPE r SYSTEM 'r.dtd' [\n<!NOTATION n SYSTEM 'viewer'>\n"
                           "<!ENTITY e SYSTEM 'e.xml'>\n]>\n";
    EXPECT_EQ(recordText(dt, 0, 4), expected);
    EXPECT_EQ(recordText(dt, 0, -1), expected);
}

TEST_F(SaveKinds, DocumentTypeWithOneKindOfDeclaration)
{
    VelDomDocumentType withEntity = doctype("r", nullptr, nullptr);
    addEntity(withEntity, "e", nullptr, "e.xml", nullptr);
    // One non-empty map is enough to open the bracketed subset, and the other adds no blank line.
    // The case below does the same for notations.
    EXPECT_EQ(recordText(withEntity, 0, 1), "<!DOCTYPE r [\n<!ENTITY e SYSTEM 'e.xml'>\n]>\n");

    VelDomDocumentType withNotation = doctype("r", nullptr, nullptr);
    addNotation(withNotation, "n", "pub", nullptr);
    EXPECT_EQ(recordText(withNotation, 0, 1), "<!DOCTYPE r [\n<!NOTATION n PUBLIC 'pub'>\n]>\n");
}

TEST_F(SaveKinds, DocumentTypeFollowsMapOrder)
{
    VelDomDocumentType dt = doctype("r", nullptr, nullptr);
    for (const char *name : {"n1", "n2", "n3"})
        addNotation(dt, name, nullptr, name);
    for (const char *name : {"e1", "e2", "e3"})
        addEntity(dt, name, nullptr, name, nullptr);
    std::string expected = "<!DOCTYPE r [\n";
    // The expected text is built by walking the maps themselves, so the test asks only that the
    // save follows the map's order, not that this order is the one of insertion.
    const VelDomNamedNodeMap notations = dt.notations();
    for (int i = 0; i < notations.length(); ++i) {
        const std::string n = notations.item(i).nodeName().toStdString();
        expected += "<!NOTATION " + n + " SYSTEM '" + n + "'>\n";
    }
    const VelDomNamedNodeMap entities = dt.entities();
    for (int i = 0; i < entities.length(); ++i) {
        const std::string n = entities.item(i).nodeName().toStdString();
        expected += "<!ENTITY " + n + " SYSTEM '" + n + "'>\n";
    }
    expected += "]>\n";
    // Without these two checks, entries missing from the maps would be missing from the expected
    // text as well, and the comparison would still pass.
    ASSERT_EQ(notations.length(), 3);
    ASSERT_EQ(entities.length(), 3);
    EXPECT_EQ(recordText(dt, 0, 1), expected);
}

TEST_F(SaveKinds, DocumentTypeWithoutNameWritesNothing)
{
    VelDomDocument plain;
    plain.createElement(VelString("x")); // gives the handle its document
    VelDomDocumentType dt = plain.doctype();
    // A document made without a name still has a document type, one whose name is empty.
    ASSERT_FALSE(dt.isNull());
    ASSERT_TRUE(dt.name().isEmpty());
    addEntity(dt, "e", nullptr, "e.xml", nullptr);
    // Makes sure there is a declaration to write, so the empty output below is due to the missing
    // name and not to an empty subset.
    ASSERT_EQ(dt.entities().length(), 1);
    EXPECT_EQ(recordText(dt, 0, 1), "");
}

TEST_F(SaveKinds, NotationForms)
{
    // SYSTEM with an empty literal is written when both identifiers are null, as a notation needs
    // one of the two. With only a public identifier the system part is left out, which XML allows
    // for notations but not for entities.
    const struct {
        const char *publicId, *systemId;
        const char *expected;
    } cases[] = {
        {nullptr, nullptr, "<!NOTATION n SYSTEM ''>\n"},
        {nullptr, "s", "<!NOTATION n SYSTEM 's'>\n"},
        {"p", nullptr, "<!NOTATION n PUBLIC 'p'>\n"},
        {"p", "s", "<!NOTATION n PUBLIC 'p' 's'>\n"},
        {"a'b", "c'd", "<!NOTATION n PUBLIC \"a'b\" \"c'd\">\n"},
        {"", "", "<!NOTATION n PUBLIC '' ''>\n"},
    };
    for (const auto &c : cases) {
        VelDomDocumentType dt = doctype("r", nullptr, nullptr);
        // The notation is saved by itself; the document type stays in scope as its parent.
        VelDomNotation notation = addNotation(dt, "n", c.publicId, c.systemId);
        EXPECT_EQ(recordText(notation, 2, 4), c.expected);
        EXPECT_EQ(recordText(notation, 2, -1), c.expected);
    }
}

TEST_F(SaveKinds, EntityForms)
{
    // An entity with a public or system identifier is external and gets identifiers, with NDATA if
    // it names a notation. With neither it is internal and only its value is written, so "ignored"
    // does not appear. PUBLIC without a system identifier gets an empty second literal. In the
    // long value, the quote, the percent sign and the "&" that starts a character reference are
    // encoded; "&amp;" and the final "&" stay as they are.
    const struct {
        const char *name, *publicId, *systemId, *notationName, *value;
        const char *expected;
    } cases[] = {
        {"e", nullptr, "s", nullptr, nullptr, "<!ENTITY e SYSTEM 's'>\n"},
        {"e", "p", "s", nullptr, nullptr, "<!ENTITY e PUBLIC 'p' 's'>\n"},
        {"e", "p", nullptr, nullptr, nullptr, "<!ENTITY e PUBLIC 'p' ''>\n"},
        {"e", nullptr, "s", "gif", nullptr, "<!ENTITY e SYSTEM 's' NDATA gif>\n"},
        {"e", "p", "it's", "gif", nullptr, "<!ENTITY e PUBLIC 'p' \"it's\" NDATA gif>\n"},
        {"e", nullptr, "", nullptr, nullptr, "<!ENTITY e SYSTEM ''>\n"},
        // Parameter entities are stored with their percent sign.
        {"%pe", nullptr, "pe.ent", nullptr, nullptr, "<!ENTITY % pe SYSTEM 'pe.ent'>\n"},
        {"%pe", nullptr, nullptr, nullptr, "x", "<!ENTITY % pe \"x\">\n"},
        // Internal entities: the value, encoded.
        {"e", nullptr, nullptr, nullptr, "v", "<!ENTITY e \"v\">\n"},
        {"e", nullptr, nullptr, nullptr, nullptr, "<!ENTITY e \"\">\n"},
        {"e", nullptr, nullptr, nullptr, "a\"b&#65;c&amp;d%e&", "<!ENTITY e \"a&#34;b&#38;#65;c&amp;d&#37;e&\">\n"},
        {"e", nullptr, nullptr, nullptr, "'<caf\xc3\xa9>'", "<!ENTITY e \"'<caf\xc3\xa9>'\">\n"},
        {"e", nullptr, nullptr, "ignored", "v", "<!ENTITY e \"v\">\n"},
    };
    for (const auto &c : cases) {
        VelDomDocumentType dt = doctype("r", nullptr, nullptr);
        VelDomEntity entity = addEntity(dt, c.name, c.publicId, c.systemId, c.notationName);
        // The record takes no value when it is made, so it is set here. A null entry leaves it
        // unset, and the internal form then writes an empty literal.
        if (c.value)
            entity.setNodeValue(VelString(c.value));
        EXPECT_EQ(recordText(entity, 3, 4), c.expected);
        // Depth and indent do not matter: a declaration starts at the margin and ends with one
        // line end.
        EXPECT_EQ(recordText(entity, 0, -1), c.expected);
    }
}

TEST_F(SaveKinds, EntityChildrenAreNotWritten)
{
    VelDomDocumentType dt = doctype("r", nullptr, nullptr);
    VelDomEntity entity = addEntity(dt, "e", nullptr, "s", nullptr);
    // Children of an entity hold its content in the tree, but the declaration refers to it by
    // identifier, so they must not show up in the output.
    entity.appendChild(doc.createTextNode(VelString("child")));
    EXPECT_EQ(recordText(entity, 0, 1), "<!ENTITY e SYSTEM 's'>\n");
}

} // namespace
