// Elements and attributes: attribute operations, number forms, text(), cloning.
#include "tree_support.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>

using treetest::children;

namespace {

// Members are initialised in the order they are declared, and e is made by doc, so doc has to stay
// first. The constructor attaches e to the document, which makes it the document element.
struct Fixture {
    VelDomDocument doc{"d"};
    VelDomElement e = doc.createElement("e");
    Fixture() { doc.appendChild(e); }
};

} // namespace

TEST(ElementAttr, SetAttributeUpdatesInPlace)
{
    Fixture f;
    f.e.setAttribute("a", "1");
    VelDomAttr first = f.e.attributeNode("a");
    f.e.setAttribute("a", "2");
    EXPECT_EQ(f.e.attributes().length(), 1);
    // The second call must change the value of the attribute that is already there. Handles taken
    // earlier stay valid and see the new value.
    EXPECT_EQ(f.e.attributeNode("a"), first);
    EXPECT_EQ(first.value(), "2");
    // setAttribute() leaves the specified flag off; setValue() on the attribute turns it on, as
    // the Specified test shows.
    EXPECT_FALSE(first.specified());
    // The old text child is replaced, not joined by a second one: the list shows '2' alone.
    EXPECT_EQ(children(first), "'2'");
    EXPECT_EQ(first.ownerElement(), f.e);
    EXPECT_EQ(first.parentNode(), f.e);
    EXPECT_EQ(first.lineNumber(), -1);
    EXPECT_TRUE(first.localName().isNull());
    EXPECT_EQ(f.e.attribute("a"), "2");
    // The default is returned only when the attribute is missing. Without a default the answer for
    // a missing attribute is null, not an empty string.
    EXPECT_EQ(f.e.attribute("missing", "dflt"), "dflt");
    EXPECT_TRUE(f.e.attribute("missing").isNull());
    EXPECT_TRUE(f.e.hasAttribute("a"));
    EXPECT_FALSE(f.e.hasAttribute("A"));
    // Setting an empty string stores an empty value; it does not remove the attribute.
    f.e.setAttribute("a", "");
    EXPECT_EQ(first.value(), "");
}

TEST(ElementAttr, NumberForms)
{
    struct Case {
        const char *what;
        // Each row wraps its call in a function, so the type of its argument picks the overload:
        // -5LL, 42, 7u, 0.5f and 0.5 each arrive as a different type. Changing a suffix changes
        // what the row tests.
        std::function<void(VelDomElement &)> set;
        const char *expected;
    };
    // The rows pin the exact text. Rounded to 8 significant digits the float 0.1f is 0.10000000,
    // written without its trailing zeros as "0.1"; the double 0.1 at 17 digits shows its rounding
    // error and becomes "0.10000000000000001". The unsigned row uses the largest 64-bit value,
    // which would come out negative if it passed through a signed type.
    const Case cases[] = {
        {"signed", [](VelDomElement &e) { e.setAttribute("n", -5LL); }, "-5"},
        {"signed minimum", [](VelDomElement &e) { e.setAttribute("n", std::numeric_limits<long long>::min()); },
         "-9223372036854775808"},
        {"int", [](VelDomElement &e) { e.setAttribute("n", 42); }, "42"},
        {"unsigned above the signed range", [](VelDomElement &e) { e.setAttribute("n", 18446744073709551615ULL); },
         "18446744073709551615"},
        {"unsigned int", [](VelDomElement &e) { e.setAttribute("n", 7u); }, "7"},
        {"float one half", [](VelDomElement &e) { e.setAttribute("n", 0.5f); }, "0.5"},
        {"double one half", [](VelDomElement &e) { e.setAttribute("n", 0.5); }, "0.5"},
        {"float keeps 8 significant digits", [](VelDomElement &e) { e.setAttribute("n", 1.0f / 3.0f); }, "0.33333334"},
        {"float 0.1", [](VelDomElement &e) { e.setAttribute("n", 0.1f); }, "0.1"},
        {"double keeps 17 significant digits", [](VelDomElement &e) { e.setAttribute("n", 0.1); },
         "0.10000000000000001"},
        {"double third", [](VelDomElement &e) { e.setAttribute("n", 1.0 / 3.0); }, "0.33333333333333331"},
        {"double large", [](VelDomElement &e) { e.setAttribute("n", 1e300); }, "1.0000000000000001e+300"},
        {"NS signed", [](VelDomElement &e) { e.setAttributeNS("urn:x", "p:n", -5LL); }, "-5"},
        {"NS unsigned", [](VelDomElement &e) { e.setAttributeNS("urn:x", "p:n", 18446744073709551615ULL); },
         "18446744073709551615"},
        {"NS double", [](VelDomElement &e) { e.setAttributeNS("urn:x", "p:n", 0.1); }, "0.10000000000000001"},
        {"NS int", [](VelDomElement &e) { e.setAttributeNS("urn:x", "p:n", -3); }, "-3"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a new element, so a call that did nothing cannot pass on the value left by
        // the row before.
        Fixture f;
        c.set(f.e);
        // The NS rows set "p:n" but are read back as "n" as well, because attributes are stored
        // under their local name.
        EXPECT_EQ(f.e.attribute("n"), c.expected);
    }
    VelDomElement null;
    null.setAttribute("n", 1.5); // nothing happens
    EXPECT_TRUE(null.attribute("n").isNull());
}

TEST(ElementAttr, NamespaceAwareElementsKeepTheLocalNameAsTagName)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElementNS("urn:x", "p:e");
    // The tag name is the local part alone, and nodeName() puts the prefix back in front.
    // createElement() does not split at the colon, so "p:e" stays whole there.
    EXPECT_EQ(e.tagName(), "e");
    EXPECT_EQ(e.nodeName(), "p:e");
    EXPECT_EQ(doc.createElement("p:e").tagName(), "p:e");
    // The name starts with a digit and contains spaces, which XML does not allow in a name; it is
    // accepted as it stands. The prefix is kept apart and does not change.
    e.setTagName("1 not checked");
    EXPECT_EQ(e.tagName(), "1 not checked");
    EXPECT_EQ(e.prefix(), "p");
    EXPECT_TRUE(VelDomElement().tagName().isNull());
}

TEST(ElementAttr, NamespaceAwareUpdates)
{
    Fixture f;
    f.e.setAttributeNS("urn:n", "p:x", "1");
    // The match is made on namespace and local name, so q:x finds the attribute set as p:x. It
    // takes over the new prefix and value, and the length stays 1.
    f.e.setAttributeNS("urn:n", "q:x", "2");
    EXPECT_EQ(f.e.attributes().length(), 1);
    VelDomAttr x = f.e.attributeNodeNS("urn:n", "x");
    ASSERT_FALSE(x.isNull());
    EXPECT_EQ(x.prefix(), "q");
    EXPECT_EQ(x.value(), "2");
    EXPECT_EQ(f.e.attribute("x"), "2");
    // The prefixed name is no key: the attribute is stored as "x", so asking for "q:x" gives the
    // default.
    EXPECT_EQ(f.e.attribute("q:x", "dflt"), "dflt");
    EXPECT_EQ(f.e.attributeNS("urn:n", "x"), "2");
    EXPECT_EQ(f.e.attributeNS("urn:other", "x", "dflt"), "dflt");
    EXPECT_TRUE(f.e.hasAttributeNS("urn:n", "x"));
    EXPECT_FALSE(f.e.hasAttributeNS("urn:n", "q:x"));

    // An unprefixed name in the same namespace updates it and empties the prefix.
    f.e.setAttributeNS("urn:n", "x", "3");
    EXPECT_EQ(f.e.attributes().length(), 1);
    // The prefix becomes empty, not null. The two differ: an attribute created with neither
    // namespace nor prefix has a null prefix, as the next test shows.
    EXPECT_FALSE(x.prefix().isNull());
    EXPECT_EQ(x.prefix(), "");
    EXPECT_EQ(x.nodeName(), "x");
    EXPECT_EQ(x.value(), "3");
    EXPECT_FALSE(x.specified());

    // Found through the namespace-unaware look-ups only by the local name.
    EXPECT_TRUE(f.e.hasAttribute("x"));
    EXPECT_FALSE(f.e.hasAttribute("p:x"));
}

TEST(ElementAttr, NullNamespaceUnprefixedAttributesAreNeverUpdated)
{
    Fixture f;
    f.e.setAttributeNS(VelString(), "x", "1");
    // With neither a namespace nor a prefix the second call does not look for an existing
    // attribute. It adds another entry under the same name, so the length is 2 and the plain
    // look-up gives the later value, "2".
    f.e.setAttributeNS(VelString(), "x", "2");
    EXPECT_EQ(f.e.attributes().length(), 2);
    EXPECT_EQ(f.e.attribute("x"), "2");
    EXPECT_TRUE(f.e.attributeNode("x").prefix().isNull());
    // The namespace look-up with a null namespace finds neither of the two attributes; they can be
    // reached only by the plain name.
    EXPECT_TRUE(f.e.attributeNS(VelString(), "x").isNull());
    // A prefix without a namespace is refused: nothing could declare it.
    f.e.setAttributeNS(VelString(), "p:y", "1");
    f.e.setAttributeNS(VelString::empty(), "q:y", "2");
    // Still 2: neither refused call may leave an entry behind.
    EXPECT_EQ(f.e.attributes().length(), 2);
    EXPECT_FALSE(f.e.hasAttribute("y"));
}

TEST(ElementAttr, Removal)
{
    Fixture f;
    // Removing a name that is not there does nothing, even on an element that has no attributes
    // yet.
    f.e.removeAttribute("missing");
    f.e.setAttribute("a", "1");
    f.e.setAttribute("b", "2");
    // The handle keeps the attribute alive after it leaves the map, so its value can still be read
    // below.
    VelDomAttr a = f.e.attributeNode("a");
    f.e.removeAttribute("a");
    EXPECT_FALSE(f.e.hasAttribute("a"));
    EXPECT_EQ(f.e.attributes().length(), 1);
    EXPECT_EQ(a.value(), "1");
    EXPECT_EQ(a.ownerElement(), f.e); // still reports the element it left
    f.e.removeAttribute("b");         // nobody holds it: destroyed
    EXPECT_EQ(f.e.attributes().length(), 0);

    // removeAttributeNS removes every attribute stored under that local name.
    f.e.setAttributeNS("urn:a", "p:x", "1");
    f.e.setAttributeNS("urn:b", "q:x", "2");
    f.e.setAttribute("y", "3");
    EXPECT_EQ(f.e.attributes().length(), 3);
    // The namespace has to match at least one attribute stored under that local name. With
    // "urn:other" none does, and all three stay.
    f.e.removeAttributeNS("urn:other", "x");
    EXPECT_EQ(f.e.attributes().length(), 3);
    // p:x in urn:a is the match, but q:x in urn:b goes too because it shares the local name. The
    // length falls from 3 to 1.
    f.e.removeAttributeNS("urn:a", "x");
    EXPECT_EQ(f.e.attributes().length(), 1);
    EXPECT_TRUE(f.e.hasAttribute("y"));

    // removeAttributeNode removes by name, also when given another element's attribute.
    VelDomElement other = f.doc.createElement("other");
    other.setAttribute("y", "theirs");
    VelDomAttr mine = f.e.attributeNode("y");
    // The argument serves only as a name here. The attribute taken out and returned is this
    // element's own "y", and the other element keeps its attribute.
    VelDomAttr removed = f.e.removeAttributeNode(other.attributeNode("y"));
    EXPECT_EQ(removed, mine);
    EXPECT_FALSE(f.e.hasAttribute("y"));
    EXPECT_EQ(other.attribute("y"), "theirs");
    // Nothing is stored under that name any more, so the second removal gives null.
    EXPECT_TRUE(f.e.removeAttributeNode(mine).isNull());
    EXPECT_TRUE(f.e.removeAttributeNode(VelDomAttr()).isNull());
}

TEST(ElementAttr, SetAttributeNodeKeepsThePreviousAttribute)
{
    Fixture f;
    f.e.setAttribute("a", "old");
    VelDomAttr old = f.e.attributeNode("a");
    VelDomAttr fresh = f.doc.createAttribute("a");
    EXPECT_TRUE(fresh.ownerElement().isNull());
    fresh.setValue("new");
    EXPECT_TRUE(fresh.specified());
    const int before = f.e.attributes().length();
    // The previous attribute is returned although it stays in the map. The new one is added beside
    // it, so the length goes from 1 to 2, and the look-up by name now finds the new one.
    EXPECT_EQ(f.e.setAttributeNode(fresh), old);
    EXPECT_EQ(f.e.attributes().length(), before + 1);
    EXPECT_EQ(f.e.attribute("a"), "new");
    EXPECT_EQ(fresh.ownerElement(), f.e);
    EXPECT_EQ(fresh.parentNode(), f.e);
    EXPECT_EQ(old.ownerElement(), f.e);
    // Removing the name removes both; the most recent is handed back.
    EXPECT_EQ(f.e.removeAttributeNode(fresh), fresh);
    EXPECT_EQ(f.e.attributes().length(), 0);

    // A new name: no previous attribute.
    VelDomAttr b = f.doc.createAttribute("b");
    EXPECT_TRUE(f.e.setAttributeNode(b).isNull());
    EXPECT_EQ(f.e.attributeNode("b"), b);
    EXPECT_TRUE(f.e.setAttributeNode(VelDomAttr()).isNull());

    // Stored in a second element's map, it names the second element.
    VelDomElement g = f.doc.createElement("g");
    // The attribute is stored here without being taken out of the first element's map. Both maps
    // list it from now on, but it can name only one owner, the element that stored it last.
    g.setAttributeNode(b);
    EXPECT_EQ(b.ownerElement(), g);
    EXPECT_EQ(f.e.attributeNode("b"), b);
    EXPECT_EQ(g.attributeNode("b"), b);
}

// An attribute cannot become an ancestor of an element (it takes no children), so storing it in
// an element's map can never close a loop of parent links that every walk up to the document
// would then follow forever.
TEST(ElementAttr, AttributeCannotBecomeAnAncestorOfItsElement)
{
    for (const bool namespaceAware : {false, true}) {
        SCOPED_TRACE(namespaceAware ? "setAttributeNodeNS" : "setAttributeNode");
        VelDomDocument doc("d");
        VelDomAttr attr = doc.createAttributeNS("urn:n", "p:a");
        VelDomElement middle = doc.createElement("middle");
        VelDomElement e = doc.createElement("e");
        EXPECT_TRUE(attr.appendChild(middle).isNull());
        // The refused insertion must not have set the parent link halfway.
        EXPECT_TRUE(middle.parentNode().isNull());
        middle.appendChild(e);
        // Had the attribute become the parent of middle, this call would close the ring attr,
        // middle, e, attr. With the refusal above, e still reaches its document through middle.
        VelDomAttr previous = namespaceAware ? e.setAttributeNodeNS(attr) : e.setAttributeNode(attr);
        EXPECT_TRUE(previous.isNull());
        EXPECT_EQ(e.attributes().length(), 1);
        EXPECT_EQ(attr.ownerElement(), e);
        EXPECT_EQ(e.ownerDocument(), doc);
        EXPECT_EQ(e.parentNode(), middle);
    }
}

// An attribute is never inserted as a child (a list may only hold nodes that name its parent,
// and an attribute names its element): the insertions refuse it and setAttributeNode then
// stores it as usual.
TEST(ElementAttr, AnAttributeIsNeverInAChildList)
{
    for (const bool namespaceAware : {false, true}) {
        SCOPED_TRACE(namespaceAware ? "setAttributeNodeNS" : "setAttributeNode");
        Fixture f;
        VelDomElement p = f.doc.createElement("p");
        // The document element is f.e, so p is a child of the very element that stores the
        // attribute later on.
        f.doc.documentElement().appendChild(p);
        VelDomElement x = f.doc.createElement("x");
        p.appendChild(x);
        VelDomAttr a = f.doc.createAttributeNS("urn:n", "q:a");
        a.setValue("v");
        EXPECT_TRUE(p.appendChild(a).isNull()); // an attribute is nobody's child
        EXPECT_TRUE(p.insertBefore(a, x).isNull());
        EXPECT_TRUE(p.replaceChild(a, x).isNull());
        // Only the effect matters here; the returned previous attribute is dropped.
        namespaceAware ? f.e.setAttributeNodeNS(a) : f.e.setAttributeNode(a);
        EXPECT_EQ(a.ownerElement(), f.e);
        EXPECT_EQ(f.e.attributeNode("a"), a);
        // Each refused insertion has to leave the list of p as it was. The sibling links, the
        // search by tag name and the deep copy all walk that list, so each would show a node left
        // in it by mistake.
        EXPECT_EQ(children(p), "x");
        EXPECT_TRUE(treetest::linksConsistent(p));
        EXPECT_EQ(p.elementsByTagName("x").length(), 1);
        EXPECT_EQ(children(p.cloneNode(true)), "x");
    }
}

TEST(ElementAttr, SetAttributeNodeNS)
{
    Fixture f;
    f.e.setAttributeNS("urn:n", "p:x", "1");
    VelDomAttr old = f.e.attributeNodeNS("urn:n", "x");
    VelDomAttr prefixed = f.doc.createAttributeNS("urn:n", "q:x");
    // The new attribute has a prefix, so the namespace look-up runs and finds p:x as the previous
    // one. As with setAttributeNode(), both stay in the map and the length becomes 2.
    EXPECT_EQ(f.e.setAttributeNodeNS(prefixed), old);
    EXPECT_EQ(prefixed.ownerElement(), f.e);
    EXPECT_EQ(f.e.attributes().length(), 2);
    // Without a prefix nothing is looked up: no previous attribute, though the name is used.
    VelDomAttr unprefixed = f.doc.createAttributeNS(VelString(), "x");
    EXPECT_TRUE(f.e.setAttributeNodeNS(unprefixed).isNull());
    EXPECT_EQ(f.e.attributes().length(), 3);
    // The attribute stored last wins in the plain look-up, although three entries now share the
    // name "x".
    EXPECT_EQ(f.e.attributeNode("x"), unprefixed);
    EXPECT_EQ(unprefixed.ownerElement(), f.e);
}

// A map may hold other kinds, stored through its handle. Removed by name through
// removeAttributeNode, such a node is no attribute to hand back; nobody else holds it, so it
// is destroyed rather than kept forever.
TEST(ElementAttr, RemoveAttributeNodeDestroysARemovedNodeThatIsNoAttribute)
{
    Fixture f;
    VelDomElement stray = f.doc.createElement("x");
    // The text node serves as a witness. Its handle outlives the element, so its parent link can
    // show below whether the element was really destroyed.
    VelDomText text = f.doc.createTextNode("t");
    stray.appendChild(text);
    f.e.attributes().setNamedItem(stray);
    stray.clear(); // only the map holds it now
    // The attribute is created only to carry the name "x". The entry found under that name is an
    // element, so the answer is null although something was removed.
    EXPECT_TRUE(f.e.removeAttributeNode(f.doc.createAttribute("x")).isNull());
    EXPECT_EQ(f.e.attributes().length(), 0);
    EXPECT_TRUE(text.parentNode().isNull()); // its element is gone

    // Held by a handle as well, it survives the removal.
    VelDomElement held = f.doc.createElement("y");
    f.e.attributes().setNamedItem(held);
    EXPECT_TRUE(f.e.removeAttributeNode(f.doc.createAttribute("y")).isNull());
    EXPECT_EQ(held.tagName(), "y"); // and a count left too high leaks it, which the sanitizer run reports
}

TEST(ElementAttr, Specified)
{
    Fixture f;
    f.e.setAttribute("a", "1");
    f.e.setAttributeNS("urn:n", "p:b", "2");
    EXPECT_FALSE(f.e.attributeNode("a").specified());
    EXPECT_FALSE(f.e.attributeNode("b").specified());
    // An attribute that has just been created is not specified either; it takes a call of
    // setValue().
    EXPECT_FALSE(f.doc.createAttributeNS("urn:n", "c").specified());
    VelDomAttr a = f.e.attributeNode("a");
    a.setValue("3");
    EXPECT_TRUE(a.specified());
    EXPECT_EQ(f.e.attribute("a"), "3");
    // Copies keep the flag, whether the attribute is cloned by itself or along with its element.
    EXPECT_TRUE(a.cloneNode().toAttr().specified());
    EXPECT_TRUE(f.e.cloneNode(false).toElement().attributeNode("a").specified());
    EXPECT_FALSE(VelDomAttr().specified());
    EXPECT_TRUE(VelDomAttr().ownerElement().isNull());
    EXPECT_TRUE(VelDomAttr().name().isNull());
    EXPECT_TRUE(VelDomAttr().value().isNull());
}

TEST(ElementAttr, SetValueReplacesTheSingleTextChild)
{
    Fixture f;
    VelDomAttr a = f.doc.createAttribute("a");
    EXPECT_FALSE(a.hasChildNodes());
    a.setValue("one");
    // The second value replaces the text child of the first. The links are checked as well, since
    // an old child taken out carelessly could stay linked to the new one.
    a.setValue("two");
    EXPECT_EQ(a.childNodes().length(), 1);
    EXPECT_EQ(children(a), "'two'");
    EXPECT_EQ(a.nodeValue(), "two");
    EXPECT_TRUE(treetest::linksConsistent(a));
    // A handle on the old text child keeps it, detached.
    VelDomNode oldText = a.firstChild();
    a.setNodeValue("three");
    EXPECT_EQ(oldText.nodeValue(), "two");
    EXPECT_TRUE(oldText.parentNode().isNull());
    EXPECT_EQ(children(a), "'three'");
    // setNodeValue goes through the same replacement, without marking the attribute specified.
    VelDomAttr b = f.doc.createAttribute("b");
    b.setNodeValue("x");
    EXPECT_EQ(children(b), "'x'");
    EXPECT_EQ(b.value(), "x");
    EXPECT_FALSE(b.specified());
}

TEST(ElementAttr, Text)
{
    VelDomDocument doc;
    VelDomElement e = doc.createElement("e");
    // A live element without text answers with an empty string; only a null handle answers null,
    // as the last line of this test shows.
    EXPECT_FALSE(e.text().isNull());
    EXPECT_EQ(e.text(), "");
    e.appendChild(doc.createTextNode("a"));
    e.appendChild(doc.createComment("no"));
    e.appendChild(doc.createCDATASection("b"));
    VelDomElement inner = doc.createElement("inner");
    inner.appendChild(doc.createTextNode("c"));
    VelDomElement innermost = doc.createElement("innermost");
    innermost.appendChild(doc.createTextNode("d"));
    inner.appendChild(innermost);
    e.appendChild(inner);
    e.appendChild(doc.createProcessingInstruction("pi", "no"));
    VelDomEntityReference ref = doc.createEntityReference("r");
    ref.appendChild(doc.createTextNode("no"));
    e.appendChild(ref);
    e.appendChild(doc.createElement("empty"));
    e.appendChild(doc.createTextNode("e"));
    // The text is gathered in tree order: a, then b from the CDATA section, c and d from the
    // nested elements, and e at the end. The comment, the processing instruction and the text
    // below the entity reference, each holding "no", are left out.
    EXPECT_EQ(e.text(), "abcde");
    EXPECT_EQ(inner.text(), "cd");
    EXPECT_TRUE(VelDomElement().text().isNull());
}

TEST(ElementAttr, ClonesCopyEveryAttribute)
{
    Fixture f;
    f.e.setAttribute("a", "1");
    f.e.setAttributeNS("urn:n", "p:b", "2");
    f.e.appendChild(f.doc.createTextNode("t"));
    // A shallow copy leaves out the children but not the attributes, so the text node is missing
    // and the length is still 2.
    VelDomElement shallow = f.e.cloneNode(false).toElement();
    EXPECT_FALSE(shallow.hasChildNodes());
    EXPECT_EQ(shallow.attributes().length(), 2);
    VelDomAttr a = shallow.attributeNode("a");
    EXPECT_NE(a, f.e.attributeNode("a"));
    // Each copied attribute must name the copied element as its owner, not the source.
    EXPECT_EQ(a.ownerElement(), shallow);
    EXPECT_EQ(shallow.attributeNodeNS("urn:n", "b").ownerElement(), shallow);
    EXPECT_EQ(shallow.attributeNodeNS("urn:n", "b").prefix(), "p");
    // Changing the copy shows that the two elements share no attribute: the source still reads
    // "1".
    a.setValue("changed");
    EXPECT_EQ(f.e.attribute("a"), "1");
    EXPECT_EQ(shallow.ownerDocument(), f.doc);
    EXPECT_TRUE(shallow.parentNode().isNull());

    VelDomElement deep = f.e.cloneNode(true).toElement();
    EXPECT_EQ(children(deep), "'t'");
    EXPECT_EQ(deep.attribute("a"), "1");
}

TEST(ElementAttr, NullElementHandle)
{
    VelDomElement e;
    VelDomDocument doc;
    // The attribute is a real one, so in the calls below only the element handle is null.
    VelDomAttr attr = doc.createAttribute("a");
    // These calls have no result to check; the test passes them if they simply return.
    e.setAttribute("a", "1");
    e.setAttributeNS("urn:x", "a", "1");
    e.removeAttribute("a");
    e.removeAttributeNS("urn:x", "a");
    e.setTagName("t");
    // A null handle behaves like an element without the attribute and hands back the caller's
    // default.
    EXPECT_EQ(e.attribute("a", "d"), "d");
    EXPECT_EQ(e.attributeNS("urn:x", "a", "d"), "d");
    EXPECT_FALSE(e.hasAttribute("a"));
    EXPECT_FALSE(e.hasAttributeNS("urn:x", "a"));
    EXPECT_TRUE(e.attributeNode("a").isNull());
    EXPECT_TRUE(e.attributeNodeNS("urn:x", "a").isNull());
    EXPECT_TRUE(e.setAttributeNode(attr).isNull());
    EXPECT_TRUE(e.setAttributeNodeNS(attr).isNull());
    EXPECT_TRUE(e.removeAttributeNode(attr).isNull());
    // The refused calls must not have given the attribute an owner.
    EXPECT_TRUE(attr.ownerElement().isNull());
}
