// The compiled form of an expression: a flat table of nodes that refer to each other by
// index, so that neither building, copying nor destroying it recurses.
#pragma once

#include <velcore/velstring.h>

#include <cstdint>
#include <vector>

namespace velxpath {

enum class Axis : std::uint8_t {
    Ancestor,
    AncestorOrSelf,
    Attribute,
    Child,
    Descendant,
    DescendantOrSelf,
    Following,
    FollowingSibling,
    Namespace,
    Parent,
    Preceding,
    PrecedingSibling,
    Self
};

inline bool isReverse(Axis a)
{
    return a == Axis::Ancestor || a == Axis::AncestorOrSelf || a == Axis::Preceding || a == Axis::PrecedingSibling;
}

enum class Test : std::uint8_t {
    Name,      // prefix (may be empty) and local name
    AnyName,   // *
    PrefixAny, // prefix:*
    AnyNode,   // node()
    Text,      // text()
    Comment,   // comment()
    PI         // processing-instruction(), with an optional target in local
};

enum class Op : std::uint8_t { Or, And, Eq, Neq, Lt, Le, Gt, Ge, Add, Sub, Mul, Div, Mod, Union, Neg };

enum class Function : std::uint8_t {
    Unknown,
    Last,
    Position,
    Count,
    Id,
    LocalName,
    NamespaceUri,
    Name,
    String,
    Concat,
    StartsWith,
    Contains,
    SubstringBefore,
    SubstringAfter,
    Substring,
    StringLength,
    NormalizeSpace,
    Translate,
    Boolean,
    Not,
    True,
    False,
    Lang,
    Number,
    Sum,
    Floor,
    Ceiling,
    Round
};

struct Step {
    Axis axis = Axis::Child;
    Test test = Test::AnyNode;
    bool hasTarget = false; // processing-instruction('target')
    VelString prefix;
    VelString local;
    std::vector<int> predicates;
};

struct Expr {
    enum Kind : std::uint8_t { Number, Literal, Variable, Call, Binary, Negate, Path } kind = Number;
    Op op = Op::Or;
    Function function = Function::Unknown;
    bool absolute = false;
    double number = 0;
    VelString text; // literal, variable name, function name
    int lhs = -1;
    int rhs = -1;
    int filter = -1;  // Path: the primary it starts from, or -1
    int position = 0; // character of the expression where this node starts (from 1)
    std::vector<int> args;
    std::vector<int> filterPredicates;
    std::vector<Step> steps;
};

struct Program {
    std::vector<Expr> exprs;
    int root = -1;
};

} // namespace velxpath
