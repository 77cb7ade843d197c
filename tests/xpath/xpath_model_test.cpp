// The data model over VelDom trees, names and namespaces, bindings and the node conveniences.
#include "xpath_support.h"

using namespace xpathtest;

namespace {

// The parser keeps five records under r, but XPath sees three nodes: the joined text, b and the
// last text. Counting, positions and sibling axes all have to use the joined view.
TEST(XPathModel, AdjacentTextAndCDataAreOneTextNode)
{
    VelDomDocument doc = parse("<r>one<![CDATA[two]]>three<b/>four</r>");
    // A run counts once and its value is the whole run. So b is node 2, not 4, and //node() finds
    // four nodes: r, two texts and b.
    const Case cases[] = {
        {"count(/r/text())", "2"},
        {"/r/text()", "'onetwothree' 'four'"},
        {"string(/r/text()[1])", "onetwothree"},
        {"/r/node()[2]", "b"},
        {"/r/b/preceding-sibling::node()", "'onetwothree'"},
        {"count(/r/b/preceding::node())", "1"},
        {"/r/text()[1]/following-sibling::node()[1]", "b"},
        {"count(//node())", "4"},
        {"/r/node()[last()]", "'four'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;

    // The first record of the run stands for it, also as a context node given by hand.
    VelDomNode first = doc.selectSingleNode("/r/text()");
    ASSERT_TRUE(first.isText());
    EXPECT_EQ(first.nodeValue(), "one");
    // The DOM calls still walk single records, so nextSibling() reaches the CDATA section inside
    // the run. As a context node it is replaced by the first record, which the last check confirms
    // by identity.
    VelDomNode middle = first.nextSibling();
    ASSERT_TRUE(middle.isCDATASection());
    EXPECT_EQ(labels(middle.selectNodes(".")), "'onetwothree'");
    EXPECT_TRUE(middle.selectNodes(".")[0] == first);
}

// XPath has no entity reference nodes, so the children of a reference count as children of the
// element around it. Text also joins across its borders: "tail", the empty reference and "y"
// become the one node 'taily'.
TEST(XPathModel, EntityReferencesAreTransparent)
{
    // r: "x", &e; holding (<b>in</b>, "tail", an empty &f;), "y"
    VelDomDocument doc = parse("<r/>");
    VelDomElement r = doc.documentElement();
    VelDomEntityReference e = doc.createEntityReference("e");
    VelDomElement b = doc.createElement("b");
    b.appendChild(doc.createTextNode("in"));
    e.appendChild(b);
    e.appendChild(doc.createTextNode("tail"));
    e.appendChild(doc.createEntityReference("f"));
    r.appendChild(doc.createTextNode("x"));
    r.appendChild(e);
    r.appendChild(doc.createTextNode("y"));
    // Confirms the raw shape first. Had the references been expanded or refused children, the
    // cases below would test something else.
    ASSERT_EQ(r.childNodes().length(), 3);
    ASSERT_EQ(e.childNodes().length(), 3) << "entity references take children";
    // Parent and sibling steps from b must leave the reference and land in r, as if it were not
    // there. The four nodes of the combined test are 'x', b, 'in' and 'taily', and b has only two
    // ancestors, r and the document.
    const Case cases[] = {
        {"/r/b", "b"},
        {"//b/..", "r"},
        {"count(/r/node())", "3"},
        {"/r/text()", "'x' 'taily'"},
        {"string(/r)", "xintaily"},
        {"//b/following-sibling::node()", "'taily'"},
        {"//b/preceding-sibling::node()", "'x'"},
        {"/r/node()[last()]", "'taily'"},
        {"count(//node()[self::b or self::text()])", "4"},
        {"count(//b/ancestor::node())", "2"},
        {"//text()[. = 'in']/following::node()", "'taily'"},
        // The last or k-th element child, where the raw children end in the reference.
        {"/r/*[last()]", "b"},
        {"/r/b[last()]", "b"},
        {"/r/*[1]", "b"},
        {"count(/r/b[2])", "0"},
        // The same, reached through a descendant step.
        {"/descendant::r/text()", "'x' 'taily'"},
        {"/descendant::r/node()[2]", "b"},
        {"/descendant::r/node()[last()]", "'taily'"},
        {"/descendant::node()/b", "b"},
        {"/descendant::node()/text()[last()]", "'in' 'taily'"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

TEST(XPathModel, TheXmlDeclarationIsNoInstruction)
{
    VelDomDocument doc = parse("<?xml version='1.0'?><!--c--><?keep me?><r/>");
    EXPECT_EQ(eval(doc, "/node()"), "comment pi r");
    EXPECT_EQ(eval(doc, "count(//processing-instruction())"), "1");
    // On a reverse axis last() is the node farthest away, so the comment has to be the first node
    // of the document. If the XML declaration counted, it would come out here.
    EXPECT_EQ(eval(doc, "/r/preceding::node()[last()]"), "comment");
}

TEST(XPathModel, NamespaceDeclarationsAreNotAttributes)
{
    const char xml[] = "<r xmlns='urn:d' xmlns:p='urn:p' a='1' p:b='2'/>";
    // Runs with and without namespace processing, because the declarations have to be left out of
    // @* either way. The namespace axis is accepted and selects nothing in both modes.
    for (bool namespaces : {false, true}) {
        VelDomDocument doc = parse(xml, namespaces ? VelDomDocument::ParseOption::ProcessNamespaces
                                                   : VelDomDocument::ParseOption::NoParseOptions);
        EXPECT_EQ(eval(doc, "count(/*/@*)"), "2") << namespaces;
        EXPECT_EQ(eval(doc, "count(/*/namespace::*)"), "0") << namespaces;
    }
}

// The expressions use "pp" where the document uses "p" and "q". Both stand for urn:p, so matching
// has to go by URI and local name, never by the prefix as written.
TEST(XPathModel, NameTestsMatchUriAndLocalName)
{
    VelDomDocument doc = parse("<r xmlns='urn:d' xmlns:p='urn:p'><p:x p:at='1' at='2'/><x/><q:x xmlns:q='urn:p'/></r>",
                               VelDomDocument::ParseOption::ProcessNamespaces);
    // Compiles, binds and evaluates one expression, giving labels for a node-set and the string
    // form for other types.
    auto run = [&](const char *expression) {
        VelDomXPath xpath{VelString(expression)};
        xpath.bindNamespace("d", "urn:d");
        xpath.bindNamespace("pp", "urn:p");
        VelDomXPathResult r = xpath.evaluate(doc);
        if (r.type() == VelDomXPathResult::NodeSet)
            return labels(r.nodes());
        return r.toString().toStdString();
    };
    EXPECT_EQ(run("count(/d:r/pp:x)"), "2");
    EXPECT_EQ(run("count(/d:r/d:x)"), "1");
    EXPECT_EQ(run("count(//x)"), "0"); // no prefix: no namespace
    EXPECT_EQ(run("count(/d:r/pp:*)"), "2");
    EXPECT_EQ(run("count(//*[local-name() = 'x'])"), "3");
    // name() returns the prefix written in the document, not the one bound for the expression, so
    // two elements matched by the same test give different names.
    EXPECT_EQ(run("name(/d:r/pp:x[1])"), "p:x");
    EXPECT_EQ(run("name(/d:r/pp:x[2])"), "q:x");
    EXPECT_EQ(run("namespace-uri(/d:r/pp:x)"), "urn:p");
    EXPECT_EQ(run("local-name(/d:r/pp:x)"), "x");
    EXPECT_EQ(run("//pp:x/@pp:at"), "@p:at");
    // An attribute without a prefix is in no namespace, even where a default namespace is
    // declared, so it is found without a prefix.
    EXPECT_EQ(run("//pp:x/@at"), "@at");
    EXPECT_EQ(run("count(//pp:x/@pp:*)"), "1");
    EXPECT_EQ(run("count(//pp:x/@*)"), "2");
}

TEST(XPathModel, OneNameStringOnNodesWithAndWithoutNamespaces)
{
    // The element made without namespaces takes the very name string of the one made with
    // them: a name test must judge each node by its own rule, whichever it meets first.
    VelDomDocument doc = parse("<r xmlns:p='urn:p'><p:x/></r>", VelDomDocument::ParseOption::ProcessNamespaces);
    VelDomElement r = doc.documentElement();
    // Taken from the parsed element and passed to createElement below, so both elements share the
    // name string while only one of them has a namespace.
    const VelString local = r.firstChildElement().localName();
    ASSERT_EQ(local, "x");
    r.appendChild(doc.createElement(local));
    r.appendChild(doc.createElementNS("urn:p", "p:x"));
    // r now holds p:x, x and p:x. The bound q:x matches the first and third and plain x only the
    // second, whether the test is evaluated from the front, by position or from the end.
    const Case cases[] = {
        {"count(/r/q:x)", "2"}, {"count(/r/x)", "1"},    {"count(//q:x)", "2"},
        {"count(//x)", "1"},    {"name(/r/x)", "x"},     {"count(/r/*[last()][self::q:x])", "1"},
        {"count(/r/q:*)", "2"}, {"count(/r/x[1])", "1"}, {"count(/r/q:x[2])", "1"},
    };
    for (const Case &c : cases) {
        VelDomXPath xpath{VelString(c.expression)};
        xpath.bindNamespace("q", "urn:p");
        EXPECT_EQ(xpath.evaluate(doc).toString().toStdString(), c.expected) << c.expression;
    }
}

TEST(XPathModel, AttributeTestsAgreeBeforeAndAfterAttributesAreRead)
{
    // A parsed element's attributes may wait as strings until first used; predicates read them
    // either way, and must answer the same before and after the records exist.
    const char xml[] = "<r xmlns='urn:d' xmlns:p='urn:p'>"
                       "<e id='e1' a='1' p:b='x1'/>"
                       "<e id='e2' xmlns:p='urn:p' a='2' b='x2'/>"
                       "<e id='e3' a='' p:a='1'/>"
                       "<e id='e4'/>"
                       "</r>";
    struct AttrCase {
        bool namespaces;
        const char *expression;
        const char *expected;
    };
    // Some results follow from how XPath treats a missing attribute. @a!='1' needs an attribute to
    // compare, so e4 is left out, while contains(@a, '') turns the empty set into an empty string
    // and holds for all four. With namespaces, @b finds e2 only, because the attribute of e1 is
    // p:b.
    const AttrCase cases[] = {
        {false, "//e[@a='1']", "e1"},
        {false, "//e[@a!='1']", "e2 e3"},
        {false, "//e[@a='']", "e3"},
        {false, "//e[@p:a='1']", "e3"},
        {false, "//e[contains(@p:b, 'x')]", "e1"},
        {false, "//e[starts-with(@b, 'x')]", "e2"},
        {false, "//e[contains(@a, '')]", "e1 e2 e3 e4"},
        {false, "//*[@xmlns='urn:d']", ""},
        {false, "//*[@xmlns:p='urn:p']", ""},
        {false, "//*[starts-with(@xmlns:p, 'urn')]", ""},
        {true, "//d:e[@a='1']", "e1"},
        {true, "//d:e[@q:a='1']", "e3"},
        {true, "//d:e[@q:b='x1']", "e1"},
        {true, "//d:e[@b='x2']", "e2"},
        {true, "//d:e[@b='x1']", ""},
        {true, "//d:e[contains(@q:*, '1')]", "e1 e3"},
        {true, "//d:e[@*='x2']", "e2"},
        {true, "//*[@xmlns='urn:d']", ""},
        {true, "//*[starts-with(@*, 'urn')]", ""},
    };
    for (bool readFirst : {false, true}) {
        for (const AttrCase &c : cases) {
            // Parsed again for each case, so that records made by an earlier expression cannot
            // affect the "before" half of the test.
            VelDomDocument doc = parse(xml, c.namespaces ? VelDomDocument::ParseOption::ProcessNamespaces
                                                         : VelDomDocument::ParseOption::NoParseOptions);
            if (readFirst) { // make every attribute record
                doc.documentElement().attributes().item(0);
                for (VelDomElement e = doc.documentElement().firstChildElement(); !e.isNull();
                     e = e.nextSiblingElement())
                    e.attributes().item(0);
            }
            VelDomXPath xpath{VelString(c.expression)};
            xpath.bindNamespace("d", "urn:d");
            xpath.bindNamespace("p", "urn:p");
            xpath.bindNamespace("q", "urn:p");
            xpath.bindNamespace("xmlns", "urn:x"); // so that @xmlns:p names the declaration
            VelDomXPathResult result = xpath.evaluate(doc);
            // Several cases expect no nodes, and an error result has no nodes either. Checking the
            // type keeps a failed evaluation from passing as an empty match.
            ASSERT_EQ(result.type(), VelDomXPathResult::NodeSet) << c.expression << ": " << result.errorString();
            EXPECT_EQ(labels(result.nodes()), c.expected) << c.expression << (readFirst ? " (records made)" : "");
        }
    }
}

// Parsed without namespace processing, so a prefixed test compares the name as written and the URI
// has no influence. The prefix still has to be bound, since an unbound one is an error.
TEST(XPathModel, NodesWithoutNamespacesMatchTheQualifiedName)
{
    VelDomDocument doc = parse("<r xmlns:p='urn:p'><p:x/><x/><p:y/></r>");
    VelDomXPath exact{VelString("count(//p:x)")};
    exact.bindNamespace("p", "urn:anything");
    EXPECT_EQ(exact.evaluate(doc).toString(), "1");
    VelDomXPath any{VelString("count(//p:*)")};
    any.bindNamespace("p", "urn:anything");
    EXPECT_EQ(any.evaluate(doc).toString(), "2");
    EXPECT_EQ(eval(doc, "count(//x)"), "1");
    EXPECT_EQ(eval(doc, "name(/r/*[1])"), "p:x");
    EXPECT_EQ(eval(doc, "local-name(/r/*[1])"), "x");
}

TEST(XPathModel, VariablesHoldAnyType)
{
    VelDomDocument doc = parse("<r><a>1</a><a>2</a><a>3</a></r>");
    VelDomXPath xpath{VelString("//a[$n] | $set")};
    // A number in a predicate is a position even when it comes from a variable, so $n selects the
    // second element. The union adds the third from the bound set, and the string of the result is
    // that of its first node, "2".
    xpath.bindVariable("n", VelDomXPathResult(2.0));
    xpath.bindVariable("set", VelDomXPathResult(doc.selectNodes("//a[3]")));
    EXPECT_EQ(labels(xpath.evaluate(doc).nodes()), "a a");
    EXPECT_EQ(xpath.evaluate(doc).toString(), "2");

    VelDomXPath text{VelString("//a[. = $s]")};
    text.bindVariable("s", VelDomXPathResult(VelString("3")));
    EXPECT_EQ(text.evaluate(doc).toString(), "3");
    // Binding the name again replaces the old value without compiling the expression anew.
    text.bindVariable("s", VelDomXPathResult(VelString("1")));
    EXPECT_EQ(text.evaluate(doc).toString(), "1");
    // Binding an Invalid result has the same effect as no binding at all.
    text.bindVariable("s", VelDomXPathResult());
    EXPECT_EQ(text.evaluate(doc).errorString(), "unbound variable $s");

    // A path can continue from a variable that holds a node-set. The three elements share one
    // parent, and duplicates are merged, so the count is 1.
    VelDomXPath flag{VelString("$b and count($set/..) = 1")};
    flag.bindVariable("b", VelDomXPathResult(true));
    flag.bindVariable("set", VelDomXPathResult(doc.selectNodes("//a")));
    EXPECT_TRUE(flag.evaluate(doc).toBoolean());
}

TEST(XPathModel, OneCompiledExpressionServesManyTrees)
{
    VelDomXPath xpath{VelString("count(//b) + sum(//@v)")};
    ASSERT_TRUE(xpath.isValid());
    VelDomDocument one = parse("<r><b v='1'/></r>");
    VelDomDocument two = parse("<r><b v='2'/><b v='3'/></r>");
    // Switching between the documents several times shows that nothing remembered from one tree is
    // used for the other. The second gives 2 elements plus the sum 5.
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(xpath.evaluate(one).toNumber(), 2);
        EXPECT_EQ(xpath.evaluate(two).toNumber(), 7);
    }
    // A copy evaluates by itself and keeps the expression text.
    VelDomXPath copy = xpath;
    EXPECT_EQ(copy.evaluate(two).toNumber(), 7);
    EXPECT_EQ(copy.expression(), "count(//b) + sum(//@v)");
}

// The elements are created by the document but never appended to it, so "/" cannot lead to the
// document node. The child has a single ancestor, the element at the top.
TEST(XPathModel, TreesOutsideADocument)
{
    VelDomDocument doc;
    VelDomElement top = doc.createElement("top");
    VelDomElement child = doc.createElement("child");
    top.appendChild(child);
    child.appendChild(doc.createTextNode("hi"));
    // The topmost node of a free tree is its root.
    EXPECT_EQ(eval(child, "/"), "top");
    EXPECT_EQ(eval(child, "string(/)"), "hi");
    EXPECT_EQ(eval(child, "count(ancestor::node())"), "1");
    EXPECT_EQ(labels(top.selectNodes("child/text()")), "'hi'");
}

TEST(XPathModel, SelectNodesAndSelectSingleNode)
{
    VelDomDocument doc = parse("<r><a id='1'/><a id='2'/></r>");
    EXPECT_EQ(doc.selectNodes("//a").size(), 2u);
    EXPECT_EQ(VelDomXPath(VelString("//a")).evaluate(doc).nodeCount(), 2u);
    EXPECT_EQ(VelDomXPath(VelString("count(//a)")).evaluate(doc).nodeCount(), 0u);
    EXPECT_EQ(label(doc.selectSingleNode("//a")), "1");
    // The union names the last element first, yet the single node is the first in document order,
    // not in the order of the operands.
    EXPECT_EQ(label(doc.selectSingleNode("(//a)[last()] | //a[1]")), "1");
    EXPECT_TRUE(doc.selectSingleNode("//b").isNull());
    EXPECT_TRUE(doc.selectNodes("count(//a)").empty()); // not a node-set
    // A null node gives an empty answer from both conveniences, even for an absolute path.
    EXPECT_TRUE(VelDomNode().selectNodes("/").empty());
    EXPECT_TRUE(VelDomNode().selectSingleNode("/").isNull());
    // The attribute is compared as a number here. The node found then serves as the context for a
    // relative expression.
    VelDomNode a = doc.selectSingleNode("//a[@id = 2]");
    EXPECT_EQ(label(a.selectSingleNode("preceding-sibling::a")), "1");
}

} // namespace
