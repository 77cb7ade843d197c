// Invalid expressions, evaluation errors and hostile nesting.
#include "xpath_support.h"

using namespace xpathtest;

namespace {

// One row of the table of expressions that must not compile. The message is matched as a
// substring, so a row can leave out the rest of the text.
struct ErrorCase {
    const char *expression;
    const char *message; // a part of errorString()
    int position;        // the character named, from 1
};

// Each row is checked three ways: compiling leaves the object invalid with a message and a
// position, evaluating it gives an Invalid result, and the node conveniences answer with nothing
// instead of failing.
TEST(XPathErrors, InvalidExpressionsNameTheCharacter)
{
    // The position follows the kind of error. Input that stops too early points one past the end,
    // so "1 +" with its three characters reports 4. An unclosed bracket, parenthesis or literal
    // points at its opening character, so "a[1" reports 2 and not 4. A wrong argument count points
    // at the function name, and an unexpected token at that token: the ')' of "f(1,)" is character
    // 5.
    const ErrorCase cases[] = {
        {"", "unexpected end", 1},
        {"1 +", "unexpected end", 4},
        {"//", "expected a step", 3},
        {"/a/", "expected a step", 4},
        {"foo::bar", "unknown axis", 1},
        {"a[1", "expected ']'", 2},
        {"(1", "expected ')'", 1},
        {"'abc", "unterminated string literal", 1},
        {"count()", "wrong number of arguments for count()", 1},
        {"concat('a')", "wrong number of arguments for concat()", 1},
        {"true(1)", "wrong number of arguments for true()", 1},
        {"@", "expected a node test", 2},
        {"1 !2", "'!' must be followed by '='", 3},
        {")", "expected an expression", 1},
        {"a b", "expected an operator", 3},
        {"1 2", "expected an operator", 3},
        {"a]", "unbalanced ']'", 2},
        {"f(1,)", "expected an expression", 5},
        {"a#", "unexpected character", 2},
        {"$", "expected a variable name", 1},
        {"./[1]", "expected a step", 3},
        {"/[1]", "a predicate needs a step", 2},
        {"text(1)", "expected ')'", 6},
    };
    for (const ErrorCase &c : cases) {
        VelDomXPath xpath{VelString(c.expression)};
        EXPECT_FALSE(xpath.isValid()) << c.expression;
        const std::string message = xpath.errorString().toStdString();
        EXPECT_NE(message.find(c.message), std::string::npos) << c.expression << ": " << message;
        EXPECT_NE(message.find("at character " + std::to_string(c.position)), std::string::npos)
            << c.expression << ": " << message;
        VelDomDocument doc = parse("<r/>");
        EXPECT_EQ(xpath.evaluate(doc).type(), VelDomXPathResult::Invalid) << c.expression;
        EXPECT_TRUE(doc.selectNodes(VelString(c.expression)).empty());
        EXPECT_TRUE(doc.selectSingleNode(VelString(c.expression)).isNull());
    }
    // The opposite case: a valid expression has a null error string, while an object without any
    // expression counts as invalid.
    VelDomXPath valid{VelString("1")};
    EXPECT_TRUE(valid.isValid());
    EXPECT_TRUE(valid.errorString().isNull());
    EXPECT_FALSE(VelDomXPath().isValid());
}

// These expressions are well formed, so they compile, and fail only once bindings, functions and
// operand types are looked at. Unlike the syntax errors, the messages are compared whole.
TEST(XPathErrors, EvaluationErrorsGiveAnInvalidResult)
{
    VelDomDocument doc = parse("<r><a/></r>");
    const Case cases[] = {
        {"//p:a", "unbound namespace prefix p"},
        {"$v", "unbound variable $v"},
        {"foo()", "unknown function foo()"},
        {"p:foo(1)", "unknown function p:foo()"},
        {"count(1)", "argument 1 of count() must be a node-set"},
        {"sum('a')", "argument 1 of sum() must be a node-set"},
        {"local-name(1)", "argument 1 of local-name() must be a node-set"},
        {"1 | //a", "the operands of '|' must be node-sets"},
        {"'a'/b", "a predicate or a location step applies only to a node-set"},
        {"(1)[1]", "a predicate or a location step applies only to a node-set"},
    };
    for (const Case &c : cases) {
        VelDomXPath xpath{VelString(c.expression)};
        // An expression that failed to compile would also evaluate to Invalid, so this assertion
        // keeps the two kinds of error apart.
        ASSERT_TRUE(xpath.isValid()) << c.expression << ": " << xpath.errorString();
        VelDomXPathResult r = xpath.evaluate(doc);
        EXPECT_EQ(r.type(), VelDomXPathResult::Invalid) << c.expression;
        EXPECT_EQ(r.errorString().toStdString(), c.expected) << c.expression;
        EXPECT_TRUE(r.nodes().empty());
    }
    // An error in a branch that never runs is still reported: bindings are checked first.
    EXPECT_EQ(eval(doc, "true() or $missing"), "error: unbound variable $missing");
    // The constant 1 reads nothing from the context, yet a null context node is still an error.
    EXPECT_EQ(eval(VelDomNode(), "1"), "error: the context node is null");
}

// Checks both sides of the nesting limit, then shows that length without nesting is not counted
// against it.
TEST(XPathErrors, NestingIsLimitedNotRecursive)
{
    VelDomDocument doc = parse("<a><a/></a>");
    // Repeats the opening text, adds the core and repeats the closing text: depth 2 with "(", "1"
    // and ")" gives "((1))".
    auto nested = [](int depth, const std::string &open, const std::string &inner, const std::string &close) {
        std::string s;
        for (int i = 0; i < depth; ++i)
            s += open;
        s += inner;
        for (int i = 0; i < depth; ++i)
            s += close;
        return s;
    };
    // Exactly this many levels must work and one more must fail, so the test follows the constant
    // if it changes.
    const int limit = VelDomXPath::MaxNesting;
    EXPECT_EQ(eval(doc, nested(limit, "(", "1", ")").c_str()), "1");
    // The innermost predicate is position 1, which holds for a single node. Each outer one tests a
    // set that is not empty, so the document node passes all levels.
    EXPECT_EQ(eval(doc, nested(limit, "self::node()[", "1", "]").c_str()), "/");
    // not(0) is true and each further level flips it, so an odd number of levels ends in true.
    EXPECT_EQ(eval(doc, nested(limit, "not(", "0", ")").c_str()), limit % 2 ? "true" : "false");

    // Parentheses, predicates and function calls all count as nesting. The depth of 200000 is
    // there to show that the parser gives up with an error and does not use up the call stack.
    for (const std::string &deep : {nested(limit + 1, "(", "1", ")"), nested(200000, "(", "1", ")"),
                                    nested(200000, "a[", "1", "]"), nested(200000, "count(", "/", ")")}) {
        VelDomXPath xpath{VelString(deep.c_str())};
        EXPECT_FALSE(xpath.isValid());
        EXPECT_NE(xpath.errorString().toStdString().find("nested too deeply"), std::string::npos);
    }

    // Long flat expressions open no frames: any length works.
    std::string sum = "1";
    for (int i = 0; i < 100000; ++i)
        sum += " + 1";
    // The leading 1 plus 100000 added ones.
    EXPECT_EQ(eval(doc, sum.c_str()), "100001");
    std::string negations(100000, '-');
    // The number of minus signs is even, so they cancel out.
    EXPECT_EQ(eval(doc, (negations + "1").c_str()), "1");
    std::string steps = "/a";
    for (int i = 0; i < 100000; ++i)
        steps += "/..";
    // The first ".." reaches the document node, which has no parent, so the set is empty from the
    // second one on.
    EXPECT_EQ(eval(doc, steps.c_str()), "");
    std::string predicates = "//a";
    for (int i = 0; i < 10000; ++i)
        predicates += "[1]";
    // Both elements are the first "a" child of their own parent, so each keeps position 1 through
    // all the predicates.
    EXPECT_EQ(eval(doc, predicates.c_str()), "a a");
}

} // namespace

// Reading an expression after a move is intended here: the class promises a defined empty state,
// and this test holds it to that for moves, copies, assignments and later bindings.
TEST(XPathErrors, MovedFromExpressionsAreLikeDefaultConstructedOnes)
{
    VelDomDocument doc = parse("<r><a/></r>");
    // The whole empty state: not valid, no expression text, and the same "no expression" error
    // from the object and from an evaluation. The label tells which case failed.
    auto expectEmptyExpression = [&](const VelDomXPath &x, const char *what) {
        EXPECT_FALSE(x.isValid()) << what;
        EXPECT_EQ(x.errorString().toStdString(), "no expression") << what;
        EXPECT_TRUE(x.expression().isNull()) << what;
        VelDomXPathResult r = x.evaluate(doc);
        EXPECT_EQ(r.type(), VelDomXPathResult::Invalid) << what;
        EXPECT_EQ(r.errorString().toStdString(), "no expression") << what;
    };
    expectEmptyExpression(VelDomXPath(), "default-constructed");

    VelDomXPath source{VelString("count(//a)")};
    VelDomXPath moved(std::move(source));
    // The compiled expression has to arrive intact in the new object, not just leave the old one.
    EXPECT_EQ(moved.evaluate(doc).toString(), "1");
    expectEmptyExpression(source, "moved from by construction");

    VelDomXPath target;
    VelDomXPath other{VelString("//a")};
    target = std::move(other);
    EXPECT_EQ(target.evaluate(doc).nodeCount(), 1u);
    expectEmptyExpression(other, "moved from by assignment");

    // Copies of a moved-from expression, and one that was given bindings after the move.
    VelDomXPath copied(source);
    expectEmptyExpression(copied, "copied from a moved-from one");
    // Starts out valid, so the assignment must also clear what was there before.
    VelDomXPath assigned{VelString("1")};
    assigned = other;
    expectEmptyExpression(assigned, "assigned from a moved-from one");
    // Binding a name stores state in the emptied object, which must neither fail nor make it look
    // as if it had an expression again.
    source.bindNamespace("p", "urn:p");
    other.bindVariable("v", VelDomXPathResult(1.0));
    expectEmptyExpression(source, "moved from, then a namespace bound");
    expectEmptyExpression(other, "moved from, then a variable bound");
}
