// The core functions, number formatting, conversions, comparisons and arithmetic.
#include "xpath_support.h"

#include <cmath>
#include <limits>

using namespace xpathtest;

namespace {

// Each test feeds XPath expressions to eval, which compiles and evaluates them and flattens the
// result to a string, then compares that string with the expected one. Node-sets come back as
// labels and failures as text starting with "invalid: " or "error: ", so an expression that fails
// to compile shows up as an ordinary mismatch. The fixture tests query the document below; the
// plain tests parse documents of their own. The last test skips eval and builds VelDomXPathResult
// objects directly, to check their conversions.
const char kDoc[] = "<r xml:lang='en-GB'>"
                    "<a n='1'>t1<b>x</b><b>y</b></a>"
                    "<a n='2' xml:lang='fr'><b> lead  and\ttrail </b></a>"
                    "<v>12.5</v><v>-3</v><v>abc</v>"
                    "</r>";

// GoogleTest constructs a new fixture for each TEST_F, so every such test parses kDoc afresh and
// cannot see changes made by another. parse reports a failure without stopping the test.
class Values : public ::testing::Test {
protected:
    VelDomDocument doc = parse(kDoc);
};

// The context node is the document itself, which is why last() and position() give 1 and
// local-name() gives an empty string.
TEST_F(Values, EachCoreFunction)
{
    // Positions in //b[...] count per parent, so two b elements are last. substring rounds its
    // arguments: 1.5 and 2.6 become 2 and 3, keeping positions 2 to 4; with -Infinity and Infinity
    // the end is NaN, so nothing is kept. A negative zero prints as 0, so 1 div ... exposes its
    // sign. Rounding 0.49999999999999994 by adding 0.5 and flooring would wrongly give 1. The
    // emoji literal is split before b because b would otherwise be read as another hex digit of
    // the escape.
    const Case cases[] = {
        {"last()", "1"},
        {"position()", "1"},
        {"count(//b[position() = last()])", "2"},
        {"count(//b)", "3"},
        {"count(/nothing)", "0"},
        {"local-name(/r/a)", "a"},
        {"local-name()", ""},
        {"local-name(//@n)", "n"},
        {"namespace-uri(/r)", ""},
        {"name(/r/a[2]/@n)", "n"},
        {"name(/nothing)", ""},
        {"string(/r/a[1])", "t1xy"},
        {"string(/nothing)", ""},
        {"string(//@n)", "1"},
        {"string(true())", "true"},
        {"concat('a', 'b', 'c')", "abc"},
        {"concat(/r/a[1]/b, '-', 2)", "x-2"},
        {"starts-with('abc', 'ab')", "true"},
        {"starts-with('abc', 'b')", "false"},
        {"starts-with('abc', '')", "true"},
        {"contains('abc', 'bc')", "true"},
        {"contains('abc', 'cb')", "false"},
        {"substring-before('1999/04/01', '/')", "1999"},
        {"substring-before('1999/04/01', '-')", ""},
        {"substring-after('1999/04/01', '/')", "04/01"},
        {"substring-after('abc', '')", "abc"},
        {"substring('12345', 2, 3)", "234"},
        {"substring('12345', 2)", "2345"},
        {"substring('12345', 1.5, 2.6)", "234"},
        {"substring('12345', 0, 3)", "12"},
        {"substring('12345', 0 div 0, 3)", ""},
        {"substring('12345', 1, 0 div 0)", ""},
        {"substring('12345', -42, 1 div 0)", "12345"},
        {"substring('12345', -1 div 0, 1 div 0)", ""},
        {"substring('a\xF0\x9F\x98\x80"
         "b', 2, 1)",
         "\xF0\x9F\x98\x80"},
        {"string-length('abc')", "3"},
        {"string-length('\xF0\x9F\x98\x80')", "1"},
        {"string-length(/r/a[1])", "4"},
        {"normalize-space(' a \n b  ')", "a b"},
        {"normalize-space(/r/a[2]/b)", "lead and trail"},
        {"translate('bar', 'abc', 'ABC')", "BAr"},
        {"translate('--aaa--', 'abc-', 'ABC')", "AAA"},
        {"translate('aba', 'aa', 'xy')", "xbx"},
        {"boolean('')", "false"},
        {"boolean('0')", "true"},
        {"boolean(0)", "false"},
        {"boolean(0 div 0)", "false"},
        {"boolean(//b)", "true"},
        {"boolean(//zz)", "false"},
        {"not(1)", "false"},
        {"not(//zz)", "true"},
        {"true()", "true"},
        {"false()", "false"},
        {"number('  12.5 ')", "12.5"},
        {"number('1e3')", "NaN"},
        {"number('-.5')", "-0.5"},
        {"number('5.')", "5"},
        {"number('')", "NaN"},
        {"number('- 5')", "NaN"},
        {"number('+5')", "NaN"},
        {"number(true())", "1"},
        {"number(/r/v[2])", "-3"},
        {"sum(//@n)", "3"},
        {"sum(//v)", "NaN"},
        {"sum(//v[position() < 3])", "9.5"},
        {"sum(/nothing)", "0"},
        {"floor(-1.5)", "-2"},
        {"floor(2)", "2"},
        {"ceiling(1.2)", "2"},
        {"ceiling(-0.5)", "0"},
        {"1 div ceiling(-0.5)", "-Infinity"},
        {"round(2.5)", "3"},
        {"round(-2.5)", "-2"},
        {"round(-0.4)", "0"},
        {"1 div round(-0.4)", "-Infinity"},
        {"round(0.49999999999999994)", "0"},
        {"round(0 div 0)", "NaN"},
        {"round(1 div 0)", "Infinity"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the streamed expression tells
    // which row failed.
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

// The first b inherits en-GB from r, as its own parent has no xml:lang; the other b gets fr from
// its parent. A match ignores case and needs the whole value or a prefix that ends at a hyphen.
TEST_F(Values, LangLooksAtTheNearestXmlLang)
{
    VelDomNode first = doc.selectSingleNode("/r/a[1]/b[1]");
    VelDomNode second = doc.selectSingleNode("/r/a[2]/b");
    // ASSERT ends the test here, since results on a null node would say nothing about lang.
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_EQ(eval(first, "lang('en')"), "true");
    EXPECT_EQ(eval(first, "lang('EN')"), "true");
    EXPECT_EQ(eval(first, "lang('en-gb')"), "true");
    EXPECT_EQ(eval(first, "lang('en-US')"), "false");
    // A prefix of en-GB, but the next character is n and not a hyphen.
    EXPECT_EQ(eval(first, "lang('e')"), "false");
    EXPECT_EQ(eval(second, "lang('fr')"), "true");
    // The nearer fr hides the en-GB on r; the search does not go on outwards.
    EXPECT_EQ(eval(second, "lang('en')"), "false");
    EXPECT_EQ(eval(doc, "count(//b[lang('en')])"), "2");
    EXPECT_EQ(eval(doc, "lang('en')"), "false"); // the root has no xml:lang above it
}

// label reads the plain id attribute, so elements that have only xml:id appear here under their
// element names.
TEST_F(Values, IdMatchesXmlId)
{
    VelDomDocument ids = parse("<r><a xml:id='one' ref='two'/><b xml:id='two'/><c id='three'/></r>");
    // The ids are given in reverse, yet the result is in document order.
    EXPECT_EQ(eval(ids, "id('two one')"), "a b");
    EXPECT_EQ(eval(ids, "id('  one  ')"), "a");
    // A plain id attribute does not count as an ID; had c been found, its label would be "three".
    EXPECT_EQ(eval(ids, "id('three')"), "");
    // A node-set argument contributes the string-value of its nodes, here "two".
    EXPECT_EQ(eval(ids, "id(//@ref)"), "b");
    EXPECT_EQ(eval(ids, "id('one')/following-sibling::*[1]"), "b");
    // The lookup must also find xml:id when the parser splits names into prefix and namespace.
    VelDomDocument ns = parse("<r xmlns:x='urn:x'><a xml:id='k'/></r>", VelDomDocument::ParseOption::ProcessNamespaces);
    EXPECT_EQ(eval(ns, "count(id('k'))"), "1");
}

TEST(XPathNumbers, StringOfANumber)
{
    VelDomDocument doc = parse("<r/>");
    // Numbers print without an exponent, with just enough digits to identify the double:
    // 123456789012345678901 keeps 17 digits and is padded with zeros.
    const Case cases[] = {
        {"1", "1"},
        {"-1", "-1"},
        {"0.5", "0.5"},
        {".5", "0.5"},
        {"2.50", "2.5"},
        {"1.0", "1"},
        {"-0", "0"},
        {"0 div 0", "NaN"},
        {"1 div 0", "Infinity"},
        {"-1 div 0", "-Infinity"},
        {"1 div 3", "0.3333333333333333"},
        {"0.1 + 0.2", "0.30000000000000004"},
        {"1000000 * 1000000 * 1000000 * 1000", "1000000000000000000000"},
        {"123456789012345678901", "123456789012345680000"},
        {"0.0000001", "0.0000001"},
        {"1 div 1024 div 1024 div 1024", "0.0000000009313225746154785"},
        {"12345678.9", "12345678.9"},
        {"-0.000123", "-0.000123"},
        {"4503599627370497", "4503599627370497"},
        {"string(1 div 0)", "Infinity"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
    // Literals beyond the range of a double.
    EXPECT_EQ(eval(doc, ("1" + std::string(400, '0')).c_str()), "Infinity");
    // About 1e-401, far below the smallest positive double, so it underflows to zero.
    EXPECT_EQ(eval(doc, ("0." + std::string(400, '0') + "1").c_str()), "0");
    // From here number() converts a string, whereas the literals above are read as part of the
    // expression.
    EXPECT_EQ(eval(doc, ("number('1" + std::string(400, '0') + "')").c_str()), "Infinity");
    EXPECT_EQ(eval(doc, ("number('-1" + std::string(400, '0') + "')").c_str()), "-Infinity");
    // The underflow must keep its sign: 1 divided by negative zero is -Infinity, while printing
    // the zero itself would hide the difference.
    EXPECT_EQ(eval(doc, ("1 div number('-0." + std::string(400, '0') + "1')").c_str()), "-Infinity");
}

TEST(XPathNumbers, ArithmeticIsIeee)
{
    VelDomDocument doc = parse("<r/>");
    // mod takes the sign of the dividend, unlike a floored modulo, so -5 mod 2 is -1. Operators of
    // equal rank group from the left: 6 div 2 div 3 is 1, where grouping from the right would give
    // 9.
    const Case cases[] = {
        {"3 - -2", "5"},
        {"1 + 2 * 3", "7"},
        {"(1 + 2) * 3", "9"},
        {"7 div 2", "3.5"},
        {"5 mod 2", "1"},
        {"-5 mod 2", "-1"},
        {"5 mod -2", "1"},
        {"5.5 mod 2", "1.5"},
        {"1 mod 0", "NaN"},
        {"0 div 0 + 1", "NaN"},
        {"1 div 0 - 1 div 0", "NaN"},
        {"--3", "3"},
        {"- 2 - 1", "-3"},
        {"2*3", "6"},
        {"6 div 2 div 3", "1"},
        {"8 - 4 - 2", "2"},
        {"'3' + '4'", "7"},
        {"'x' + 1", "NaN"},
        {"true() + true()", "2"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

TEST_F(Values, ComparisonRules)
{
    // A node-set comparison holds if some node, or pair of nodes, satisfies it, so = and != can
    // both be true, and both are false for an empty set. Against a boolean the whole set is
    // converted first, which makes //zz = false() true. Relational operators compare numbers, so
    // 'a' < 'b' is NaN against NaN. Chains group from the left: 3 > 2 > 1 becomes true() > 1, that
    // is 1 > 1.
    const Case cases[] = {
        // node-set with string
        {"//b = 'y'", "true"},
        {"//b != 'y'", "true"},
        {"//b = 'q'", "false"},
        {"/r/a[1]/b[1] != 'x'", "false"},
        // node-set with node-set
        {"//b != //b", "true"},
        {"//zz = //zz", "false"},
        {"//zz != //zz", "false"},
        {"//b = //zz", "false"},
        {"/r/a[1]/b[1] = //b", "true"},
        {"/r/a[1]/b[1] != /r/a[1]/b[1]", "false"},
        {"//@n < //@n", "true"},
        {"//@n > //@n", "true"},
        {"//@n >= //@n", "true"},
        {"/r/a[1]/@n > /r/a[2]/@n", "false"},
        // node-set with number
        {"//@n = 2", "true"},
        {"//@n < 2", "true"},
        {"//@n > 2", "false"},
        {"//@n >= 2", "true"},
        {"2 > //@n", "true"},
        {"1 > //@n", "false"},
        {"//v > 10", "true"},
        {"//v < -10", "false"},
        // node-set with boolean
        {"//@n = true()", "true"},
        {"//zz = false()", "true"},
        {"//zz != true()", "true"},
        {"//zz < true()", "true"},
        // scalars
        {"1 = '1'", "true"},
        {"1 = '1.0'", "true"},
        {"'1' = '1.0'", "false"},
        {"true() = 'false'", "true"},
        {"false() = ''", "true"},
        {"true() = 2", "true"},
        {"1 < '2'", "true"},
        {"'a' < 'b'", "false"},
        {"'10' > '9'", "true"},
        {"0 div 0 = 0 div 0", "false"},
        {"0 div 0 != 0 div 0", "true"},
        {"1 = 1 = 1", "true"},
        {"1 < 2 < 3", "true"},
        {"3 > 2 > 1", "false"},
        {"1 or 0 and 0", "true"},
        {"(1 or 0) and 0", "false"},
        {"0 or //zz", "false"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(eval(doc, c.expression), c.expected) << c.expression;
}

TEST(XPathResult, ConversionsAndConstructors)
{
    EXPECT_EQ(VelDomXPathResult(true).type(), VelDomXPathResult::Boolean);
    EXPECT_EQ(VelDomXPathResult(true).toString(), "true");
    EXPECT_EQ(VelDomXPathResult(true).toNumber(), 1);
    EXPECT_EQ(VelDomXPathResult(2.5).toString(), "2.5");
    EXPECT_TRUE(VelDomXPathResult(2.5).toBoolean());
    EXPECT_FALSE(VelDomXPathResult(std::numeric_limits<double>::quiet_NaN()).toBoolean());
    EXPECT_EQ(VelDomXPathResult(VelString(" 12 ")).toNumber(), 12);
    EXPECT_TRUE(std::isnan(VelDomXPathResult(VelString("12a")).toNumber()));
    EXPECT_FALSE(VelDomXPathResult(VelString("")).toBoolean());
    // Only the length of a string matters, not what it spells.
    EXPECT_TRUE(VelDomXPathResult(VelString("false")).toBoolean());
    EXPECT_EQ(VelDomXPathResult(2.0).nodes().size(), 0u);

    VelDomXPathResult invalid;
    EXPECT_EQ(invalid.type(), VelDomXPathResult::Invalid);
    EXPECT_FALSE(invalid.toBoolean());
    // Null and not merely empty, which keeps an invalid result apart from an empty string value.
    EXPECT_TRUE(invalid.toString().isNull());

    // A node-set made by hand is put in document order without duplicates.
    VelDomDocument doc = parse("<r><a>1</a><b>2</b></r>");
    VelDomNode a = doc.selectSingleNode("//a");
    VelDomNode b = doc.selectSingleNode("//b");
    VelDomXPathResult set(std::vector<VelDomNode>{b, a, b});
    EXPECT_EQ(set.type(), VelDomXPathResult::NodeSet);
    EXPECT_EQ(labels(set.nodes()), "a b");
    // The string-value of the first node in document order; keeping the order given, b first,
    // would yield "2".
    EXPECT_EQ(set.toString(), "1");
    EXPECT_EQ(set.toNumber(), 1);
    EXPECT_TRUE(set.toBoolean());
}

} // namespace
