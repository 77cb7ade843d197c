// Who keeps whom alive: handles, parents, free nodes and their document, removed attributes and
// their element, and trees a million levels deep. Run under AddressSanitizer as well: every case
// here ends with everything released, and a wrong count shows as a leak or a use after free.
#include "tree_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using treetest::children;
using treetest::refs;

TEST(Ownership, ChildrenSurviveTheirParentWhileHeld)
{
    VelDomDocument doc;
    VelDomElement middle;
    {
        VelDomElement parent = doc.createElement("parent");
        parent.appendChild(doc.createElement("first"));
        middle = parent.appendChild(doc.createElement("middle")).toElement();
        parent.appendChild(doc.createElement("last"));
        middle.appendChild(doc.createTextNode("kept"));
    }
    EXPECT_TRUE(middle.parentNode().isNull());
    EXPECT_TRUE(middle.previousSibling().isNull());
    EXPECT_TRUE(middle.nextSibling().isNull());
    EXPECT_EQ(middle.ownerDocument(), doc);
    EXPECT_EQ(children(middle), "'kept'");
}

// Whether the document outlives its last handle shows who holds it: a free node (one without a
// parent) does, a node in the tree or under another node does not.
TEST(Ownership, FreeNodesHoldTheirDocument)
{
    struct Case {
        const char *what;
        std::function<VelDomElement(VelDomDocument &)> make; // the one node left held
        bool documentKept;
    };
    const Case cases[] = {
        {"a free element", [](VelDomDocument &d) { return d.createElement("e"); }, true},
        {"an element of the tree",
         [](VelDomDocument &d) {
             VelDomElement e = d.createElement("e");
             d.appendChild(e);
             return e;
         },
         false},
        {"an element removed from the tree",
         [](VelDomDocument &d) {
             VelDomElement e = d.createElement("e");
             d.appendChild(e);
             d.removeChild(e);
             return e;
         },
         true},
        {"a free element's child put in the tree with it",
         [](VelDomDocument &d) {
             VelDomElement e = d.createElement("e");
             VelDomElement child = d.createElement("child");
             e.appendChild(child);
             d.appendChild(e);
             return child;
         },
         false},
        {"the child of a free element that went",
         [](VelDomDocument &d) {
             VelDomElement child = d.createElement("child");
             d.createElement("e").appendChild(child);
             return child;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelDomElement held;
        {
            VelDomDocument doc;
            doc.createElement("warm-up");
            held = c.make(doc);
        }
        EXPECT_EQ(!held.ownerDocument().isNull(), c.documentKept);
    }
}

TEST(Ownership, FreeNodesOutliveTheLastDocumentHandle)
{
    VelDomElement made, removed;
    VelDomNode cloned;
    {
        VelDomDocument doc("d");
        made = doc.createElement("made");
        VelDomElement root = doc.createElement("root");
        doc.appendChild(root);
        removed = root.appendChild(doc.createElement("removed")).toElement();
        cloned = root.cloneNode(true);
        root.removeChild(removed);
    }
    for (const VelDomNode &n : {VelDomNode(made), VelDomNode(removed), cloned}) {
        SCOPED_TRACE(n.nodeName().toStdString());
        VelDomDocument owner = n.ownerDocument();
        ASSERT_FALSE(owner.isNull());
        EXPECT_EQ(owner.doctype().name(), "d");
        EXPECT_EQ(owner.documentElement().tagName(), "root");
    }
    // The document is still usable, and goes with the last free node.
    VelDomDocument owner = made.ownerDocument();
    made.appendChild(owner.createTextNode("t"));
    EXPECT_EQ(made.text(), "t");
    owner.replaceChild(made, owner.documentElement());
    EXPECT_EQ(owner.documentElement(), made);
}

TEST(Ownership, TreeNodesDoNotKeepTheDocumentAlive)
{
    VelDomElement root, deep;
    VelDomAttr attr;
    VelDomDocumentType doctype;
    {
        VelDomDocument doc("d");
        root = doc.createElement("root");
        doc.appendChild(root);
        VelDomElement mid = doc.createElement("mid");
        root.appendChild(mid);
        deep = doc.createElement("deep");
        mid.appendChild(deep);
        deep.setAttribute("k", "v");
        attr = deep.attributeNode("k");
        doctype = doc.doctype();
    }
    // The document and the unheld nodes are gone; survivors have no document.
    EXPECT_TRUE(root.parentNode().isNull());
    EXPECT_TRUE(root.ownerDocument().isNull());
    EXPECT_TRUE(root.hasChildNodes());
    EXPECT_EQ(deep.parentNode().parentNode(), root); // the unheld middle stays with its parent
    EXPECT_TRUE(deep.ownerDocument().isNull());
    EXPECT_EQ(attr.ownerElement(), deep);
    EXPECT_TRUE(attr.ownerDocument().isNull());
    EXPECT_TRUE(doctype.parentNode().isNull());
    EXPECT_TRUE(doctype.ownerDocument().isNull());
    EXPECT_EQ(doctype.name(), "d");
    EXPECT_EQ(doctype.entities().length(), 0);
    // Such nodes still work as a tree of their own.
    root.appendChild(deep);
    EXPECT_EQ(deep.parentNode(), root);
    EXPECT_TRUE(deep.cloneNode(true).ownerDocument().isNull());
}

TEST(Ownership, ADocumentTypeSharedByAnotherDocumentOutlivesItsOwner)
{
    VelDomDocument second;
    {
        VelDomDocument first("shared");
        second = VelDomDocument(first.doctype());
        EXPECT_EQ(second.doctype().parentNode(), first);
    }
    VelDomDocumentType dt = second.doctype();
    EXPECT_EQ(dt.name(), "shared");
    EXPECT_TRUE(dt.parentNode().isNull());
    EXPECT_TRUE(dt.ownerDocument().isNull());
}

TEST(Ownership, TheOwnDocumentTypeTakenOutOfTheChildListHoldsNoDocument)
{
    VelDomElement root;
    VelDomDocumentType dt;
    {
        VelDomDocument doc("x");
        root = doc.createElement("root");
        doc.appendChild(root);
        dt = doc.doctype();
        EXPECT_EQ(doc.appendChild(dt), dt); // also a child now
        EXPECT_EQ(doc.removeChild(dt), dt);
        EXPECT_EQ(dt.ownerDocument(), doc);
    }
    EXPECT_TRUE(root.ownerDocument().isNull()); // the document went with its last handle
    EXPECT_TRUE(dt.ownerDocument().isNull());
    EXPECT_EQ(dt.name(), "x");
}

TEST(Ownership, ADocumentHeldOnlyByAFreeNodeMayDieDuringAnInsertion)
{
    // The inserted node was the last thing holding its document: once it is a child the
    // document goes, and so does the tree above the parent, which is left without a document.
    VelDomElement parent, loose;
    {
        VelDomDocument doc;
        VelDomElement root = doc.createElement("root");
        doc.appendChild(root);
        parent = doc.createElement("parent");
        root.appendChild(parent);
        loose = doc.createElement("loose");
    }
    ASSERT_FALSE(parent.ownerDocument().isNull()); // kept by `loose`
    EXPECT_EQ(parent.appendChild(loose), loose);
    EXPECT_EQ(loose.parentNode(), parent);
    EXPECT_TRUE(parent.parentNode().isNull());
    EXPECT_TRUE(parent.ownerDocument().isNull());
    EXPECT_TRUE(loose.ownerDocument().isNull());
}

TEST(Ownership, NodesMovedToAnotherDocumentLetTheFirstGo)
{
    VelDomDocument target;
    VelDomElement host = target.createElement("host");
    target.appendChild(host);
    VelDomElement moved;
    {
        VelDomDocument source;
        moved = source.createElement("moved");
        moved.appendChild(source.createTextNode("t"));
    }
    host.appendChild(moved);
    EXPECT_EQ(moved.ownerDocument(), target);
    EXPECT_EQ(moved.firstChild().ownerDocument(), target);
    target.removeChild(host);
    EXPECT_EQ(moved.ownerDocument(), target);
}

TEST(Ownership, ARemovedAttributeKeepsItsElement)
{
    VelDomDocument doc;
    VelDomAttr attr;
    {
        VelDomElement e = doc.createElement("e");
        e.setAttribute("k", "v");
        attr = e.attributeNode("k");
        e.removeAttribute("k");
    }
    VelDomElement owner = attr.ownerElement();
    ASSERT_FALSE(owner.isNull());
    EXPECT_EQ(owner.tagName(), "e");
    EXPECT_FALSE(owner.hasAttribute("k"));
    EXPECT_EQ(attr.ownerDocument(), doc);
    // Stored back into the same element: no cycle (the sanitizer run checks for the leak).
    owner.setAttributeNode(attr);
    EXPECT_EQ(owner.attribute("k"), "v");
    owner.clear(); // the stored attribute no longer keeps it: it goes with its handle
    EXPECT_TRUE(attr.ownerElement().isNull());
    EXPECT_EQ(attr.value(), "v");
}

TEST(Ownership, AttributesRemovedEveryWayKeepTheirElement)
{
    struct Case {
        const char *what;
        std::function<void(VelDomElement &, const VelDomAttr &)> remove;
    };
    const Case cases[] = {
        {"removeAttribute", [](VelDomElement &e, const VelDomAttr &) { e.removeAttribute("k"); }},
        {"removeAttributeNode", [](VelDomElement &e, const VelDomAttr &a) { e.removeAttributeNode(a); }},
        {"removeAttributeNS", [](VelDomElement &e, const VelDomAttr &) { e.removeAttributeNS("urn:n", "k"); }},
        {"the map's removeNamedItem",
         [](VelDomElement &e, const VelDomAttr &) { e.attributes().removeNamedItem("k"); }},
        {"the map's removeNamedItemNS",
         [](VelDomElement &e, const VelDomAttr &) { e.attributes().removeNamedItemNS("urn:n", "k"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelDomDocument doc;
        VelDomAttr newest, older;
        {
            VelDomElement e = doc.createElement("e");
            e.setAttributeNS("urn:n", "p:k", "old");
            older = e.attributeNodeNS("urn:n", "k");
            VelDomAttr second = doc.createAttributeNS("urn:n", "q:k");
            second.setValue("new");
            e.setAttributeNode(second); // both stay stored under k
            newest = second;
            c.remove(e, newest);
            EXPECT_FALSE(e.hasAttribute("k"));
        }
        for (const VelDomAttr &a : {newest, older}) {
            ASSERT_FALSE(a.ownerElement().isNull());
            EXPECT_EQ(a.ownerElement().tagName(), "e");
            EXPECT_EQ(a.ownerDocument(), doc);
        }
    }
}

TEST(Ownership, AttributesStillStoredLoseTheirDestroyedElement)
{
    VelDomDocument doc;
    VelDomAttr attr;
    VelDomNamedNodeMap map;
    {
        VelDomElement e = doc.createElement("e");
        e.setAttribute("k", "v");
        e.setAttribute("j", "w");
        attr = e.attributeNode("k");
        map = e.attributes();
    }
    EXPECT_TRUE(attr.ownerElement().isNull());
    EXPECT_TRUE(attr.parentNode().isNull());
    EXPECT_TRUE(attr.ownerDocument().isNull());
    EXPECT_EQ(attr.value(), "v");
    EXPECT_EQ(map.length(), 2);
    EXPECT_TRUE(map.namedItem("j").toAttr().ownerElement().isNull());
    EXPECT_EQ(map.namedItem("j").nodeValue(), "w");
    // Taking one out of the orphaned map is harmless.
    EXPECT_EQ(map.removeNamedItem("j").nodeValue(), "w");
    EXPECT_EQ(map.length(), 1);
}

TEST(Ownership, AnAttributeStoredInTwoElementsNamesTheLastOne)
{
    VelDomDocument doc;
    VelDomElement second = doc.createElement("second");
    VelDomAttr attr;
    {
        VelDomElement first = doc.createElement("first");
        first.setAttribute("k", "v");
        attr = first.attributeNode("k");
        second.setAttributeNode(attr);
        EXPECT_EQ(attr.ownerElement(), second);
    }
    EXPECT_EQ(attr.ownerElement(), second);
    second.removeAttribute("k");
    second = VelDomElement();
    EXPECT_EQ(attr.ownerElement().tagName(), "second");
}

TEST(Ownership, AFreeAttributeStoredThroughTheMapBelongsToItsElement)
{
    for (bool namespaced : {false, true}) {
        SCOPED_TRACE(namespaced ? "setNamedItemNS" : "setNamedItem");
        VelDomElement root;
        VelDomAttr attr;
        {
            VelDomDocument doc;
            root = doc.createElement("root");
            doc.appendChild(root);
            attr = namespaced ? doc.createAttributeNS("urn:n", "p:k") : doc.createAttribute("k");
            if (namespaced)
                root.attributes().setNamedItemNS(attr);
            else
                root.attributes().setNamedItem(attr);
            EXPECT_EQ(attr.ownerElement(), root);
            EXPECT_EQ(attr.ownerDocument(), doc);
        }
        // The document went with its handle (no cycle through the map).
        EXPECT_TRUE(root.ownerDocument().isNull());
        EXPECT_EQ(attr.ownerElement(), root);
    }
}

TEST(Ownership, ARemovedAttributeStoredUnderADescendantLetsItsElementGo)
{
    VelDomDocument doc;
    VelDomElement parent = doc.createElement("parent");
    VelDomElement child = doc.createElement("child");
    doc.appendChild(parent);
    parent.appendChild(child);
    parent.setAttribute("k", "v");
    VelDomAttr attr = parent.attributeNode("k");
    parent.removeAttribute("k");
    EXPECT_EQ(attr.ownerElement(), parent); // kept by the removed attribute
    child.attributes().setNamedItem(attr);
    EXPECT_EQ(attr.ownerElement(), child);
    EXPECT_EQ(child.attribute("k"), "v");
    // parent -> child -> map -> attribute must not lead back to parent: once every other
    // handle is gone the tree goes with its document, and the attribute has no element left.
    parent = VelDomElement();
    child = VelDomElement();
    doc = VelDomDocument();
    EXPECT_TRUE(attr.ownerElement().isNull());
    EXPECT_EQ(attr.value(), "v");
}

// An attribute map holds attributes only: any other kind is refused and keeps its place.
TEST(Ownership, AnAttributeMapRefusesOtherKinds)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement("root");
    doc.appendChild(root);
    VelDomElement holder = doc.createElement("holder");
    root.appendChild(holder);
    VelDomElement stray = doc.createElement("k");
    VelDomText text = doc.createTextNode("t");
    holder.appendChild(text);
    for (const VelDomNode &node : {VelDomNode(stray), VelDomNode(text), VelDomNode(doc.createComment("c"))}) {
        SCOPED_TRACE(node.nodeName().toStdString());
        EXPECT_TRUE(root.attributes().setNamedItem(node).isNull());
        EXPECT_TRUE(root.attributes().setNamedItemNS(node).isNull());
        EXPECT_EQ(root.attributes().length(), 0);
        EXPECT_EQ(node.ownerDocument(), doc);
    }
    EXPECT_EQ(text.parentNode(), holder);
    EXPECT_EQ(doc.toString(-1), "<root><holder>t</holder></root>");
}

// Storing a node in an element's map is refused where it would make a cycle (the element, its
// ancestors, its document) and accepted for attributes.
TEST(Ownership, MapsRefuseWhatWouldMakeACycle)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement("root");
    VelDomElement child = doc.createElement("child");
    VelDomElement sibling = doc.createElement("sibling");
    doc.appendChild(root);
    root.appendChild(child);
    root.appendChild(sibling);
    struct Case {
        const char *what;
        VelDomNode node;
        bool storable;
    };
    const Case cases[] = {
        {"the element itself", child, false},
        {"its parent", root, false},
        {"its document", doc, false},
        {"a sibling", sibling, false},
        {"a fresh attribute", doc.createAttribute("a"), true},
        {"another element's attribute",
         [&] {
             root.setAttribute("k", "v");
             return VelDomNode(root.attributeNode("k"));
         }(),
         true},
        {"null", VelDomNode(), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        VelDomNamedNodeMap map = child.attributes();
        const int before = map.length();
        map.setNamedItem(c.node);
        EXPECT_EQ(map.length(), before + (c.storable ? 1 : 0));
        EXPECT_EQ(child.parentNode(), root);
        EXPECT_EQ(root.parentNode(), doc);
    }
}

TEST(Ownership, AnAttributeInTwoMapsLetsGoOfTheElementItLeaves)
{
    VelDomDocument doc;
    VelDomElement first = doc.createElement("first");
    VelDomElement second = doc.createElement("second");
    first.setAttribute("k", "v");
    VelDomAttr attr = first.attributeNode("k");
    second.setAttributeNode(attr);
    EXPECT_EQ(attr.ownerElement(), second);
    // No API answer shows whether the attribute still holds second; the count does.
    const int secondRefs = refs(second);
    second.removeAttribute("k"); // still held by the first element's map
    EXPECT_TRUE(attr.ownerElement().isNull());
    EXPECT_EQ(refs(second), secondRefs);
    EXPECT_EQ(first.attribute("k"), "v");
    first.removeAttribute("k");
    EXPECT_TRUE(attr.ownerElement().isNull());

    // Added to a second map through the map handle, it keeps naming the first element.
    first.setAttributeNode(attr);
    second.attributes().setNamedItem(attr);
    EXPECT_EQ(attr.ownerElement(), first);
    second.removeAttribute("k");
    EXPECT_EQ(attr.ownerElement(), first);
    first.removeAttribute("k");
    EXPECT_EQ(attr.ownerElement(), first); // removed from every map: it keeps its element
}

namespace {

constexpr int Depth = 1000000;

int depthBelow(const VelDomNode &top, VelString *leafText)
{
    int levels = 0;
    VelDomNode n = top;
    while (n.isElement()) {
        ++levels;
        n = n.firstChild();
    }
    *leafText = n.nodeValue();
    return levels;
}

} // namespace

TEST(Ownership, MillionLevelChains)
{
    VelDomDocument doc;
    VelDomElement root = doc.createElement("level");
    doc.appendChild(root);
    // Built top-down through the handles.
    VelDomElement leaf = root;
    for (int i = 1; i < Depth; ++i)
        leaf = leaf.appendChild(doc.createElement("level")).toElement();
    leaf.setAttribute("depth", static_cast<long long>(Depth));
    leaf.appendChild(doc.createTextNode("x"));

    EXPECT_EQ(root.text(), "x");
    EXPECT_EQ(leaf.ownerDocument(), doc);
    EXPECT_TRUE(leaf.appendChild(root).isNull()); // the root is an ancestor
    EXPECT_TRUE(leaf.appendChild(doc).isNull());
    EXPECT_EQ(root.parentNode(), doc);

    // Deep clone, checked, then destroyed.
    {
        VelDomNode copy = root.cloneNode(true);
        VelString text;
        EXPECT_EQ(depthBelow(copy, &text), Depth);
        EXPECT_EQ(text, "x");
        EXPECT_EQ(copy.ownerDocument(), doc);
    }

    // Destroyed from the top while the innermost element is held.
    doc.removeChild(root);
    root = VelDomElement();
    EXPECT_TRUE(leaf.parentNode().isNull());
    EXPECT_EQ(leaf.ownerDocument(), doc);
    EXPECT_EQ(leaf.attribute("depth"), "1000000");
    EXPECT_EQ(children(leaf), "'x'");

    // Built bottom-up and destroyed with its document.
    VelDomElement top = leaf;
    for (int i = 1; i < Depth; ++i) {
        VelDomElement parent = doc.createElement("level");
        parent.appendChild(top);
        top = parent;
    }
    doc.appendChild(top);
    top = VelDomElement();
    doc = VelDomDocument();
    EXPECT_TRUE(leaf.parentNode().isNull());
    EXPECT_TRUE(leaf.ownerDocument().isNull());
    VelString text;
    EXPECT_EQ(depthBelow(leaf, &text), 1);
}

TEST(Ownership, ThreadsWithTheirOwnDocumentsAndSharedHandleCopies)
{
    VelDomDocument shared;
    VelDomElement common = shared.createElement("common");
    auto work = [&common](int seed) {
        for (int round = 0; round < 20; ++round) {
            VelDomDocument doc;
            VelDomElement root = doc.createElement("root");
            doc.appendChild(root);
            VelDomElement leaf = root;
            for (int i = 0; i < 200; ++i)
                leaf = leaf.appendChild(doc.createElement("e")).toElement();
            leaf.setAttribute("seed", seed);
            VelDomNode copy = root.cloneNode(true);
            EXPECT_EQ(leaf.ownerDocument(), doc);
            doc.removeChild(root);
            root = VelDomElement();
            EXPECT_EQ(leaf.ownerDocument(), doc);
            for (int i = 0; i < 500; ++i) {
                VelDomElement held = common; // counted from every thread at once
                EXPECT_FALSE(held.isNull());
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back(work, t);
    for (std::thread &t : threads)
        t.join();
    // A race that loses an update may neither leak nor crash in one run; the count shows it.
    EXPECT_EQ(refs(common), 1);
}

namespace {

// Enough records for many storage blocks, each element with attributes and text of its own.
std::string manyRecords(int elements, const std::string &tag)
{
    std::string text = "<root>";
    for (int i = 0; i < elements; ++i) {
        const std::string n = std::to_string(i);
        text += "<" + tag + " id='" + n + "' k='v" + n + "'>text " + n + "<!--c" + n + "--></" + tag + ">";
    }
    return text + "</root>";
}

// What a survivor of element i must still say about itself.
void expectElement(const VelDomElement &e, int i, const char *tag)
{
    const VelString n = VelString::number(i);
    EXPECT_EQ(e.tagName(), tag);
    EXPECT_EQ(e.attribute("id"), n);
    EXPECT_EQ(e.attributes().namedItem("k").nodeValue(), "v" + n);
    EXPECT_EQ(e.firstChild().nodeValue(), "text " + n);
    EXPECT_EQ(e.lastChild().nodeValue(), "c" + n);
}

} // namespace

// Scattered survivors of a parsed tree stay whole after the tree was replaced by another parse
// and every other handle is gone, while the same thread parses again and again (the freed
// storage is taken for new trees); they can still be changed and moved into another document.
TEST(Ownership, ParsedNodesOutliveTheirDocumentAndLaterParses)
{
    constexpr int elements = 6000;
    std::vector<VelDomElement> kept;
    std::vector<VelDomNode> keptText;
    std::vector<int> keptIndex;
    {
        VelDomDocument doc;
        ASSERT_TRUE(doc.setContent(manyRecords(elements, "a")));
        int i = 0;
        for (VelDomNode n = doc.documentElement().firstChild(); !n.isNull(); n = n.nextSibling(), ++i) {
            if (i % 997 == 3) {
                kept.push_back(n.toElement());
                keptIndex.push_back(i);
            } else if (i % 1009 == 5) {
                keptText.push_back(n.firstChild()); // only the text, not its element
            }
        }
        // Parsing again into the same document replaces the whole tree first.
        ASSERT_TRUE(doc.setContent(manyRecords(elements, "b")));
        EXPECT_EQ(doc.documentElement().lastChild().toElement().attribute("id"), VelString::number(elements - 1));
    }
    ASSERT_EQ(kept.size(), std::size_t(7));
    ASSERT_FALSE(keptText.empty());
    for (int round = 0; round < 3; ++round) {
        VelDomDocument other;
        ASSERT_TRUE(other.setContent(manyRecords(elements, "c")));
        for (std::size_t k = 0; k < kept.size(); ++k) {
            SCOPED_TRACE(keptIndex[k]);
            expectElement(kept[k], keptIndex[k], "a");
            EXPECT_TRUE(kept[k].parentNode().isNull());
            // Taken out of the tree by the second parse: free nodes, holding their document.
            EXPECT_EQ(kept[k].ownerDocument().documentElement().firstChild().nodeName(), "b");
        }
        for (const VelDomNode &t : keptText) {
            EXPECT_TRUE(t.nodeValue().startsWith("text "));
            EXPECT_TRUE(t.parentNode().isNull());
        }
    }
    // Survivors still change, and join another document's tree, which outlives them.
    VelDomDocument target;
    ASSERT_TRUE(target.setContent("<into/>"));
    for (VelDomElement &e : kept) {
        e.setAttribute("k", "changed");
        e.firstChild().setNodeValue("new text");
        VelDomNode imported = target.importNode(e, true);
        target.documentElement().appendChild(imported);
    }
    kept.clear();
    keptText.clear();
    int seen = 0;
    for (VelDomNode n = target.documentElement().firstChild(); !n.isNull(); n = n.nextSibling(), ++seen) {
        EXPECT_EQ(n.toElement().attribute("k"), "changed");
        EXPECT_EQ(n.firstChild().nodeValue(), "new text");
    }
    EXPECT_EQ(seen, 7);
}

// A tree that dies is given up from the top down to its leaves; whatever a handle holds at any
// depth survives whole, detached, with its own subtree, and names the document the dying tree
// belonged to while that one lives (a subtree dropped from a live document) or none (the
// document itself died).
TEST(Ownership, SurvivorsAtEveryDepthOfADyingTree)
{
    const char *xml = "<r><a><b><c>t1<k/></c><d x='1'>t2</d></b><e/></a><f><g><h>t3</h></g>tail</f></r>";
    for (const bool documentDies : {true, false}) {
        SCOPED_TRACE(documentDies ? "the document dies" : "a subtree of a live document dies");
        VelDomDocument keeper; // holds the document in the second case
        VelDomElement c, g;
        VelDomNode t2;
        VelDomAttr x;
        {
            VelDomDocument doc;
            ASSERT_TRUE(doc.setContent(VelString(xml)));
            VelDomElement r = doc.documentElement();
            VelDomElement d = r.firstChild().firstChild().lastChild().toElement();
            c = d.previousSibling().toElement();
            t2 = d.firstChild();
            x = d.attributeNode("x");
            g = r.lastChild().firstChild().toElement();
            if (!documentDies) {
                keeper = doc;
                r.removeChild(r.firstChild());
                r.removeChild(r.lastChild());
            }
        }
        const auto ownedAsExpected = [&](const VelDomNode &n) {
            return documentDies ? n.ownerDocument().isNull() : n.ownerDocument() == keeper;
        };
        EXPECT_TRUE(c.parentNode().isNull());
        EXPECT_TRUE(c.nextSibling().isNull());
        EXPECT_EQ(children(c), "'t1',k");
        EXPECT_TRUE(ownedAsExpected(c));
        EXPECT_TRUE(t2.parentNode().isNull());
        EXPECT_EQ(t2.nodeValue(), "t2");
        EXPECT_TRUE(ownedAsExpected(t2));
        EXPECT_TRUE(x.ownerElement().isNull());
        EXPECT_EQ(x.value(), "1");
        EXPECT_TRUE(g.parentNode().isNull());
        EXPECT_TRUE(g.nextSibling().isNull());
        EXPECT_EQ(children(g), "h");
        EXPECT_EQ(g.firstChild().firstChild().nodeValue(), "t3");
        EXPECT_TRUE(ownedAsExpected(g.firstChild()));
        if (!documentDies) {
            EXPECT_EQ(children(keeper.documentElement()), "");
        }
        // Survivors still take part in trees.
        c.appendChild(g);
        EXPECT_EQ(children(c), "'t1',k,g");
        EXPECT_EQ(g.parentNode(), c);
    }
}
