// Axes, node tests, predicates and positions.
#include "xpath_support.h"

using namespace xpathtest;

namespace {

// Expression strings are evaluated against small parsed trees, and the selected nodes come back as
// a line of labels that is compared with the expected text. An element is labelled by its id, an
// attribute by @ and its name, a text node by its quoted text, and the document by "/". The
// expected positions and counts below depend on this tree's exact shape: b4 is nested in b3, a1
// starts with the text t1, and c1 is the only element without children. A node added here shifts
// results in several tables.
const char kTree[] = "<r id='r'>"
                     "<a id='a1' n='1'>t1<b id='b1'>x</b><b id='b2'>y</b><c id='c1'/></a>"
                     "<a id='a2' n='2'><b id='b3'><b id='b4'>z</b></b><!--note--><?pi data?></a>"
                     "</r>";

// GoogleTest builds a new fixture object for each TEST_F, so each test parses its own copy of the
// tree and cannot see what another did to it.
class Axes : public ::testing::Test {
protected:
    VelDomDocument doc = parse(kTree);
};

TEST_F(Axes, EveryAxisInDocumentOrder)
{
    // Results are listed in document order even for reverse axes, so the ancestors of b3 read "r
    // a2" and not "a2 r". The preceding axis leaves out ancestors: from b4 neither r, a2 nor b3
    // appears. An attribute comes after its element and before that element's children, which is
    // why following::b from the n of a1 includes b1 and b2, children of a1 itself.
    const Case cases[] = {
        {"/r/a/*", "b1 b2 c1 b3"},
        {"//*[@id='b3']/child::node()", "b4"},
        {"//*[@id='b3']/ancestor::*", "r a2"},
        {"//*[@id='b3']/ancestor::node()", "/ r a2"},
        {"//*[@id='b3']/ancestor-or-self::*", "r a2 b3"},
        {"//*[@id='a2']/descendant::node()", "b3 b4 'z' comment pi"},
        {"//*[@id='a2']/descendant-or-self::*", "a2 b3 b4"},
        {"//*[@id='b2']/following::*", "c1 a2 b3 b4"},
        {"//*[@id='b2']/following::node()", "c1 a2 b3 b4 'z' comment pi"},
        {"//*[@id='b1']/following-sibling::*", "b2 c1"},
        {"//*[@id='b3']/preceding::*", "a1 b1 b2 c1"},
        {"//*[@id='b4']/preceding::node()", "a1 't1' b1 'x' b2 'y' c1"},
        {"//*[@id='c1']/preceding-sibling::node()", "'t1' b1 b2"},
        {"//b/..", "a1 a2 b3"},
        {"//b/parent::a", "a1 a2"},
        {"//*[self::c]", "c1"},
        {"//*[@id='a1']/@*", "@id @n"},
        {"//*[@id='a1']/attribute::n", "@n"},
        {"//*[@id='a1']/@n/..", "a1"},
        {"//*[@id='a1']/@n/following::b", "b1 b2 b3 b4"},
        {"//*[@id='a2']/@n/preceding::c", "c1"},
        {"//*[@id='a1']/@n/ancestor::*", "r a1"},
        {"//*[@id='a1']/namespace::*", ""},
        {"/", "/"},
        {"/..", ""},
        {"/r/.", "r"},
        {"//b//b", "b4"},
        {"//a//b", "b1 b2 b3 b4"},
        {"/descendant::b/descendant-or-self::b", "b1 b2 b3 b4"},
    };
    // EXPECT_EQ does not stop the loop, so one run reports each failing row, and the streamed
    // expression tells which row it was.
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

TEST_F(Axes, NodeTests)
{
    // An attribute's label does not name its owner: the "@n" for //@*[. = '2'] is the one on a2,
    // while the "@n" in the last row belongs to a1. The literal in processing-instruction('pi') is
    // matched against the target, not the data. Names are case-sensitive, so //C finds nothing.
    const Case cases[] = {
        {"//*[@id='a2']/node()", "b3 comment pi"},
        {"//*[@id='a2']/comment()", "comment"},
        {"//*[@id='a2']/processing-instruction()", "pi"},
        {"//*[@id='a2']/processing-instruction('pi')", "pi"},
        {"//*[@id='a2']/processing-instruction('other')", ""},
        {"//text()", "'t1' 'x' 'y' 'z'"},
        {"/r/a[1]/text()", "'t1'"},
        {"//*", "r a1 b1 b2 c1 a2 b3 b4"},
        {"//@*[. = '2']", "@n"},
        {"//c", "c1"},
        {"//C", ""},
        {"//comment", ""}, // a name test, not a node type test
        {"/r/a[1]/@*[name() = 'n']", "@n"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

TEST_F(Axes, PredicatesAndPositions)
{
    // //b[1] means the first b of each parent, hence b1, b3 and b4, while (//b)[1] numbers the
    // whole set and gives b1 alone. On a reverse axis [1] is the nearest node. Each predicate
    // renumbers what the one before it kept: (//b)[position() >= 2] leaves b2 b3 b4, whose second
    // is b3. A number is compared with the position, so 0 and 1.5 match nothing; other values are
    // converted to a boolean, so true() keeps all and '' none.
    const Case cases[] = {
        {"//b[1]", "b1 b3 b4"},
        {"(//b)[1]", "b1"},
        {"(//b)[last()]", "b4"},
        {"(//b | //c)[3]", "c1"},
        {"//*[@id='b3']/ancestor::*[1]", "a2"},
        {"//*[@id='b3']/preceding::*[1]", "c1"},
        {"//*[@id='b3']/preceding::*[last()]", "a1"},
        {"//*[@id='b4']/ancestor-or-self::*[last()]", "r"},
        {"//*[@id='c1']/preceding-sibling::*[1]", "b2"},
        {"//b[position() > 1]", "b2"},
        {"//a/*[last() - 1]", "b2"},
        {"//b[2][@id = 'b2']", "b2"},
        {"//b[@id = 'b2'][1]", "b2"},
        {"//b[@id = 'b2'][2]", ""},
        {"/r/a[2]/b/b", "b4"},
        {"//a[b[@id = 'b2']]", "a1"},
        {"//a[@n > 1]", "a2"},
        {"//a[@n][2]", "a2"},
        {"//a[0]", ""},
        {"//a[1.5]", ""},
        {"//a[true()]", "a1 a2"},
        {"//a['']", ""},
        {"//a[position() = last()]", "a2"},
        {"//b[position() mod 2 = 0]", "b2"},
        {"(//b)[position() >= 2][2]", "b3"},
        {"//b[last()]", "b2 b3 b4"},
        {"//a/b[last()]", "b2 b3"},
        {"(/r/a/b)[2]/following-sibling::*[1]", "c1"},
        {"//*[count(*) = 2]", "r"},
        {"(//a)[2]/descendant::*[2]", "b4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

TEST_F(Axes, ShortcutFormsAgreeWithTheGeneralEvaluation)
{
    // Each pair selects the same nodes; the parenthesised or rewritten form takes the general
    // path through the evaluator, the first the direct one.
    const std::pair<const char *, const char *> pairs[] = {
        {"//*[@id = 'b2']", "//*[(@id) = 'b2']"},
        {"//*['b2' = @id]", "//*[(@id) = 'b2']"},
        {"//*[@id != 'b2']", "//*[(@id) != 'b2']"},
        {"//*[@missing != 'x']", "//*[(@missing) != 'x']"},
        {"//*[b = 'y']", "//*[(b) = 'y']"},
        {"//*[b != 'y']", "//*[(b) != 'y']"},
        {"//*[contains(b, 'y')]", "//*[contains((b), 'y')]"},
        {"//*[contains(@missing, '')]", "//*[contains((@missing), '')]"},
        {"//*[starts-with(., 't1')]", "//*[starts-with(string(.), 't1')]"},
        {"//*[contains(., 'z')]", "//*[contains(string(.), 'z')]"},
        {"//@*[contains(., '1')]", "//@*[contains(string(.), '1')]"},
        {"//*[@id = 'b2' or @id = 'b3']", "//*[(@id) = 'b2' or (@id) = 'b3']"},
        {"//a/*[2]", "//a/*[position() = 2]"},
        {"//a/*[5]", "//a/*[position() = 5]"},
        {"//a/node()[1]", "//a/node()[position() = 1]"},
        {"//a/node()[last()]", "//a/node()[position() = last()]"},
        {"//*/descendant::*[2]", "//*/descendant::*[position() = 2]"},
        {"/r/a/b[last()][1]", "/r/a/b[position() = last()][position() = 1]"},
        {"//a/b[2]/@id", "//a/b[position() = 2]/@id"},
        // [k] counts along the axis, nearest first on the reverse ones, from any context.
        {"//*/ancestor::*[2]", "//*/ancestor::*[position() = 2]"},
        {"//*/ancestor-or-self::*[2]", "//*/ancestor-or-self::*[position() = 2]"},
        {"//*/preceding::node()[3]", "//*/preceding::node()[position() = 3]"},
        {"//*/following::node()[2]", "//*/following::node()[position() = 2]"},
        {"//*/preceding-sibling::node()[2]", "//*/preceding-sibling::node()[position() = 2]"},
        {"//*/following-sibling::*[1]", "//*/following-sibling::*[position() = 1]"},
        {"//*/parent::*[1]", "//*/parent::*[position() = 1]"},
        {"//*/self::b[1]", "//*/self::b[position() = 1]"},
        {"//*/descendant-or-self::node()[3]", "//*/descendant-or-self::node()[position() = 3]"},
        {"//*/@*[2]", "//*/@*[position() = 2]"},
        {"//@*/ancestor::*[2]", "//@*/ancestor::*[position() = 2]"},
        {"//@*/following::node()[1]", "//@*/following::node()[position() = 1]"},
        {"//@*/preceding::*[2]", "//@*/preceding::*[position() = 2]"},
        {"//@n/self::node()[1]", "//@n/self::node()[position() = 1]"},
        {"//@n/child::node()[1]", "//@n/child::node()[position() = 1]"},
        {"//*/ancestor::*[1.5]", "//*/ancestor::*[position() = 1.5]"},
        {"//*/preceding::*[0]", "//*/preceding::*[position() = 0]"},
        {"//*/preceding-sibling::*[1][@id = 'b1']", "//*/preceding-sibling::*[position() = 1][@id = 'b1']"},
    };
    for (const auto &[fast, general] : pairs) {
        // The general form's answer serves as the expected value, so the pairs prove agreement
        // only. If both forms went wrong in the same way they would still match, which is why two
        // results are spelled out after the loop.
        const std::string want = eval(doc, general);
        EXPECT_EQ(eval(doc, fast), want) << fast;
    }
    EXPECT_EQ(eval(doc, "//*[contains(b, 'y')]"), ""); // only the first b counts
    // Unlike contains, which converts the set to the string of its first node, = holds if any node
    // in the set matches. The first b of a1 is 'x', but its second is 'y', so a1 is selected.
    EXPECT_EQ(eval(doc, "//*[b = 'y']"), "a1");
}

TEST_F(Axes, SetsSortedForEveryCandidateKeepDocumentOrder)
{
    // A union in a predicate is sorted once per candidate: the later sorts go by numbers, and
    // must put a parent before its attributes and those before its children.
    const Case cases[] = {
        {"//b[(ancestor::* | preceding::*)[last()]/@id = 'b3']", "b4"},
        {"//b[(text() | ..)[last()] = 'x']", "b1"},
        {"count(//b[string((@id | ../@* | ..)[last()]) = @id and string((../@* | @id | ..)[2]) = ../@id])", "4"},
        {"//*[count(. | .. | ../@* | @*) = 4]", "b4"},
        {"//*[name((following-sibling::node() | preceding-sibling::node() | @*)[1]) = 'id']", "r a1 b3 b4"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;

    // Nodes of two trees in one set: each tree in its order, no duplicates.
    VelDomDocument other = parse("<o id='o1'><p id='p1'/></o>");
    // $other holds two nodes, o1 and p1, and the candidate b makes three. If the repeated $other
    // were not merged, the count would be 5 and no b would match.
    VelDomXPath x{VelString("//b[count($other | . | $other) = 3]")};
    x.bindVariable("other", VelDomXPathResult(other.selectNodes("//*")));
    EXPECT_EQ(labels(x.evaluate(doc).nodes()), "b1 b2 b3 b4");
}

TEST(XPathSteps, ChildrenOfNestedMatchesComeInDocumentOrder)
{
    // The children of an outer a come before and after those of the inner one.
    VelDomDocument doc = parse("<r><a id='a1'><b id='1'/><a id='a2'><b id='2'/><b id='4'/></a><b id='3'/></a></r>");
    // In document order //a yields the outer a first, so this is a1, the context for the two
    // relative checks at the end.
    VelDomNode a1 = doc.selectSingleNode("//a");
    // The b ids are in document order 1 2 4 3, because the inner a sits between 1 and 3. For
    // //a/b[2], the outer a gives 3 and the inner one gives 4; the outer parent is visited first,
    // yet the result must read "4 3".
    const Case cases[] = {
        {"//a/b", "1 2 4 3"},
        {"//a/*", "1 a2 2 4 3"},
        {"//a/b[1]", "1 2"},
        {"//a/b[2]", "4 3"},
        {"//a/b[last()]", "4 3"},
        {"/descendant-or-self::a/b[2]", "4 3"},
        {"count(//a/b[9])", "0"},
        {"//a/b[1]/following-sibling::*", "a2 4 3"},
        // Contexts nested in one another: each child once, in document order.
        {"//a/descendant-or-self::a/b", "1 2 4 3"},
        {"//a/descendant-or-self::a/b[2]", "4 3"},
        {"//a/descendant-or-self::a/b[last()]", "4 3"},
        {"//a/descendant::a/b[1]", "2"},
        {"//b/descendant-or-self::b/node()", ""},
        {"count(//a/b[1.5])", "0"},
        {"count(//a/b[0])", "0"},
        {"//*/b[last()]", "4 3"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
    EXPECT_EQ(eval(a1, "descendant-or-self::a/b[last()]"), "4 3");
    // Without "or-self" the context a1 is not a parent for the step, so only the children of a2
    // remain.
    EXPECT_EQ(eval(a1, "descendant::a/b"), "2 4");
}

TEST(XPathSteps, ChildrenOfDescendantsCountTheViewsChildren)
{
    // Positions among a parent's children count a text run once, and skip the children of
    // nested elements that are not the step's parents.
    VelDomDocument doc = parse("<r><a id='a1'>x<![CDATA[y]]><b id='1'>in<c id='c'/></b>z<c id='c2'/>"
                               "<a id='a2'>w</a></a></r>");
    // The text x and the CDATA section y form one run, so a1 has the children 'xy', 1, 'z', c2 and
    // a2. That makes node()[2] the element 1 and text()[2] the run 'z'. The element c lies inside
    // b, not directly under an a, so /descendant::a/c gives c2 only.
    const Case cases[] = {
        {"/descendant::a/text()", "'xy' 'z' 'w'"},
        {"/descendant::a/node()[2]", "1"},
        {"/descendant::a/text()[2]", "'z'"},
        {"/descendant::a/node()[last()]", "a2 'w'"},
        {"/descendant::a/c", "c2"},
        {"/descendant::a/c[1]", "c2"},
        {"/descendant::*/c", "c c2"},
        {"/descendant::*/c[last()]", "c c2"},
        {"/descendant::node()/text()[1]", "'xy' 'in' 'w'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

TEST_F(Axes, UnionsAreSortedWithoutDuplicates)
{
    EXPECT_EQ(eval(doc, "//c | //b | //a"), "a1 b1 b2 c1 a2 b3 b4");
    EXPECT_EQ(eval(doc, "//b | //b[1] | /r/a/b"), "b1 b2 b3 b4");
    // Each n follows its own element, so attributes and elements interleave rather than forming
    // two groups.
    EXPECT_EQ(eval(doc, "//@n | //a"), "a1 @n a2 @n");
    // The four b elements share ancestors, and the distinct ones are r, a1, a2 and b3.
    EXPECT_EQ(eval(doc, "count(//b/ancestor::*)"), "4");
    // The distinct parents are the document, r, a1, b1, b2, a2, b3 and b4. The element c1 has no
    // children, and // does not reach attributes.
    EXPECT_EQ(eval(doc, "count(//node()/..)"), "8");
}

TEST_F(Axes, RelativeToAnElementContext)
{
    VelDomNode a2 = doc.selectSingleNode("//a[2]");
    // Stops the test here, since the checks below all need a2 as their context.
    ASSERT_FALSE(a2.isNull());
    EXPECT_EQ(eval(a2, "b"), "b3");
    EXPECT_EQ(eval(a2, "."), "a2");
    // A leading slash starts at the root of the context node's tree, so a1 is found although it is
    // outside a2.
    EXPECT_EQ(eval(a2, "/r/a[1]"), "a1");
    EXPECT_EQ(eval(a2, "../a[1]/b[2]"), "b2");
    // The context node given to an evaluation counts as a set of one, although a2 is the second a
    // of its parent.
    EXPECT_EQ(eval(a2, "position() = 1 and last() = 1"), "true");
    EXPECT_EQ(eval(a2, "preceding-sibling::a/@n"), "@n");
}

TEST(XPathTree, DeepTreesCostTheWorkAsked)
{
    // A chain of 3000 nested elements: //a//a//a must merge duplicates at each step, not
    // multiply the paths through the chain.
    std::string xml;
    const int depth = 3000;
    for (int i = 0; i < depth; ++i)
        xml += "<a>";
    for (int i = 0; i < depth; ++i)
        xml += "</a>";
    VelDomDocument doc = parse(xml.c_str());
    // A match needs two a elements above it, so the two outermost drop out and 2998 remain.
    // Without merging, there would be about 4.5 billion ways to pick three nested elements from
    // 3000.
    EXPECT_EQ(eval(doc, "count(//a//a//a)"), std::to_string(depth - 2));
    EXPECT_EQ(eval(doc, "count(//a/a/a)"), std::to_string(depth - 2));
    // Each a but the outermost is the first a child of a parent that passes [a], which leaves
    // 2999.
    EXPECT_EQ(eval(doc, "count(//a[a]//a[1])"), std::to_string(depth - 1));
    EXPECT_EQ(eval(doc, "count((//a)[last()]/ancestor::a)"), std::to_string(depth - 1));
    EXPECT_EQ(eval(doc, "string-length(string(/))"), "0");
}

} // namespace
