// Tokens of an XPath expression, with the Recommendation's rules for telling an operator name
// or `*` from a name test, and a function name from a node type test.
#pragma once

#include <velcore/velstring.h>

#include <vector>

namespace velxpath {

struct Token {
    enum Type {
        End,
        Number,
        Literal,
        Name,       // a QName used as a name test
        PrefixStar, // prefix:*
        Star,       // * as a name test
        Variable,   // $QName (text holds the QName)
        FunctionName,
        NodeType, // comment, text, processing-instruction or node, before (
        AxisName, // before ::
        Slash,
        DoubleSlash,
        Dot,
        DoubleDot,
        At,
        Comma,
        LParen,
        RParen,
        LBracket,
        RBracket,
        Pipe,
        Plus,
        Minus,
        Multiply,
        Eq,
        Neq,
        Lt,
        Le,
        Gt,
        Ge,
        And,
        Or,
        Div,
        Mod
    };
    Type type = End;
    int position = 0; // from 1
    double number = 0;
    VelString text;   // literal, name (for a QName: prefix and local separated by ':')
    VelString prefix; // Name, PrefixStar, Variable
    VelString local;
};

// Splits the expression; on a lexical error answers false with message and position set.
bool tokenize(const VelString &expression, std::vector<Token> &tokens, VelString &message, int &position);

} // namespace velxpath
