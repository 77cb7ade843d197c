// Range-for over children, child elements, node lists and named node maps.
#include <veldom/veldom.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ranges>
#include <string>
#include <vector>

// Checked while compiling. A forward iterator must be default constructible, comparable, and able
// to walk the same items again from a copy; the tests below try the same rules at run time.
static_assert(std::forward_iterator<VelDomNode::ChildIterator>);
static_assert(std::forward_iterator<VelDomNode::ChildElementIterator>);
static_assert(std::forward_iterator<VelDomNodeList::const_iterator>);
static_assert(std::forward_iterator<VelDomNamedNodeMap::const_iterator>);
static_assert(std::ranges::forward_range<VelDomNode::ChildRange>);
static_assert(std::ranges::forward_range<VelDomNode::ChildElementRange>);
static_assert(std::ranges::forward_range<VelDomNodeList>);
static_assert(std::ranges::forward_range<VelDomNamedNodeMap>);
// A borrowed range's iterators may outlive the range object. Without this, std::ranges::find_if on
// a temporary childElements() would return std::ranges::dangling and not an iterator.
static_assert(std::ranges::borrowed_range<VelDomNode::ChildRange>);
static_assert(std::ranges::borrowed_range<VelDomNode::ChildElementRange>);
// The C++20 concepts do not look at this older tag, but std::distance and the vector constructor
// choose their method by it. With the forward tag a vector can measure the range before it copies.
static_assert(
    std::is_same_v<std::iterator_traits<VelDomNodeList::iterator>::iterator_category, std::forward_iterator_tag>);

namespace {

// Nine children: two texts, a comment, a processing instruction and five elements. Four of the
// elements have the local name a, one in urn:p, one in urn:q and two in no namespace, so matching
// by name and by namespace give different answers. Counts and name lists in the tests below depend
// on this text.
const char mixed[] = "<r xmlns:p='urn:p' xmlns:q='urn:q'>"
                     "t1<a/><!--c--><b x='1'/><p:a/><?pi d?><q:a/><a y='2'/>t2"
                     "</r>";

// Namespaces are processed unless the caller passes other options; an empty {} turns that off.
VelDomDocument parse(const char *text,
                     VelDomDocument::ParseOptions options = VelDomDocument::ParseOption::ProcessNamespaces)
{
    VelDomDocument doc;
    const auto outcome = doc.setContent(text, options);
    EXPECT_TRUE(outcome) << outcome.message;
    return doc;
}

std::string name(const VelDomNode &n)
{
    return n.nodeName().toStdString();
}

// Takes the range by const reference, so begin and end must work on a const range, and a temporary
// stays alive for the whole loop. An empty range gives an empty string.
template <typename Range> std::string namesOf(const Range &range)
{
    std::string out;
    for (const VelDomNode &n : range)
        out += (out.empty() ? "" : ",") + name(n);
    return out;
}

// The same walk by the handle calls the ranges stand for.
std::string siblingWalk(const VelDomNode &parent)
{
    std::string out;
    for (VelDomNode n = parent.firstChild(); !n.isNull(); n = n.nextSibling())
        out += (out.empty() ? "" : ",") + name(n);
    return out;
}

// The same tag and namespace go to the first call and to each step. Given only to the first, the
// walk would start right and then pass through elements that do not match.
std::string elementWalk(const VelDomNode &parent, const VelString &tag, const VelString &ns)
{
    std::string out;
    for (VelDomElement e = parent.firstChildElement(tag, ns); !e.isNull(); e = e.nextSiblingElement(tag, ns))
        out += (out.empty() ? "" : ",") + name(e);
    return out;
}

} // namespace

TEST(Ranges, ChildrenFollowChildOrderOverEveryKind)
{
    const VelDomDocument doc = parse(mixed);
    const VelDomElement root = doc.documentElement();
    EXPECT_EQ(namesOf(root.children()), siblingWalk(root));
    EXPECT_EQ(namesOf(root.children()), "#text,a,#comment,b,p:a,pi,q:a,a,#text");
    // The document's own children: the root only here.
    EXPECT_EQ(namesOf(doc.children()), "r");
    // Leaves and null handles give empty ranges.
    EXPECT_TRUE(root.firstChildElement("a").children().empty());
    EXPECT_EQ(namesOf(root.firstChildElement("a").children()), "");
    EXPECT_EQ(namesOf(VelDomNode().children()), "");
    EXPECT_TRUE(VelDomNode().children().empty());
    EXPECT_FALSE(root.children().empty());
}

TEST(Ranges, ChildElementsMatchAsTheSiblingElementCallsMatch)
{
    const VelDomDocument doc = parse(mixed);
    const VelDomElement root = doc.documentElement();
    // The tag p:a finds nothing because names are compared without their prefix, and no local name
    // contains a colon. The tag b with urn:p finds nothing because b has no namespace.
    struct Case {
        const char *tag;
        const char *ns;
        const char *expected;
    } cases[] = {
        {nullptr, nullptr, "a,b,p:a,q:a,a"},
        {"a", nullptr, "a,p:a,q:a,a"}, // in a namespace-aware tree a tag name matches local names
        {"p:a", nullptr, ""},
        {"a", "urn:p", "p:a"}, // a namespace selects by local name
        {"a", "urn:q", "q:a"},
        {"b", "urn:p", ""},
        {"zz", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.tag ? c.tag : "<all>") + " in " + (c.ns ? c.ns : "<none>"));
        // A null pointer in the table becomes a null string, which sets no condition: with both
        // null, all five elements match.
        const VelString tag(c.tag), ns(c.ns);
        EXPECT_EQ(namesOf(root.childElements(tag, ns)), c.expected);
        EXPECT_EQ(namesOf(root.childElements(tag, ns)), elementWalk(root, tag, ns));
        EXPECT_EQ(root.childElements(tag, ns).empty(), std::string(c.expected).empty());
    }
    EXPECT_EQ(namesOf(VelDomElement().childElements()), "");

    // The elements are usable as elements, and a copy may be changed.
    std::string attrs;
    // Four elements match. The first three have no y and add the default, a dash each, and the
    // last adds 2, which gives ---2. The copies are handles to the same nodes, so the attribute
    // set here is found again through the root.
    for (VelDomElement e : root.childElements("a")) {
        attrs += e.attribute("y", "-").toStdString();
        e.setAttribute("seen", 1);
    }
    EXPECT_EQ(attrs, "---2");
    EXPECT_EQ(root.lastChildElement("a").attribute("seen"), "1");
}

TEST(Ranges, NodeListsAndNamedNodeMapsIterateTheirItems)
{
    VelDomDocument doc = parse(mixed);
    const VelDomElement root = doc.documentElement();

    const VelDomNodeList kids = root.childNodes();
    std::vector<VelDomNode> seen(kids.begin(), kids.end());
    ASSERT_EQ(int(seen.size()), kids.length());
    // Compares handles and not names, since the two plain a elements would look alike by name.
    for (int i = 0; i < kids.length(); ++i)
        EXPECT_EQ(seen[std::size_t(i)], kids.item(i)) << i;

    EXPECT_EQ(namesOf(doc.elementsByTagName("b")), "b");
    EXPECT_EQ(namesOf(doc.elementsByTagNameNS("urn:q", "a")), "q:a");
    EXPECT_EQ(namesOf(VelDomNodeList()), "");

    const VelDomElement b = root.firstChildElement("b");
    // b is const, but toElement() returns a new handle to the same node, so the added attribute
    // appears in the map read below.
    b.toElement().setAttribute("z", "3");
    std::vector<std::string> pairs;
    for (VelDomNode attr : b.attributes())
        pairs.push_back(name(attr) + "=" + attr.nodeValue().toStdString());
    // Sorted first, so the test does not depend on the order in which the map yields its
    // attributes.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ(pairs, (std::vector<std::string>{"x=1", "z=3"}));
    EXPECT_EQ(namesOf(VelDomNamedNodeMap()), "");
    EXPECT_EQ(namesOf(root.firstChildElement("a").attributes()), "");

    // The document type's entity and notation maps iterate the same way.
    const VelDomDocument withDtd = parse(
        "<!DOCTYPE r [<!NOTATION n SYSTEM 'n'><!ENTITY e1 SYSTEM 'a' NDATA n><!ENTITY e2 SYSTEM 'b' NDATA n>]><r/>",
        {});
    std::vector<std::string> entities;
    for (VelDomNode e : withDtd.doctype().entities())
        entities.push_back(name(e));
    std::sort(entities.begin(), entities.end());
    EXPECT_EQ(entities, (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(namesOf(withDtd.doctype().notations()), "n");
}

TEST(Ranges, IteratorsAreMultiPassAndWorkWithAlgorithms)
{
    const VelDomDocument doc = parse(mixed);
    const VelDomElement root = doc.documentElement();

    // Works on any of the ranges. It calls begin() several times, so measuring the distance must
    // not use the range up. The failed ASSERT would leave only this lambda.
    auto check = [](const auto &range, std::ptrdiff_t expectedSize) {
        auto first = range.begin();
        auto copy = first;
        EXPECT_EQ(std::distance(range.begin(), range.end()), expectedSize);
        ASSERT_NE(first, range.end());
        EXPECT_FALSE(first->isNull());
        ++first;
        EXPECT_NE(first, copy);
        // The postfix step returns the old position, still equal to begin(), while copy moves on
        // to where first already is.
        auto old = copy++;
        EXPECT_EQ(copy, first); // two passes step alike
        EXPECT_EQ(old, range.begin());
        EXPECT_EQ(*copy, *first);
        EXPECT_EQ(decltype(range.begin())(), range.end()); // a value-initialized iterator is the end
    };
    // The sizes come from the mixed text: nine children, of which five are elements, and the one
    // attribute x on b.
    check(root.children(), 9);
    check(root.childElements(), 5);
    check(root.childNodes(), 9);
    check(root.firstChildElement("b").attributes(), 1);

    // The range searched is a temporary that is gone after this statement. The iterator found
    // stays usable and can be compared with the end of a second range over the same parent.
    const auto found =
        std::ranges::find_if(root.childElements(), [](const VelDomElement &e) { return e.namespaceURI() == "urn:q"; });
    ASSERT_NE(found, root.childElements().end());
    EXPECT_EQ(found->nodeName(), "q:a");
    EXPECT_EQ(std::ranges::count_if(root.children(), [](const VelDomNode &n) { return n.isText(); }), 2);
}

// The walk follows the links as they are at each step.
TEST(Ranges, ChangesDuringAWalkSteerItAsDocumented)
{
    {
        VelDomDocument doc = parse("<r><a/><b/></r>");
        VelDomElement root = doc.documentElement();
        std::string visited;
        // The next sibling is looked up when the loop steps, not when it starts. The child c is
        // added while a is current, so the walk goes a, b, c.
        for (VelDomNode child : root.children()) {
            visited += name(child);
            if (name(child) == "a")
                root.appendChild(doc.createElement("c")); // appended: visited
        }
        EXPECT_EQ(visited, "abc");
    }
    {
        VelDomDocument doc = parse("<r><a/><b/><c/></r>");
        VelDomElement root = doc.documentElement();
        std::string visited;
        // Once removed, a has no next sibling, so b and c are never reached. To empty a node, take
        // the next sibling before removing the current one.
        for (VelDomNode child : root.children()) {
            visited += name(child);
            root.removeChild(child); // the current node leaves: the walk ends with it
        }
        EXPECT_EQ(visited, "a");
        EXPECT_EQ(siblingWalk(root), "b,c");
    }
    {
        // Moving the current element elsewhere continues among its new siblings.
        VelDomDocument doc = parse("<r><x><a/><b/></x><y><p/><q/></y></r>");
        VelDomElement x = doc.documentElement().firstChildElement("x");
        VelDomElement y = doc.documentElement().firstChildElement("y");
        std::string visited;
        // Moving a to the front of y makes y hold a, p, q. The step from a then leads to p and q,
        // and b in x is never visited.
        for (VelDomElement e : x.childElements()) {
            visited += name(e);
            if (name(e) == "a")
                y.insertBefore(e, y.firstChild());
        }
        EXPECT_EQ(visited, "apq");
        EXPECT_EQ(siblingWalk(x), "b");
    }
    {
        // A live list steps by index: removing the current item skips the next one.
        VelDomDocument doc = parse("<r><a/><b/><c/><d/></r>");
        VelDomElement root = doc.documentElement();
        std::string visited;
        // Position 0 is a. Once it is removed the list is b, c, d, and position 1 is c. With c
        // gone, two items remain, so position 2 is past the end.
        for (VelDomNode child : root.childNodes()) {
            visited += name(child);
            root.removeChild(child);
        }
        EXPECT_EQ(visited, "ac");
        EXPECT_EQ(siblingWalk(root), "b,d");
    }
    {
        // The range keeps its parent alive after every other handle is gone.
        VelDomNode::ChildRange range;
        {
            VelDomDocument doc = parse("<r><a/><b/></r>");
            // The document and root handles end with the inner block. Only the range is left to
            // hold the tree when it is walked afterwards.
            range = doc.documentElement().children();
        }
        EXPECT_EQ(namesOf(range), "a,b");
    }
}
