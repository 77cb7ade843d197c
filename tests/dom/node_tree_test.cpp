// Tree operations of node records: insertion, moves, fragments, removal, replacement, refusals,
// live lists following each change, normalising, cloning and clearing. Reference counts are
// left to the sanitizer runs: every test lets go of all its handles and trees, so a count kept
// too high leaks and one kept too low frees a node twice or early, and both are reported.
#include "tree_support.h"

#include <gtest/gtest.h>

#include <functional>

using treetest::children;
using treetest::linksConsistent;

namespace {

// Starting tree, built anew by the tests that use it: doc holds root, root holds a and b in that
// order, and x has an owner document but no parent. doc must stay the first member, because the
// initialisers of the others call doc.createElement() and members are initialised in declaration
// order.
struct Tree {
    VelDomDocument doc{"d"};
    VelDomElement root = doc.createElement("root");
    VelDomElement a = doc.createElement("a");
    VelDomElement b = doc.createElement("b");
    VelDomElement x = doc.createElement("x");
    Tree()
    {
        doc.appendChild(root);
        root.appendChild(a);
        root.appendChild(b);
    }
};

} // namespace

TEST(NodeTree, InsertionPlacesTheNewChild)
{
    // Each row names an insertion and the child order it must leave, starting from "a,b" with x
    // free.
    struct Case {
        const char *what;
        // Returns what the tree operation returned, so the loop can check the result as well as
        // the effect.
        std::function<VelDomNode(Tree &)> insert;
        const char *order;
    };
    // The two null-reference rows are the least obvious: a null reference means the front for
    // insertBefore ("x,a,b") but the end for insertAfter ("a,b,x"). An insertBefore that appended
    // on null would fail the first row.
    const Case cases[] = {
        {"insertBefore without reference: first", [](Tree &t) { return t.root.insertBefore(t.x, VelDomNode()); },
         "x,a,b"},
        {"insertBefore the first", [](Tree &t) { return t.root.insertBefore(t.x, t.a); }, "x,a,b"},
        {"insertBefore the last", [](Tree &t) { return t.root.insertBefore(t.x, t.b); }, "a,x,b"},
        {"insertAfter without reference: last", [](Tree &t) { return t.root.insertAfter(t.x, VelDomNode()); }, "a,b,x"},
        {"insertAfter the first", [](Tree &t) { return t.root.insertAfter(t.x, t.a); }, "a,x,b"},
        {"insertAfter the last", [](Tree &t) { return t.root.insertAfter(t.x, t.b); }, "a,b,x"},
        {"appendChild", [](Tree &t) { return t.root.appendChild(t.x); }, "a,b,x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        // The lists must exist before the insertion. Lists created afterwards would be read fresh
        // and could not show whether an older one notices the change.
        treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
        VelDomNode result = c.insert(t);
        // A successful insertion hands back the inserted node, not the reference node or the
        // parent.
        EXPECT_EQ(result, t.x);
        EXPECT_EQ(children(t.root), c.order);
        EXPECT_TRUE(linksConsistent(t.root));
        EXPECT_EQ(t.x.parentNode(), t.root);
        EXPECT_TRUE(lists.follow());
    }
}

TEST(NodeTree, InsertingAChildThatHasAParentMovesIt)
{
    Tree t;
    VelDomElement c = t.doc.createElement("c");
    t.root.appendChild(c);

    // Within the same parent: one copy in the list, which the live lists see.
    treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
    // Moves the last child to the front, a,b,c to c,a,b. A move that failed to unlink the old
    // place first would leave c listed twice or break the sibling links.
    EXPECT_EQ(t.root.insertBefore(c, t.a), c);
    EXPECT_EQ(children(t.root), "c,a,b");
    EXPECT_TRUE(linksConsistent(t.root));
    EXPECT_TRUE(lists.follow());

    // Directly behind itself: the neighbour is read after the removal.
    EXPECT_EQ(t.root.insertBefore(t.b, t.a), t.b);
    // From c,a,b, taking b out leaves c,a, and putting it before a gives c,b,a. The next call
    // moves c from first to last: b,a remains, and c after a gives b,a,c.
    EXPECT_EQ(children(t.root), "c,b,a");
    EXPECT_EQ(t.root.insertAfter(c, t.a), c);
    EXPECT_EQ(children(t.root), "b,a,c");
    EXPECT_TRUE(linksConsistent(t.root));

    // To another parent.
    t.x.appendChild(t.a);
    // x has no parent here, so a leaves the document's tree altogether. Both the old and the new
    // parent are checked, since a move has to mend the links on each side.
    EXPECT_EQ(children(t.root), "b,c");
    EXPECT_EQ(children(t.x), "a");
    EXPECT_EQ(t.a.parentNode(), t.x);
    EXPECT_TRUE(linksConsistent(t.root));
    EXPECT_TRUE(linksConsistent(t.x));
    EXPECT_TRUE(lists.follow());
}

TEST(NodeTree, RefusedOperationsChangeNothing)
{
    // Each operation here must return a null node and leave the tree as it was. The null result is
    // how a caller tells a refusal from a success.
    struct Case {
        const char *what;
        std::function<VelDomNode(Tree &)> op;
    };
    // In the rows called on t.a with t.b as reference or old child, b does have a parent, only not
    // the one asked. Checking merely that the reference has a parent would let these through.
    const Case cases[] = {
        {"insertBefore(x, x)", [](Tree &t) { return t.root.insertBefore(t.a, t.a); }},
        {"insertAfter(x, x)", [](Tree &t) { return t.root.insertAfter(t.a, t.a); }},
        {"insertBefore of a null child", [](Tree &t) { return t.root.insertBefore(VelDomNode(), t.a); }},
        {"appendChild of a null child", [](Tree &t) { return t.root.appendChild(VelDomNode()); }},
        {"insertBefore a reference that is not a child", [](Tree &t) { return t.root.insertBefore(t.x, t.root); }},
        {"insertAfter a reference that is not a child", [](Tree &t) { return t.a.insertAfter(t.x, t.b); }},
        {"replaceChild(x, x)", [](Tree &t) { return t.root.replaceChild(t.a, t.a); }},
        {"replaceChild of a node that is not a child", [](Tree &t) { return t.a.replaceChild(t.x, t.b); }},
        {"replaceChild with a null new child", [](Tree &t) { return t.root.replaceChild(VelDomNode(), t.a); }},
        {"replaceChild of a null old child", [](Tree &t) { return t.root.replaceChild(t.x, VelDomNode()); }},
        {"removeChild of a node that is not a child", [](Tree &t) { return t.a.removeChild(t.b); }},
        {"removeChild of null", [](Tree &t) { return t.root.removeChild(VelDomNode()); }},
        // Cycles: the node itself and its ancestors cannot become its children.
        {"appendChild of itself", [](Tree &t) { return t.root.appendChild(t.root); }},
        {"appendChild of the parent", [](Tree &t) { return t.a.appendChild(t.root); }},
        {"insertBefore of the document", [](Tree &t) { return t.a.insertBefore(t.doc, VelDomNode()); }},
        {"replaceChild by an ancestor",
         [](Tree &t) {
             // leaf is a real child of deep, so the old child is valid and only the new one, a,
             // which is deep's parent, can be the ground for refusal. Adding deep below a does not
             // disturb the later comparison, because children() lists direct children only and
             // root still shows "a,b".
             VelDomElement deep = t.doc.createElement("deep");
             t.a.appendChild(deep);
             VelDomElement leaf = t.doc.createElement("leaf");
             deep.appendChild(leaf);
             return deep.replaceChild(t.a, leaf);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
        // Taken before the operation runs, so the comparison below is against this tree's own
        // earlier state.
        const std::string shape = children(t.root);
        EXPECT_TRUE(c.op(t).isNull());
        EXPECT_EQ(children(t.root), shape);
        // Guards against a refusal that comes too late: appending root below a must not first
        // unhook root from the document.
        EXPECT_EQ(t.root.parentNode(), t.doc);
        EXPECT_TRUE(linksConsistent(t.root));
        EXPECT_TRUE(linksConsistent(t.doc));
        EXPECT_TRUE(lists.follow());
    }
}

TEST(NodeTree, CyclesThroughAttributesAndFragmentsAreRefused)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    e.setAttribute("k", "v");
    VelDomAttr attr = e.attributeNode("k");
    // Parent links, not child lists, decide what counts as an ancestor here. e does not list the
    // attribute among its children, yet putting e below it would close a loop.
    EXPECT_TRUE(attr.appendChild(e).isNull());                 // the attribute's parent is e
    EXPECT_TRUE(attr.firstChild().appendChild(attr).isNull()); // the value's parent is the attribute

    VelDomDocumentFragment frag = doc.createDocumentFragment();
    VelDomElement inside = doc.createElement("inside");
    frag.appendChild(inside);
    // Inserting a fragment normally moves its children, which here would put the element inside
    // itself. The refusal has to come before any child is moved, as the two checks at the end
    // confirm.
    EXPECT_TRUE(inside.appendChild(frag).isNull());
    EXPECT_TRUE(frag.appendChild(frag).isNull());
    EXPECT_EQ(children(frag), "inside");
    EXPECT_EQ(inside.parentNode(), frag);
}

TEST(NodeTree, FragmentsMoveTheirChildren)
{
    struct Case {
        const char *what;
        std::function<VelDomNode(Tree &, VelDomDocumentFragment &)> op;
        const char *order;
    };
    // In each row f1 and f2 end up next to each other in their fragment order, whether they go in
    // before or after the reference. Inserting them one by one after the same reference would give
    // f2,f1 instead.
    const Case cases[] = {
        {"insertBefore the first", [](Tree &t, VelDomDocumentFragment &f) { return t.root.insertBefore(f, t.a); },
         "f1,f2,a,b"},
        {"insertBefore the last", [](Tree &t, VelDomDocumentFragment &f) { return t.root.insertBefore(f, t.b); },
         "a,f1,f2,b"},
        {"insertBefore without reference",
         [](Tree &t, VelDomDocumentFragment &f) { return t.root.insertBefore(f, VelDomNode()); }, "f1,f2,a,b"},
        {"insertAfter the first", [](Tree &t, VelDomDocumentFragment &f) { return t.root.insertAfter(f, t.a); },
         "a,f1,f2,b"},
        {"insertAfter the last", [](Tree &t, VelDomDocumentFragment &f) { return t.root.insertAfter(f, t.b); },
         "a,b,f1,f2"},
        {"appendChild", [](Tree &t, VelDomDocumentFragment &f) { return t.root.appendChild(f); }, "a,b,f1,f2"},
        {"appendChild to an empty parent",
         [](Tree &t, VelDomDocumentFragment &f) {
             // Points the root handle at x so the shared checks below examine the parent that was
             // empty. Only the handle changes: the former root element stays in the document.
             t.root = t.x;
             return t.x.appendChild(f);
         },
         "f1,f2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Tree t;
        VelDomDocumentFragment frag = t.doc.createDocumentFragment();
        VelDomElement f1 = t.doc.createElement("f1");
        // This handle is kept so that the child's new parent can be checked once it has left the
        // fragment.
        frag.appendChild(f1);
        frag.appendChild(t.doc.createElement("f2"));
        treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
        // The call returns the fragment itself, although what entered the tree is its children.
        EXPECT_EQ(c.op(t, frag), frag);
        EXPECT_EQ(children(t.root), c.order);
        EXPECT_TRUE(linksConsistent(t.root));
        EXPECT_TRUE(lists.follow());
        EXPECT_FALSE(frag.hasChildNodes());
        EXPECT_TRUE(frag.parentNode().isNull());
        EXPECT_EQ(f1.parentNode(), t.root);
        // The emptied fragment stays usable.
        frag.appendChild(t.doc.createElement("again"));
        EXPECT_EQ(children(frag), "again");
    }
}

TEST(NodeTree, EmptyFragmentsChangeNothing)
{
    Tree t;
    VelDomDocumentFragment empty = t.doc.createDocumentFragment();
    treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
    // An empty fragment is accepted, not refused: the result is the fragment, where a refusal
    // would give null.
    EXPECT_EQ(t.root.insertBefore(empty, t.b), empty);
    EXPECT_EQ(t.root.appendChild(empty), empty);
    // Replacing by nothing does not remove: a stays where it is. The result is the fragment too,
    // not the old child, so a caller can't take a non-null result as proof that the old child was
    // detached.
    EXPECT_EQ(t.root.replaceChild(empty, t.a), empty);
    EXPECT_EQ(children(t.root), "a,b");
    EXPECT_EQ(t.a.parentNode(), t.root);
    EXPECT_TRUE(lists.follow());
}

TEST(NodeTree, ReplaceChildPutsTheNewChildInPlace)
{
    Tree t;
    VelDomElement c = t.doc.createElement("c");
    t.root.appendChild(c); // a,b,c
    treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
    // Returns the old child, unlike the insertions, which return the new one.
    VelDomNode old = t.root.replaceChild(t.x, t.b);
    EXPECT_EQ(old, t.b);
    EXPECT_EQ(children(t.root), "a,x,c");
    EXPECT_TRUE(linksConsistent(t.root));
    // The replaced node must lose its parent and both sibling links, or it would still lead into a
    // tree that no longer lists it. Its owner document stays, so it can be used again there.
    EXPECT_TRUE(t.b.parentNode().isNull());
    EXPECT_TRUE(t.b.previousSibling().isNull());
    EXPECT_TRUE(t.b.nextSibling().isNull());
    EXPECT_EQ(t.b.ownerDocument(), t.doc);
    EXPECT_TRUE(lists.follow());

    // A sibling of the replaced child moves into its place.
    ASSERT_TRUE(lists.follow());
    // In a,x,c the new child a sits in the same list as c. Taking a out gives x,c, and a then
    // takes c's place: x,a.
    EXPECT_EQ(t.root.replaceChild(t.a, c), c);
    EXPECT_EQ(children(t.root), "x,a");
    EXPECT_TRUE(linksConsistent(t.root));
    EXPECT_TRUE(lists.follow());

    // A fragment replaces by its children, in order.
    VelDomDocumentFragment frag = t.doc.createDocumentFragment();
    frag.appendChild(t.doc.createElement("f1"));
    frag.appendChild(t.doc.createElement("f2"));
    // Returns the replaced x, not the fragment, since this fragment has children to put in its
    // place: x,a becomes f1,f2,a.
    EXPECT_EQ(t.root.replaceChild(frag, t.x), t.x);
    EXPECT_EQ(children(t.root), "f1,f2,a");
    EXPECT_TRUE(linksConsistent(t.root));
    EXPECT_FALSE(frag.hasChildNodes());
    EXPECT_TRUE(t.x.parentNode().isNull());
}

TEST(NodeTree, ReplacingARecordOutsideTheChildListIsRefused)
{
    // An attribute names its element as parent without being in the child list: there is no
    // place to take over.
    Tree t;
    t.root.setAttribute("k", "v");
    VelDomAttr attr = t.root.attributeNode("k");
    treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
    // A test of the parent alone would accept this attribute as the old child, so membership in
    // the child list has to be checked as well.
    EXPECT_TRUE(t.root.replaceChild(t.x, attr).isNull());
    // An empty fragment would be returned if the old child were valid, as
    // EmptyFragmentsChangeNothing shows. Null here means the old child is checked before the empty
    // fragment is let through.
    EXPECT_TRUE(t.root.replaceChild(t.doc.createDocumentFragment(), attr).isNull());
    EXPECT_EQ(children(t.root), "a,b");
    // x must not be left half attached by the refused replacement.
    EXPECT_TRUE(t.x.parentNode().isNull());
    EXPECT_TRUE(lists.follow());
    EXPECT_TRUE(t.doc.replaceChild(t.x, t.doc.doctype()).isNull());
}

TEST(NodeTree, RemoveChildHandsTheChildOver)
{
    Tree t;
    treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
    // The removed node comes back as the result, still usable and still owned by the document, but
    // without a parent.
    VelDomNode removed = t.root.removeChild(t.a);
    EXPECT_EQ(removed, t.a);
    EXPECT_EQ(children(t.root), "b");
    EXPECT_TRUE(linksConsistent(t.root));
    EXPECT_TRUE(t.a.parentNode().isNull());
    // b is now the first child, so its link back to a must be cleared.
    EXPECT_TRUE(t.b.previousSibling().isNull());
    EXPECT_EQ(t.a.ownerDocument(), t.doc);
    EXPECT_TRUE(lists.follow());

    // An attribute names the element as parent but is not a child: null, and nothing moves.
    t.root.setAttribute("k", "v");
    // Checked between setting the attribute and the refused removal, so that a failure afterwards
    // points at the removal.
    ASSERT_TRUE(lists.follow());
    EXPECT_TRUE(t.root.removeChild(t.root.attributeNode("k")).isNull());
    EXPECT_TRUE(lists.follow());
    EXPECT_EQ(t.root.attribute("k"), "v");
    // The same for the document's own document type.
    ASSERT_TRUE(lists.follow());
    EXPECT_TRUE(t.doc.removeChild(t.doc.doctype()).isNull());
    EXPECT_TRUE(lists.follow());
}

TEST(NodeTree, NormalizeJoinsAdjacentTextOfDirectChildren)
{
    // p starts as text a, text b, element e, text c, CDATA d. The element splits this into two
    // runs, which become 'ab' and 'cd'.
    VelDomDocument doc;
    VelDomElement p = doc.createElement("p");
    VelDomText t1 = doc.createTextNode("a");
    VelDomText t2 = doc.createTextNode("b");
    VelDomElement e = doc.createElement("e");
    e.appendChild(doc.createTextNode("in1"));
    e.appendChild(doc.createTextNode("in2"));
    p.appendChild(t1);
    p.appendChild(t2);
    p.appendChild(e);
    p.appendChild(doc.createTextNode("c"));
    p.appendChild(doc.createCDATASection("d"));
    const treetest::LiveLists lists({p, e}, {"e"});
    p.normalize();
    EXPECT_TRUE(lists.follow());
    EXPECT_EQ(children(p), "'ab',e,'cd'");
    EXPECT_EQ(p.firstChild().nodeType(), VelDomNode::TEXT_NODE);
    // The second run starts with a text node, so the result is text even though a CDATA section
    // was merged into it.
    EXPECT_EQ(p.lastChild().nodeType(), VelDomNode::TEXT_NODE);
    EXPECT_EQ(children(e), "'in1','in2'"); // one level only
    EXPECT_TRUE(linksConsistent(p));
    // A merged node held by a handle survives, detached.
    EXPECT_EQ(t2.nodeValue(), "b");
    EXPECT_TRUE(t2.parentNode().isNull());

    // A run keeps the kind of its first record.
    VelDomElement q = doc.createElement("q");
    q.appendChild(doc.createCDATASection("x"));
    q.appendChild(doc.createTextNode("y"));
    q.appendChild(doc.createComment("c"));
    q.appendChild(doc.createTextNode("z"));
    q.normalize();
    // x and y join into one CDATA section because the run starts with one. The comment ends the
    // run, so z stays a node of its own.
    EXPECT_EQ(children(q), "'xy',#comment,'z'");
    EXPECT_EQ(q.firstChild().nodeType(), VelDomNode::CDATA_SECTION_NODE);
}

TEST(NodeTree, ClonesAreDetachedCopies)
{
    VelDomDocument doc;
    VelDomElement p = doc.createElement("p");
    doc.appendChild(p);
    // Gives the source a known position, so that the -1 values read from the clone show that the
    // position was not copied, rather than that it was never set.
    p.record()->setSourcePosition(3, 4);
    VelDomElement c1 = doc.createElement("c1");
    c1.appendChild(doc.createTextNode("t"));
    p.appendChild(c1);
    p.appendChild(doc.createComment("k"));

    VelDomNode shallow = p.cloneNode(false);
    EXPECT_EQ(shallow.nodeName(), "p");
    EXPECT_FALSE(shallow.hasChildNodes());
    EXPECT_TRUE(shallow.parentNode().isNull());
    // The clone has no parent to lead it to a document, yet it belongs to the same one as its
    // source.
    EXPECT_EQ(shallow.ownerDocument(), doc);
    EXPECT_EQ(shallow.lineNumber(), -1);
    EXPECT_EQ(shallow.columnNumber(), -1);

    VelDomNode deep = p.cloneNode(true);
    EXPECT_EQ(children(deep), "c1,#comment");
    EXPECT_EQ(children(deep.firstChild()), "'t'");
    // Node handles compare by identity, so this shows that the child was copied and not shared or
    // moved.
    EXPECT_NE(deep.firstChild(), c1);
    EXPECT_TRUE(linksConsistent(deep));
    EXPECT_TRUE(linksConsistent(deep.firstChild()));
    EXPECT_EQ(children(p), "c1,#comment"); // the source is untouched
}

TEST(NodeTree, ClearReleasesEveryChild)
{
    Tree t;
    // Calls clear() on the record directly. t.root keeps the record alive while the plain pointer
    // is in use, and the handles in t keep a and b alive after they are released.
    VelDomNodePrivate *root = t.root.record();
    treetest::LiveLists lists({t.doc, t.root, t.a, t.x}, {"a", "b", "c", "x", "f1", "f2"});
    root->clear();
    EXPECT_FALSE(t.root.hasChildNodes());
    EXPECT_TRUE(t.a.parentNode().isNull());
    // a and b were neighbours, so both directions between them must be cut; otherwise the released
    // nodes would still point at each other.
    EXPECT_TRUE(t.a.nextSibling().isNull());
    EXPECT_TRUE(t.b.previousSibling().isNull());
    EXPECT_EQ(t.a.ownerDocument(), t.doc);
    EXPECT_TRUE(lists.follow());
}

TEST(NodeTree, OwnerDocumentLookup)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    EXPECT_EQ(doc.ownerDocument(), doc);
    // e has no parent yet, so the document can't be found by walking upwards.
    EXPECT_EQ(e.ownerDocument(), doc); // free
    doc.appendChild(e);
    VelDomElement f = doc.createElement("f");
    e.appendChild(f);
    EXPECT_EQ(f.ownerDocument(), doc); // through the parents
    // Remembered lookups follow moves into another document.
    VelDomDocument other;
    VelDomElement host = other.createElement("host");
    other.appendChild(host);
    // Asked once more just before the move, so that a remembered answer is in place for the move
    // to make stale.
    EXPECT_EQ(f.ownerDocument(), doc);
    host.appendChild(e);
    // Only e was moved, and f came along below it. The remembered answer must therefore lapse for
    // the whole subtree, not just for the node that was inserted.
    EXPECT_EQ(f.ownerDocument(), other);
    EXPECT_EQ(e.ownerDocument(), other);
    // Created without any document, so there is no owner to report and the lookup gives null.
    VelDomDocumentType free = VelDomImplementation().createDocumentType("r", VelString(), VelString());
    EXPECT_TRUE(free.ownerDocument().isNull());
}

TEST(NodeTree, SplitQualifiedName)
{
    struct Case {
        const char *qualified;
        // Matters only for names without a colon: "x" gets an empty prefix with a namespace and a
        // null one without. Names with a colon split alike either way, as the two "p:x" rows show.
        bool hasNamespace;
        const char *prefix; // nullptr: a null string
        const char *local;
    };
    // The first colon decides: "a:b:c" gives prefix "a" and local name "b:c". A colon at either
    // end leaves an empty part, so ":x" has an empty prefix, not a null one, even without a
    // namespace.
    const Case cases[] = {
        {"p:x", true, "p", "x"},     {"p:x", false, "p", "x"}, {"x", true, "", "x"},
        {"x", false, nullptr, "x"},  {":x", false, "", "x"},   {"p:", true, "p", ""},
        {"a:b:c", true, "a", "b:c"}, {"", true, "", ""},       {"", false, nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qualified);
        const auto split = VelDomNodePrivate::splitQualifiedName(VelString(c.qualified), c.hasNamespace);
        // Nullness is compared on its own so that a null prefix and an empty one count as
        // different results. The text is compared only when the row has one, which keeps a null
        // pointer out of the comparison.
        EXPECT_EQ(split.prefix.isNull(), c.prefix == nullptr);
        if (c.prefix) {
            EXPECT_EQ(split.prefix, c.prefix);
        }
        EXPECT_EQ(split.localName, c.local);
    }
}
