// Live node lists: contents, liveness, equality and lifetime.
#include <veldom/veldom.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Names of the list's nodes, in order ("#text" etc. for non-elements).
std::vector<std::string> names(const VelDomNodeList &list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list.length(); ++i)
        out.push_back(list.item(i).nodeName().toStdString());
    return out;
}

using Names = std::vector<std::string>;

} // namespace

TEST(NodeList, ChildNodesListsEveryKindInOrderAndTagListsElementsOnly)
{
    VelDomDocument doc("d");
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    root.appendChild(doc.createTextNode("t"));
    root.appendChild(doc.createElement("a"));
    root.appendChild(doc.createComment("c"));
    root.appendChild(doc.createProcessingInstruction("pi", "data"));
    root.appendChild(doc.createCDATASection("x"));
    root.appendChild(doc.createElement("a"));

    EXPECT_EQ(names(root.childNodes()), (Names{"#text", "a", "#comment", "pi", "#cdata-section", "a"}));
    EXPECT_EQ(names(root.elementsByTagName("a")), (Names{"a", "a"}));
    EXPECT_EQ(root.childNodes().item(0), root.firstChild());
    EXPECT_EQ(root.childNodes().item(5), root.lastChild());
}

TEST(NodeList, RootIsNeverInItsOwnListAndOrderIsDocumentOrder)
{
    VelDomDocument doc("d");
    VelDomElement a = doc.createElement("a");
    VelDomElement inner = doc.createElement("a");
    a.appendChild(inner);
    EXPECT_EQ(a.elementsByTagName("a").length(), 1);
    EXPECT_EQ(a.elementsByTagName("a").item(0), inner);

    // root > x1 > x2, then x3 after x1; y elements in between must not disturb the order.
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    VelDomElement x1 = doc.createElement("x");
    VelDomElement x2 = doc.createElement("x");
    VelDomElement x3 = doc.createElement("x");
    VelDomElement y = doc.createElement("y");
    root.appendChild(x1);
    x1.appendChild(y);
    y.appendChild(x2);
    root.appendChild(x3);
    VelDomNodeList list = doc.elementsByTagName("x");
    ASSERT_EQ(list.length(), 3);
    EXPECT_EQ(list.item(0), x1);
    EXPECT_EQ(list.item(1), x2);
    EXPECT_EQ(list.item(2), x3);
    // The walk stays below its root: a list on x1 sees x2 only, not its following sibling x3.
    VelDomNodeList below = x1.elementsByTagName("x");
    ASSERT_EQ(below.length(), 1);
    EXPECT_EQ(below.item(0), x2);
}

TEST(NodeList, ElementsInsideEntityReferencesAndFragmentsAreFound)
{
    VelDomDocument doc("d");
    VelDomDocumentFragment frag = doc.createDocumentFragment();
    VelDomEntityReference ref = doc.createEntityReference("e");
    frag.appendChild(ref);
    ref.appendChild(doc.createElement("x"));
    frag.appendChild(doc.createElement("x"));
    VelDomElement holder = doc.createElement("h");
    holder.appendChild(doc.createComment("c"));
    holder.firstChild().appendChild(doc.createElement("x")); // refused: a comment has no children
    frag.appendChild(holder);

    VelDomElement root = doc.createElement("root");
    root.appendChild(frag);
    EXPECT_EQ(root.elementsByTagName("x").length(), 2);
}

TEST(NodeList, NameMatching)
{
    VelDomDocument doc("d");
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    root.appendChild(doc.createElementNS("urn:n", "p:item"));
    root.appendChild(doc.createElement("p:item"));
    root.appendChild(doc.createElement("*"));
    root.appendChild(doc.createElementNS("", "e"));
    root.appendChild(doc.createElement("e"));
    root.appendChild(doc.createElementNS("urn:n", "e"));

    struct Case {
        const char *label;
        VelDomNodeList list;
        int expected;
    };
    const VelString null;
    const Case cases[] = {
        {"local part of a namespace-aware name", root.elementsByTagName("item"), 1},
        {"whole name of a namespace-unaware name", root.elementsByTagName("p:item"), 1},
        {"asterisk is no wildcard", root.elementsByTagName("*"), 1},
        {"null tag name is the children list", root.elementsByTagName(null), 6},
        {"NS with null URI is a tag-name list", root.elementsByTagNameNS(null, "e"), 3},
        {"NS with empty URI matches null and empty URIs", root.elementsByTagNameNS("", "e"), 2},
        {"NS with a URI", root.elementsByTagNameNS("urn:n", "e"), 1},
        {"NS local part", root.elementsByTagNameNS("urn:n", "item"), 1},
        {"NS qualified name matches nothing", root.elementsByTagNameNS("urn:n", "p:item"), 0},
        {"document-rooted NS list", doc.elementsByTagNameNS("urn:n", "item"), 1},
        {"case-sensitive", root.elementsByTagName("E"), 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.list.length(), c.expected) << c.label;
}

TEST(NodeList, FollowsInsertionsAndRemovalsAnywhereUnderTheDocument)
{
    VelDomDocument doc("d");
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    VelDomElement a = doc.createElement("a");
    VelDomElement b = doc.createElement("b");
    root.appendChild(a);
    root.appendChild(b);
    VelDomElement deep = doc.createElement("deep");
    a.appendChild(deep);

    VelDomNodeList xs = doc.elementsByTagName("x");
    VelDomNodeList children = root.childNodes();
    EXPECT_EQ(xs.length(), 0);
    EXPECT_EQ(children.length(), 2);

    // Deep insertion under the list's root.
    VelDomElement x1 = doc.createElement("x");
    deep.appendChild(x1);
    EXPECT_EQ(xs.length(), 1);
    EXPECT_EQ(children.length(), 2);

    // Insertion in front, in another branch: document order decides.
    VelDomElement x0 = doc.createElement("x");
    root.insertBefore(x0, a);
    EXPECT_EQ(children.length(), 3);
    ASSERT_EQ(xs.length(), 2);
    EXPECT_EQ(xs.item(0), x0);
    EXPECT_EQ(xs.item(1), x1);

    // Moving x1 behind b reorders the list.
    b.appendChild(x1);
    ASSERT_EQ(xs.length(), 2);
    EXPECT_EQ(xs.item(1), x1);
    EXPECT_EQ(deep.childNodes().length(), 0);

    // Replacing, then removing.
    VelDomElement other = doc.createElement("other");
    root.replaceChild(other, x0);
    EXPECT_EQ(xs.length(), 1);
    EXPECT_EQ(names(children), (Names{"other", "a", "b"}));
    b.removeChild(x1);
    EXPECT_EQ(xs.length(), 0);

    // A change elsewhere in the document leaves the contents right.
    VelDomElement unrelated = doc.createElement("u");
    doc.removeChild(root);
    doc.appendChild(unrelated);
    EXPECT_EQ(names(children), (Names{"other", "a", "b"}));
}

TEST(NodeList, CacheIsReusedUntilAStructuralChange)
{
    VelDomDocument doc("d");
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    VelDomElement a = doc.createElement("a");
    root.appendChild(a);
    VelDomNodeList list = root.elementsByTagName("a");
    EXPECT_EQ(list.length(), 1);

    // Renaming is no structural change: the list keeps what it saw.
    a.setTagName("b");
    EXPECT_EQ(list.length(), 1);
    EXPECT_EQ(list.item(0), a);
    // The next insertion anywhere in the document refreshes it.
    doc.appendChild(doc.createComment("c"));
    EXPECT_EQ(list.length(), 0);
}

TEST(NodeList, RootWithoutDocumentIsRecomputedOnEveryAccess)
{
    VelDomDocumentType type = VelDomImplementation().createDocumentType("t", VelString(), VelString());
    ASSERT_FALSE(type.isNull());
    ASSERT_TRUE(type.ownerDocument().isNull());
    VelDomNodeList list = type.childNodes();
    EXPECT_EQ(list.length(), 0);
    VelDomDocument doc("d");
    VelDomComment c = doc.createComment("c");
    type.appendChild(c);
    EXPECT_EQ(list.length(), 1);
    type.removeChild(c);
    EXPECT_EQ(list.length(), 0);
}

TEST(NodeList, IndicesOutsideTheListGiveNullNodes)
{
    VelDomDocument doc("d");
    VelDomElement root = doc.createElement("root");
    root.appendChild(doc.createElement("a"));
    VelDomNodeList list = root.childNodes();
    EXPECT_TRUE(list.item(-1).isNull());
    EXPECT_TRUE(list.item(list.length()).isNull());
    EXPECT_FALSE(list.item(0).isNull());
    EXPECT_TRUE(VelDomNodeList().item(0).isNull());
    EXPECT_EQ(VelDomNodeList().length(), 0);
}

TEST(NodeList, Equality)
{
    VelDomDocument doc("d");
    VelDomElement e = doc.createElement("e");
    VelDomElement f = doc.createElement("e");
    const VelDomElement nullElement;
    const VelDomNode nullNode;

    struct Case {
        const char *label;
        VelDomNodeList a, b;
        bool equal;
    };
    const Case cases[] = {
        {"same name, same root", e.elementsByTagName("x"), e.elementsByTagName("x"), true},
        {"different roots", e.elementsByTagName("x"), f.elementsByTagName("x"), false},
        {"different names", e.elementsByTagName("x"), e.elementsByTagName("y"), false},
        {"children list and empty name", e.childNodes(), e.elementsByTagName(""), true},
        {"namespace URIs are not compared", e.elementsByTagNameNS("urn:a", "x"), e.elementsByTagNameNS("urn:b", "x"),
         true},
        {"lists from null elements", nullElement.elementsByTagName("x"), nullElement.elementsByTagName("x"), true},
        {"null lists", nullNode.childNodes(), nullNode.childNodes(), true},
        {"null list and empty list", nullNode.childNodes(), nullElement.elementsByTagName("x"), false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.label;
        EXPECT_EQ(c.a != c.b, !c.equal) << c.label;
        EXPECT_EQ(c.b == c.a, c.equal) << c.label;
    }
    VelDomNodeList l = e.childNodes();
    VelDomNodeList copy = l;
    EXPECT_EQ(l, copy);
}

TEST(NodeList, NullHandlesGiveEmptyNonNullListsOrNullLists)
{
    const VelDomElement e;
    const VelDomDocument d;
    VelDomDocument mutableNull;
    for (const VelDomNodeList &list : {e.elementsByTagName("x"), e.elementsByTagNameNS("urn:x", "x"),
                                       d.elementsByTagName("x"), mutableNull.elementsByTagNameNS("urn:x", "x")}) {
        EXPECT_FALSE(list.isNull());
        EXPECT_EQ(list.length(), 0);
        EXPECT_TRUE(list.item(0).isNull());
    }
    EXPECT_TRUE(VelDomNode().childNodes().isNull());
}

TEST(NodeList, AssignmentSharesAndSelfAssignmentIsHarmless)
{
    VelDomDocument doc("d");
    VelDomElement root = doc.createElement("root");
    root.appendChild(doc.createElement("a"));
    VelDomNodeList list = root.childNodes();
    const VelDomNodeList &alias = list;
    list = alias;
    EXPECT_EQ(list.length(), 1);
    VelDomNodeList other;
    other = list;
    list = VelDomNodeList();
    EXPECT_EQ(other.length(), 1);
    EXPECT_TRUE(list.isNull());
}

TEST(NodeList, ListKeepsItsRootAlive)
{
    VelDomDocument doc("d");
    VelDomNodeList list;
    {
        VelDomElement parent = doc.createElement("parent");
        doc.appendChild(parent);
        VelDomElement root = doc.createElement("root");
        parent.appendChild(root);
        root.appendChild(doc.createElement("x"));
        root.appendChild(doc.createElement("x"));
        list = root.elementsByTagName("x");
        parent.removeChild(root);
    }
    // Every node handle on root is gone; the list alone holds it.
    ASSERT_EQ(list.length(), 2);
    EXPECT_EQ(list.item(1).nodeName(), "x");
    EXPECT_TRUE(list.item(0).parentNode().parentNode().isNull());
}

TEST(NodeList, ListOutlivesItsRootsDocument)
{
    VelDomNodeList list;
    VelDomElement root;
    {
        VelDomDocument doc("d");
        VelDomElement top = doc.createElement("top");
        doc.appendChild(top);
        root = doc.createElement("root");
        top.appendChild(root);
        root.appendChild(doc.createElement("x"));
        list = root.elementsByTagName("x");
        ASSERT_EQ(list.length(), 1);
        root = VelDomElement();
    }
    // The document and top are gone; root lives on through the list and still answers.
    ASSERT_EQ(list.length(), 1);
    VelDomNode x = list.item(0);
    EXPECT_EQ(x.nodeName(), "x");
    VelDomNode rootNode = x.parentNode();
    rootNode.removeChild(x);
    EXPECT_EQ(list.length(), 0);
}

// The cached contents belong to one document: a root that moves to another document whose
// modification stamp happens to be the one cached must not be served the old contents, whose
// nodes may be gone by then. Some number of changes to the second document brings its stamp to
// the cached one; every count up to well past the changes the first one saw is tried.
TEST(NodeList, CacheIsNotReusedAcrossDocumentsWithEqualStamps)
{
    for (int changes = 0; changes < 32; ++changes) {
        SCOPED_TRACE(changes);
        VelDomDocument first("a");
        VelDomDocument second("b");
        VelDomElement top = first.createElement("top");
        first.appendChild(top);
        VelDomElement root = first.createElement("root");
        top.appendChild(root);
        root.appendChild(first.createElement("x"));
        VelDomNodeList list = root.elementsByTagName("x");
        ASSERT_EQ(list.length(), 1);

        // Drop x (destroyed: nothing holds it) while the list is not asked.
        root.removeChild(root.firstChild());
        top.removeChild(root);

        VelDomElement host = second.createElement("host");
        second.appendChild(host);
        for (int i = 0; i < changes; ++i)
            host.appendChild(second.createComment("c"));
        host.appendChild(root);
        EXPECT_EQ(list.length(), 0);
        EXPECT_TRUE(list.item(0).isNull());
    }
}

TEST(NodeList, DeepTreeIsWalkedWithoutRecursion)
{
    // Parsed rather than appended one by one: each appendChild looks up the owner document
    // through every ancestor, which is quadratic for a chain.
    const int depth = 200000;
    std::string text;
    text.reserve(std::size_t(depth) * 8 + 8);
    text += "<x>";
    for (int i = 0; i < depth; ++i)
        text += i % 2 ? "<x>" : "<y>";
    for (int i = depth - 1; i >= 0; --i)
        text += i % 2 ? "</x>" : "</y>";
    text += "</x>";
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(VelAnyStringView(std::string_view(text))));
    VelDomElement top = doc.documentElement();
    EXPECT_EQ(doc.elementsByTagName("x").length(), depth / 2 + 1);
    EXPECT_EQ(top.elementsByTagName("y").length(), depth / 2);
    EXPECT_EQ(top.elementsByTagName("x").length(), depth / 2);
    // Document order: the last y found is the one just above the deepest element.
    const VelDomNode lastY = doc.elementsByTagName("y").item(depth / 2 - 1);
    EXPECT_TRUE(lastY.hasChildNodes());
    EXPECT_FALSE(lastY.firstChild().hasChildNodes());
}

// A parse into a document and a new attribute value put children in place without the usual
// insertion; lists read before must still see the new children.
TEST(NodeList, FollowsAParseAndANewAttributeValue)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent("<r><x/></r>"));
    VelDomNodeList xs = doc.elementsByTagName("x");
    VelDomNodeList top = doc.childNodes();
    ASSERT_EQ(xs.length(), 1);
    ASSERT_EQ(top.length(), 1);
    ASSERT_TRUE(doc.setContent("<r><x/><y><x/></y></r><!--c-->"));
    EXPECT_EQ(xs.length(), 2);
    EXPECT_EQ(xs.item(1), doc.documentElement().lastChild().firstChild());
    EXPECT_EQ(names(top), (Names{"r", "#comment"}));
    EXPECT_EQ(top.item(0), doc.documentElement());

    VelDomElement e = doc.documentElement();
    e.setAttribute("k", "v");
    VelDomAttr attr = e.attributeNode("k");
    VelDomNodeList value = attr.childNodes();
    ASSERT_EQ(value.length(), 1);
    attr.setValue("w");
    ASSERT_EQ(value.length(), 1);
    EXPECT_EQ(value.item(0), attr.firstChild());
    EXPECT_EQ(value.item(0).nodeValue(), "w");
}
