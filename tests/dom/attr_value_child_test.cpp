// An attribute's value is also its one text child: every way of reaching the child list sees
// that child, whichever way the attribute was made, and changes to the list start from it.
#include "tree_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using treetest::children;

namespace {

// One attribute named a with the value v, on an element of a document that stays alive.
struct Source {
    // Goes into the SCOPED_TRACE of the test, so a failure names the route that made the
    // attribute.
    const char *what;
    // Fills the caller's document and returns a handle to the attribute. The caller owns the
    // document, so the tree is still there when the checks run.
    std::function<VelDomAttr(VelDomDocument &)> make;
};

// Two routes parse and two build through the API. Whatever the route, the result must read as "v",
// which the test asserts before it runs a check.
const Source sources[] = {
    {"parsed",
     [](VelDomDocument &doc) {
         // EXPECT and not ASSERT: a fatal assertion returns without a value, which a lambda
         // returning VelDomAttr cannot do. A failed parse is caught by the null test in the loop
         // instead.
         EXPECT_TRUE(doc.setContent(VelByteArray("<e b='w' a='v'/>")));
         return doc.documentElement().attributeNode("a");
     }},
    {"parsed with namespaces",
     [](VelDomDocument &doc) {
         EXPECT_TRUE(doc.setContent(VelByteArray("<e xmlns:p='urn:p' p:b='w' a='v'/>"),
                                    VelDomDocument::ParseOption::ProcessNamespaces));
         return doc.documentElement().attributeNode("a");
     }},
    {"setAttribute",
     [](VelDomDocument &doc) {
         VelDomElement e = doc.createElement("e");
         doc.appendChild(e);
         e.setAttribute("a", "v");
         return e.attributeNode("a");
     }},
    {"setAttributeNS",
     [](VelDomDocument &doc) {
         VelDomElement e = doc.createElement("e");
         doc.appendChild(e);
         // The qualified name is p:a but the local name is a. The element clone check later finds
         // this attribute by attributeNode("a") as well, so a lookup by plain name has to match
         // the local name.
         e.setAttributeNS("urn:a", "p:a", "v");
         return e.attributeNodeNS("urn:a", "a");
     }},
};

struct Check {
    const char *what;
    // Both handles come by non-const reference because the last check overwrites them to drop the
    // document and the attribute.
    std::function<void(VelDomDocument &, VelDomAttr &)> run;
};

// A check may change or even destroy what it is given, since the test builds a new document for
// each pair of source and check.
const Check checks[] = {
    {"hasChildNodes", [](VelDomDocument &, VelDomAttr &a) { EXPECT_TRUE(a.hasChildNodes()); }},
    {"firstChild",
     [](VelDomDocument &, VelDomAttr &a) {
         VelDomNode t = a.firstChild();
         // A fatal failure leaves only this lambda; the loop then goes on to the next pair.
         ASSERT_TRUE(t.isText());
         EXPECT_EQ(t.nodeValue(), "v");
         EXPECT_EQ(t.parentNode(), a);
         EXPECT_EQ(a.lastChild(), t);
         EXPECT_EQ(a.firstChild(), t); // the same record every time
         EXPECT_TRUE(t.nextSibling().isNull());
     }},
    {"lastChild first",
     [](VelDomDocument &, VelDomAttr &a) {
         // Here lastChild() is the first read of the child list, so it must find the child without
         // firstChild() having run before it.
         VelDomNode t = a.lastChild();
         ASSERT_TRUE(t.isText());
         EXPECT_EQ(t.nodeValue(), "v");
         EXPECT_EQ(a.firstChild(), t);
     }},
    {"childNodes",
     [](VelDomDocument &, VelDomAttr &a) {
         VelDomNodeList list = a.childNodes();
         ASSERT_EQ(list.length(), 1);
         EXPECT_EQ(list.item(0).nodeValue(), "v");
         EXPECT_EQ(list.item(0), a.firstChild());
     }},
    {"namedItem", [](VelDomDocument &, VelDomAttr &a) { EXPECT_EQ(a.namedItem("#text").nodeValue(), "v"); }},
    {"deep clone",
     [](VelDomDocument &, VelDomAttr &a) {
         VelDomNode c = a.cloneNode(true);
         // children() writes a text child in single quotes and an element by its name, so 'v'
         // stands for one text node holding v.
         EXPECT_EQ(children(c), "'v'");
         // The clone has a text node of its own; sharing the record would give one node two
         // parents.
         EXPECT_NE(c.firstChild(), a.firstChild());
         EXPECT_EQ(c.firstChild().parentNode(), c);
     }},
    {"shallow clone",
     [](VelDomDocument &, VelDomAttr &a) {
         VelDomNode c = a.cloneNode(false);
         // A shallow clone takes the value along but not the child, so nodeValue() is "v" while
         // the child list is empty.
         EXPECT_EQ(c.nodeValue(), "v");
         EXPECT_FALSE(c.hasChildNodes());
         EXPECT_TRUE(c.firstChild().isNull());
         EXPECT_EQ(children(a), "'v'");
     }},
    {"clone of the element",
     [](VelDomDocument &, VelDomAttr &a) {
         // Even a shallow clone of an element copies its attributes, and the copied attribute must
         // show its text child too.
         VelDomElement copy = a.ownerElement().cloneNode(false).toElement();
         EXPECT_EQ(children(copy.attributeNode("a")), "'v'");
     }},
    {"import without deep",
     [](VelDomDocument &, VelDomAttr &a) {
         VelDomDocument other("o");
         // Unlike cloneNode(false), an import of an attribute with deep set to false still brings
         // the child.
         VelDomNode imported = other.importNode(a, false);
         EXPECT_EQ(children(imported), "'v'");
         EXPECT_EQ(imported.firstChild().ownerDocument(), other);
     }},
    {"setValue",
     [](VelDomDocument &, VelDomAttr &a) {
         a.setValue("x");
         EXPECT_EQ(children(a), "'x'");
         // The second call runs after the child holding x has been read, so it must replace that
         // child and not add a second one.
         a.setValue("y");
         EXPECT_EQ(children(a), "'y'");
         EXPECT_EQ(a.childNodes().length(), 1);
     }},
    {"setValue replaces a child that was seen",
     [](VelDomDocument &, VelDomAttr &a) {
         // This handle keeps the old child alive past setValue(), which shows that the child is
         // detached with its old data and not rewritten in place.
         VelDomNode seen = a.firstChild();
         a.setValue("x");
         EXPECT_EQ(children(a), "'x'");
         EXPECT_TRUE(seen.parentNode().isNull());
         EXPECT_EQ(seen.nodeValue(), "v");
     }},
    {"a child list read before setValue follows it",
     [](VelDomDocument &, VelDomAttr &a) {
         VelDomNodeList list = a.childNodes();
         ASSERT_EQ(list.length(), 1);
         a.setValue("x");
         ASSERT_EQ(list.length(), 1);
         EXPECT_EQ(list.item(0).nodeValue(), "x");
     }},
    // The value is the attribute's own text: children inserted beside it would never be saved.
    {"insertions are refused",
     [](VelDomDocument &doc, VelDomAttr &a) {
         VelDomText t = doc.createTextNode("t");
         EXPECT_TRUE(a.appendChild(t).isNull());
         EXPECT_TRUE(a.insertBefore(t, VelDomNode()).isNull());
         EXPECT_TRUE(a.insertAfter(t, VelDomNode()).isNull());
         // Replacement is refused even when the node to be replaced is the value child itself.
         EXPECT_TRUE(a.replaceChild(t, a.firstChild()).isNull());
         EXPECT_EQ(children(a), "'v'");
         // A refused insertion must leave t as it was: a free node that could still be inserted
         // elsewhere.
         EXPECT_TRUE(t.parentNode().isNull());
         EXPECT_TRUE(treetest::linksConsistent(a));
     }},
    {"removeChild of the value child",
     [](VelDomDocument &, VelDomAttr &a) {
         VelDomNode t = a.firstChild();
         EXPECT_EQ(a.removeChild(t), t);
         // Once removed, the child is not made again from the value, although the value is still
         // "v".
         EXPECT_FALSE(a.hasChildNodes());
         EXPECT_EQ(a.value(), "v"); // the value is held apart from the child
     }},
    {"the child's own data is apart from the value",
     [](VelDomDocument &, VelDomAttr &a) {
         a.firstChild().toText().setData("z");
         EXPECT_EQ(a.value(), "v");
         // The child list shows the edited text and value() the old one, so after this edit the
         // two differ until one is set again.
         EXPECT_EQ(children(a), "'z'");
     }},
    {"normalize keeps the one child",
     [](VelDomDocument &, VelDomAttr &a) {
         a.normalize();
         EXPECT_EQ(children(a), "'v'");
     }},
    {"the child outlives the document's handle",
     [](VelDomDocument &doc, VelDomAttr &a) {
         VelDomNode t = a.firstChild();
         // Both other handles are dropped, which leaves t as the only one; it alone has to keep
         // its record readable.
         doc = VelDomDocument();
         a = VelDomAttr();
         EXPECT_EQ(t.nodeValue(), "v");
     }},
};

} // namespace

// Runs 4 sources against 17 checks, 68 pairs in all.
TEST(AttrValueChild, EveryRouteSeesTheOneTextChild)
{
    for (const Source &source : sources) {
        for (const Check &check : checks) {
            SCOPED_TRACE(std::string(source.what) + ": " + check.what);
            // Declared inside the inner loop so that no check sees what an earlier one did to the
            // tree.
            VelDomDocument doc;
            VelDomAttr a = source.make(doc);
            ASSERT_FALSE(a.isNull());
            ASSERT_EQ(a.value(), "v");
            check.run(doc, a);
        }
    }
}

TEST(AttrValueChild, ParsedAttributesInTheMapKeepTheirOrderAndNames)
{
    VelDomDocument doc;
    ASSERT_TRUE(doc.setContent(VelByteArray("<e xmlns:p='urn:p' xmlns:q='urn:q' p:x='1' q:x='2' y='3' z='4'/>"),
                               VelDomDocument::ParseOption::ProcessNamespaces));
    VelDomElement e = doc.documentElement();
    VelDomNamedNodeMap map = e.attributes();
    // Two xmlns declarations and four ordinary attributes make 6, so declarations count as entries
    // of the map.
    EXPECT_EQ(map.length(), 6);
    // p:x and q:x share the local name: one group, the later first.
    EXPECT_EQ(e.attributeNodeNS("urn:p", "x").value(), "1");
    EXPECT_EQ(e.attributeNodeNS("urn:q", "x").value(), "2");
    EXPECT_EQ(e.attributeNodeNS("urn:q", "x").prefix(), "q");
    // A lookup by the bare local name takes the first of its group, which is the later q:x with
    // the value 2.
    EXPECT_EQ(map.namedItem("x").nodeValue(), "2");
    int xs = 0;
    for (int i = 0; i < map.length(); ++i) {
        if (map.item(i).localName() == "x") {
            // The first x met must be q:x with 2 and the second p:x with 1.
            EXPECT_EQ(map.item(i).nodeValue(), xs == 0 ? "2" : "1");
            ++xs;
        } else if (xs == 1) {
            // Reached when another name turns up after one x but before the second, for example in
            // the order q:x, y, p:x.
            ADD_FAILURE() << "the group of x is split";
        }
    }
    // Without this count the loop would also pass on a map in which no item has the local name x.
    EXPECT_EQ(xs, 2);
    EXPECT_TRUE(e.attributeNode("y").prefix().isNull());
    EXPECT_EQ(e.attributeNode("y").namespaceURI(), VelString());
    EXPECT_EQ(e.attribute("z"), "4");
}
