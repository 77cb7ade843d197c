// Node handles: the frame, null handles, names, type tests and casts, element-seeking navigation.
#include "tree_support.h"

#include "xml/dom/kinds/veldomdocumenttype_p.h"

#include <gtest/gtest.h>

#include <functional>

using treetest::CapturedWarnings;

// Counts are left to the sanitizer runs: a copy, assignment or move that drops a reference too
// many frees the element under the handles still reading it, one that keeps a reference too
// many leaks it and its document.
TEST(Handles, CopiesShareTheRecord)
{
    // The element stays outside the tree for the first half, so handles alone keep it alive there.
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    {
        VelDomNode copy = e;
        EXPECT_EQ(copy, e);
        VelDomNode assigned;
        assigned = copy;
        EXPECT_EQ(assigned, e);
        assigned = assigned; // self-assignment keeps the record
        EXPECT_EQ(assigned.nodeName(), "e");
        // A move hands the record over and leaves the old handle null. Reading assigned afterwards
        // is intended, as the null state is part of what is tested.
        VelDomNode moved = std::move(assigned);
        EXPECT_TRUE(assigned.isNull());
        EXPECT_EQ(moved.nodeName(), "e");
        // Assigning a null handle gives up the share of copy alone; moved and e still refer to the
        // element.
        copy = VelDomNode();
        EXPECT_EQ(moved, e);
    }
    // By now copy, assigned and moved have been destroyed, and e must still hold the element.
    EXPECT_EQ(e.tagName(), "e");

    // clear() lets go of the record without changing the tree.
    doc.appendChild(e);
    VelDomNode held = e;
    // Only held is emptied. The other handle and the document still reach the element, which the
    // next checks show.
    held.clear();
    EXPECT_TRUE(held.isNull());
    EXPECT_EQ(doc.documentElement(), e);
    // Once this handle goes, the tree is the element's last holder, so the name read below comes
    // from a record that the tree keeps.
    e = VelDomElement();
    EXPECT_EQ(doc.documentElement().tagName(), "e");
}

// Two handles are equal when they refer to the same record. Neither the content nor the class of
// the handle matters.
TEST(Handles, EqualityComparesRecords)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    // A base handle made from an element handle refers to the same record, so the two compare
    // equal in both directions of the test below.
    VelDomNode asNode = e;
    EXPECT_TRUE(VelDomNode() == VelDomNode());
    // Two null handles of different classes are equal, since neither has a record.
    EXPECT_TRUE(VelDomElement() == VelDomNode());
    EXPECT_TRUE(asNode == e);
    EXPECT_FALSE(asNode != e);
    // Both elements are named "e", but each createElement() call makes a new record.
    EXPECT_NE(e, doc.createElement("e"));
    EXPECT_NE(e, VelDomNode());
}

TEST(Handles, NullHandlesAnswerEmptyAndChangeNothing)
{
    // The constant handle serves the reading calls, which must all work on a const node. The
    // second handle is for the calls that change a node.
    const VelDomNode n;
    VelDomNode m;
    EXPECT_EQ(n.nodeType(), VelDomNode::BASE_NODE);
    EXPECT_TRUE(n.nodeName().isNull());
    EXPECT_TRUE(n.nodeValue().isNull());
    EXPECT_TRUE(n.namespaceURI().isNull());
    EXPECT_TRUE(n.prefix().isNull());
    EXPECT_TRUE(n.localName().isNull());
    EXPECT_EQ(n.lineNumber(), -1);
    EXPECT_EQ(n.columnNumber(), -1);
    EXPECT_FALSE(n.hasChildNodes());
    // The document and element results are wrapped in VelDomNode because an initializer list needs
    // one type for all its entries.
    for (const VelDomNode &r :
         {n.parentNode(), n.firstChild(), n.lastChild(), n.previousSibling(), n.nextSibling(), n.cloneNode(),
          n.namedItem("x"), VelDomNode(n.ownerDocument()), VelDomNode(n.firstChildElement()),
          VelDomNode(n.lastChildElement()), VelDomNode(n.nextSiblingElement()), VelDomNode(n.previousSiblingElement())})
        EXPECT_TRUE(r.isNull());
    // The answer does not depend on the node, so a null handle gives it as well.
    EXPECT_TRUE(n.isSupported("XML", "1.0"));

    VelDomDocument doc;
    VelDomElement child = doc.createElement("c");
    // Collects warnings from here on. The silent calls come first and are checked before
    // appendChild(), so a warning from one of them cannot be taken for the expected ones.
    CapturedWarnings warnings;
    EXPECT_TRUE(m.insertBefore(child, VelDomNode()).isNull());
    EXPECT_TRUE(m.insertAfter(child, VelDomNode()).isNull());
    EXPECT_TRUE(m.replaceChild(child, child).isNull());
    EXPECT_TRUE(m.removeChild(child).isNull());
    m.normalize();
    m.setNodeValue("v");
    m.setPrefix("p");
    EXPECT_TRUE(warnings.all().empty());
    EXPECT_TRUE(m.appendChild(child).isNull());
    // Called twice to show that the warning comes on each call and not just the first time.
    EXPECT_TRUE(m.appendChild(child).isNull());
    const std::vector<std::string> expected(2, "default: Calling appendChild() on a null node does nothing.");
    EXPECT_EQ(warnings.all(), expected);
    // A failed insertion must leave the child as it was, without a parent.
    EXPECT_TRUE(child.parentNode().isNull());

    // Character-data handles answer their own type code; the other kinds the base one.
    EXPECT_EQ(VelDomCharacterData().nodeType(), VelDomNode::CHARACTER_DATA_NODE);
    EXPECT_EQ(VelDomText().nodeType(), VelDomNode::CHARACTER_DATA_NODE);
    EXPECT_EQ(VelDomComment().nodeType(), VelDomNode::CHARACTER_DATA_NODE);
    // A null CDATA handle answers with the character data code, although a real CDATA section does
    // not pass isCharacterData(). With no record to ask, the code comes from the class of the
    // handle.
    EXPECT_EQ(VelDomCDATASection().nodeType(), VelDomNode::CHARACTER_DATA_NODE);
    EXPECT_EQ(VelDomProcessingInstruction().nodeType(), VelDomNode::BASE_NODE);
    EXPECT_EQ(VelDomElement().nodeType(), VelDomNode::BASE_NODE);
}

namespace {

// Bits of the type tests, in the order of the table below.
enum Test {
    // One bit for each test, so a node that passes several gives a combined mask: a text gives
    // Text | CharData, which is 4 | 4096 = 4100.
    Element = 1 << 0,
    Attr = 1 << 1,
    Text = 1 << 2,
    CData = 1 << 3,
    EntityRef = 1 << 4,
    Entity = 1 << 5,
    PI = 1 << 6,
    Comment = 1 << 7,
    Document = 1 << 8,
    DocType = 1 << 9,
    Fragment = 1 << 10,
    Notation = 1 << 11,
    CharData = 1 << 12,
};

// Runs every type test on the node and returns the bits of those that pass. Comparing the whole
// mask catches a test that wrongly passes as well as one that wrongly fails.
unsigned testsOf(const VelDomNode &n)
{
    unsigned bits = 0;
    const std::pair<bool, Test> tests[] = {
        {n.isElement(), Element},
        {n.isAttr(), Attr},
        {n.isText(), Text},
        {n.isCDATASection(), CData},
        {n.isEntityReference(), EntityRef},
        {n.isEntity(), Entity},
        {n.isProcessingInstruction(), PI},
        {n.isComment(), Comment},
        {n.isDocument(), Document},
        {n.isDocumentType(), DocType},
        {n.isDocumentFragment(), Fragment},
        {n.isNotation(), Notation},
        {n.isCharacterData(), CharData},
    };
    for (const auto &[passes, bit] : tests)
        if (passes)
            bits |= bit;
    return bits;
}

// Bits of the casts that give a handle on the same record.
unsigned castsOf(const VelDomNode &n)
{
    unsigned bits = 0;
    // Each cast result is stored as a plain node handle, which keeps the record and lets one table
    // hold all the handle classes.
    const std::pair<VelDomNode, Test> casts[] = {
        {n.toElement(), Element},
        {n.toAttr(), Attr},
        {n.toText(), Text},
        {n.toCDATASection(), CData},
        {n.toEntityReference(), EntityRef},
        {n.toEntity(), Entity},
        {n.toProcessingInstruction(), PI},
        {n.toComment(), Comment},
        {n.toDocument(), Document},
        {n.toDocumentType(), DocType},
        {n.toDocumentFragment(), Fragment},
        {n.toNotation(), Notation},
        {n.toCharacterData(), CharData},
    };
    // A cast that does not fit the node gives a null handle and adds no bit. One that does fit
    // must refer to the same record, which the comparison checks.
    for (const auto &[cast, bit] : casts) {
        if (!cast.isNull()) {
            EXPECT_EQ(cast, n);
            bits |= bit;
        }
    }
    return bits;
}

} // namespace

// Tests and casts must agree for each kind of node, so a single mask per row is compared with
// both.
TEST(Handles, TypeTestsAndCasts)
{
    // Given a name so that doc.doctype() returns a real document type for its row.
    VelDomDocument doc("d");
    auto *docRecord = static_cast<VelDomDocumentPrivate *>(doc.record());
    // These four records are built directly, with the document as owner and no parent, and cover
    // the kinds that the rows below do not take from a factory or from the document.
    auto *entity = new VelDomEntityPrivate(docRecord, nullptr, "ent", VelString(), VelString(), VelString());
    auto *notation = new VelDomNotationPrivate(docRecord, nullptr, "not", VelString(), VelString());
    auto *plain = new VelDomCharacterDataPrivate(docRecord, nullptr, "data");
    auto *base = new VelDomNodePrivate(docRecord, nullptr);
    // The handles are made before the loop that calls handOver() on each record, the same order as
    // for every record the tests build by hand.
    VelDomNode entityHandle(entity), notationHandle(notation), plainHandle(plain), baseHandle(base);
    // The casts give the list one pointer type; the last entry already has it.
    for (VelDomNodePrivate *r : {static_cast<VelDomNodePrivate *>(entity), static_cast<VelDomNodePrivate *>(notation),
                                 static_cast<VelDomNodePrivate *>(plain), base})
        VelDomNodePrivate::handOver(r);

    struct Case {
        const char *what;
        VelDomNode node;
        int type;
        // The expected mask for testsOf() and castsOf() alike. It is 0 for the plain node, which
        // passes no test and fits no cast.
        unsigned tests;
    };
    // A CDATA section passes as text and as CDATA, giving 4 | 8 = 12, but not as character data.
    // Plain character data is the reverse: it passes that one test and is no text.
    const Case cases[] = {
        {"element", doc.createElement("e"), 1, Element},
        {"attribute", doc.createAttribute("a"), 2, Attr},
        {"text", doc.createTextNode("t"), 3, Text | CharData},
        {"CDATA section: a text, not character data", doc.createCDATASection("c"), 4, Text | CData},
        {"entity reference", doc.createEntityReference("r"), 5, EntityRef},
        {"entity", entityHandle, 6, Entity},
        {"processing instruction", doc.createProcessingInstruction("t", "d"), 7, PI},
        {"comment", doc.createComment("c"), 8, Comment | CharData},
        {"document", doc, 9, Document},
        {"document type", doc.doctype(), 10, DocType},
        {"fragment", doc.createDocumentFragment(), 11, Fragment},
        {"notation", notationHandle, 12, Notation},
        {"plain character data", plainHandle, 22, CharData},
        {"plain node", baseHandle, 21, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.node.nodeType(), c.type);
        EXPECT_EQ(testsOf(c.node), c.tests);
        EXPECT_EQ(castsOf(c.node), c.tests);
    }
    EXPECT_TRUE(VelDomNode().toElement().isNull());
    // A null handle passes no test, so its mask is the same as that of a plain node.
    EXPECT_EQ(testsOf(VelDomNode()), 0u);
}

// The node name puts a prefix that is not empty before the local name. With an empty prefix no
// colon is written, so "y" in a namespace stays "y".
TEST(Handles, NodeNamesAndLocalNames)
{
    VelDomDocument doc("the-doctype");
    struct Case {
        const char *what;
        VelDomNode node;
        const char *nodeName;
        // Null for nodes made without namespaces, even when the name has a colon: "x:y" from
        // createElement() is one whole name and is not split.
        const char *localName; // nullptr: a null string
    };
    const Case cases[] = {
        {"namespace-aware element", doc.createElementNS("urn:x", "x:y"), "x:y", "y"},
        {"namespace-aware element, empty prefix", doc.createElementNS("urn:x", "y"), "y", "y"},
        {"namespace-unaware element", doc.createElement("x:y"), "x:y", nullptr},
        {"namespace-aware attribute", doc.createAttributeNS("urn:x", "p:q"), "p:q", "q"},
        {"namespace-unaware attribute", doc.createAttribute("p:q"), "p:q", nullptr},
        {"text", doc.createTextNode("v"), "#text", nullptr},
        {"CDATA section", doc.createCDATASection("v"), "#cdata-section", nullptr},
        {"comment", doc.createComment("v"), "#comment", nullptr},
        {"document", doc, "#document", nullptr},
        {"fragment", doc.createDocumentFragment(), "#document-fragment", nullptr},
        {"processing instruction", doc.createProcessingInstruction("target", "data"), "target", nullptr},
        {"entity reference", doc.createEntityReference("amp"), "amp", nullptr},
        {"document type", doc.doctype(), "the-doctype", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.node.nodeName(), c.nodeName);
        EXPECT_EQ(c.node.localName().isNull(), c.localName == nullptr);
        if (c.localName) {
            EXPECT_EQ(c.node.localName(), c.localName);
        }
    }
}

// A null prefix marks a node that takes none, so setPrefix() does nothing on it. Where a prefix
// exists, it is replaced and the node name follows.
TEST(Handles, SetPrefixOnlyOnNamespaceAwareElementsAndAttributes)
{
    VelDomDocument doc;
    VelDomElement unaware = doc.createElement("e");
    unaware.setPrefix("p");
    EXPECT_TRUE(unaware.prefix().isNull());
    EXPECT_EQ(unaware.nodeName(), "e");

    VelDomElement aware = doc.createElementNS("urn:x", "a:e");
    aware.setPrefix("b");
    EXPECT_EQ(aware.prefix(), "b");
    EXPECT_EQ(aware.nodeName(), "b:e");
    EXPECT_EQ(aware.namespaceURI(), "urn:x");
    // The new prefix is stored without a name check, though it starts with a digit and holds
    // spaces.
    aware.setPrefix("1 not checked");
    EXPECT_EQ(aware.prefix(), "1 not checked");

    VelDomElement noPrefix = doc.createElementNS(VelString(), "e"); // no URI: null prefix
    // This element came from the NS factory but has a null prefix, and that alone is enough for
    // the call to be ignored.
    noPrefix.setPrefix("p");
    EXPECT_TRUE(noPrefix.prefix().isNull());

    VelDomAttr attr = doc.createAttributeNS("urn:x", "a:k");
    attr.setPrefix("z");
    EXPECT_EQ(attr.nodeName(), "z:k");

    // Other kinds never take a prefix, even one made non-null through the record.
    VelDomText text = doc.createTextNode("t");
    // Written straight to the record, because a text normally has a null prefix and would be
    // passed over for that reason. With an empty one, just the test on the kind of node can stop
    // the call.
    text.record()->prefix = VelString::empty();
    text.setPrefix("p");
    // The prefix is still the empty string set above, not "p", so the call changed nothing.
    EXPECT_EQ(text.prefix(), "");
    EXPECT_EQ(text.nodeName(), "#text");
}

// The children are, in order, a text, aware, a comment, unaware, other and a text, so each search
// has to step over nodes that are not elements.
TEST(Handles, ElementSeekingNavigation)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement("root");
    VelDomElement aware = doc.createElementNS("urn:a", "x:y");
    VelDomElement unaware = doc.createElement("x:y");
    VelDomElement other = doc.createElementNS("urn:b", "z");
    root.appendChild(doc.createTextNode("t"));
    root.appendChild(aware);
    root.appendChild(doc.createComment("c"));
    root.appendChild(unaware);
    root.appendChild(other);
    root.appendChild(doc.createTextNode("u"));

    struct Case {
        const char *what;
        // Filled in while the table is built, so the tree above must be complete before that
        // point.
        VelDomElement found;
        VelDomElement expected;
    };
    // A namespace-aware element is matched by its local name and an unaware one by its whole name.
    // "y" therefore finds aware, while "x:y" passes over it, although its node name is also "x:y",
    // and finds unaware. An empty or null argument does not restrict the search.
    const Case cases[] = {
        {"first element", root.firstChildElement(), aware},
        {"last element", root.lastChildElement(), other},
        {"by local name", root.firstChildElement("y"), aware},
        {"by whole unaware name", root.firstChildElement("x:y"), unaware},
        {"by namespace", root.firstChildElement(VelString(), "urn:b"), other},
        {"by name and namespace", root.lastChildElement("y", "urn:a"), aware},
        {"name in the wrong namespace", root.firstChildElement("y", "urn:b"), VelDomElement()},
        {"case-sensitive", root.firstChildElement("Y"), VelDomElement()},
        {"empty names let every element pass", root.firstChildElement("", ""), aware},
        {"next sibling element", aware.nextSiblingElement(), unaware},
        {"next sibling element by namespace", aware.nextSiblingElement("", "urn:b"), other},
        {"previous sibling element", other.previousSiblingElement(), unaware},
        {"previous sibling element by name", other.previousSiblingElement("y"), aware},
        {"no previous element", aware.previousSiblingElement(), VelDomElement()},
        {"no next element", other.nextSiblingElement(), VelDomElement()},
        {"no child elements", aware.firstChildElement(), VelDomElement()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Null handles are equal, so a row that expects nothing passes only when the search gives
        // a null element.
        EXPECT_EQ(c.found, c.expected);
    }
}

// The name compared is the one stored in the record, which for a namespace-aware node is the local
// part alone.
TEST(Handles, NamedItemFindsChildrenByStoredName)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement("root");
    EXPECT_TRUE(root.namedItem("a").isNull());
    VelDomElement aware = doc.createElementNS("urn:a", "p:a");
    root.appendChild(doc.createTextNode("t"));
    root.appendChild(aware);
    EXPECT_EQ(root.namedItem("a"), aware);
    // The qualified name finds nothing, because the element is stored under "a" with its prefix
    // kept apart.
    EXPECT_TRUE(root.namedItem("p:a").isNull());
    // The search is not limited to elements: a text child answers to its kind name.
    EXPECT_EQ(root.namedItem("#text"), root.firstChild());
}

// Follows an element from its place in the document to its removal and checks the links in both
// directions.
TEST(Handles, NavigationAndParents)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    doc.appendChild(e);
    e.setAttribute("k", "v");
    // An attribute gives its element as its parent node, although it is not one of the element's
    // children.
    EXPECT_EQ(e.attributeNode("k").parentNode(), e);
    EXPECT_EQ(e.parentNode(), doc);
    EXPECT_EQ(doc.firstChild(), e);
    EXPECT_EQ(doc.lastChild(), e);
    EXPECT_TRUE(doc.parentNode().isNull());
    VelDomNode removed = doc.removeChild(e);
    // Removal cuts the link to the parent, and the returned handle still holds the node.
    EXPECT_TRUE(removed.parentNode().isNull());
    // A null version is accepted, while the feature name is compared by case, so "xml" is not
    // supported.
    EXPECT_TRUE(e.isSupported("XML", VelString()));
    EXPECT_FALSE(e.isSupported("xml", "1.0"));
}
