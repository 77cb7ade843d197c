// Tokens of an XPath expression.
#include "xpathlexer.h"

#include <velcore/velxmlutils.h>

#include <charconv>
#include <cmath>
#include <string>

namespace velxpath {
namespace {

// Splits a UTF-16 expression into tokens in a single scan from left to right, never going back
// over what it has consumed. What a `*` or a name becomes depends on the token before it and, for
// names, on the characters after it, so tokens must be appended strictly in source order. A
// successful run ends with an End token, which lets the parser look at the current token without a
// bounds check. A failed run may leave the tokens read so far in the vector.
bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}
bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}
bool isNameStart(char16_t c)
{
    // Surrogate code units are let through one by one, so characters beyond the BMP can stand in
    // names; the pairing of the units is not checked.
    return c == u'_' || VelXmlUtils::isLetter(c) || (c >= 0xD800 && c < 0xE000);
}
bool isNameChar(char16_t c)
{
    // The colon is shut out so that a name scan stops at it; tokenize then decides between
    // `prefix:local`, `prefix:*` and `axis::`.
    return c != u':' && (VelXmlUtils::isNameChar(c) || (c >= 0xD800 && c < 0xE000));
}

// After these, `*` and an NCName are operators (the Recommendation's disambiguation rule).
bool operatorMayFollow(const std::vector<Token> &tokens)
{
    // At the start nothing stands to the left of an operator. In `* * *` the first star is
    // therefore a name test, the second a multiplication, and the third, coming after an operator,
    // a name test again.
    if (tokens.empty())
        return false;
    switch (tokens.back().type) {
    case Token::At:
    case Token::AxisName:
    case Token::LParen:
    case Token::LBracket:
    case Token::Comma:
    case Token::Slash:
    case Token::DoubleSlash:
    case Token::Pipe:
    case Token::Plus:
    case Token::Minus:
    case Token::Multiply:
    case Token::Eq:
    case Token::Neq:
    case Token::Lt:
    case Token::Le:
    case Token::Gt:
    case Token::Ge:
    case Token::And:
    case Token::Or:
    case Token::Div:
    case Token::Mod:
        return false;
    // What remains can end an operand: names, numbers, literals, variables, `.`, `..`, a name-test
    // star and closing brackets.
    default:
        return true;
    }
}

} // namespace

bool tokenize(const VelString &expression, std::vector<Token> &tokens, VelString &message, int &position)
{
    const char16_t *s = expression.utf16();
    const std::int64_t n = expression.size();
    std::int64_t i = 0;
    auto fail = [&](const char *what, std::int64_t at) {
        message = VelString(what);
        // Offsets count from 0 inside the scan and positions from 1 outside it.
        position = int(at + 1);
        return false;
    };
    // The reference returned points into the vector and holds only until the next add, so callers
    // fill in the token at once.
    auto add = [&](Token::Type type, std::int64_t at) -> Token & {
        Token t;
        t.type = type;
        t.position = int(at + 1);
        tokens.push_back(std::move(t));
        return tokens.back();
    };
    auto skipSpace = [&](std::int64_t j) {
        while (j < n && isSpace(s[j]))
            ++j;
        return j;
    };
    // Answers j unchanged when no name starts there, which is how the `$` case notices a missing
    // name.
    auto readNCName = [&](std::int64_t j) {
        if (j < n && isNameStart(s[j])) {
            ++j;
            while (j < n && isNameChar(s[j]))
                ++j;
        }
        return j;
    };

    while (true) {
        i = skipSpace(i);
        if (i >= n)
            break;
        const std::int64_t start = i;
        const char16_t c = s[i];
        // A dot counts as a number only with a digit right behind it: `.5` is a Number, while `.`
        // and `..` remain steps.
        if (isDigit(c) || (c == u'.' && i + 1 < n && isDigit(s[i + 1]))) {
            std::string digits;
            while (i < n && isDigit(s[i]))
                digits.push_back(char(s[i++]));
            // Digits after the dot are optional, so `5.` reads as 5. There is no sign or exponent
            // here; a minus is a token of its own.
            if (i < n && s[i] == u'.') {
                digits.push_back('.');
                ++i;
                while (i < n && isDigit(s[i]))
                    digits.push_back(char(s[i++]));
            }
            double value = 0;
            auto parsed = std::from_chars(digits.data(), digits.data() + digits.size(), value);
            // from_chars leaves value untouched when the number does not fit a double, so the
            // result is picked here. Without an exponent the integer part tells the two cases
            // apart: 1 followed by 400 zeros has a nonzero integer part and becomes infinity, 0.
            // followed by 400 zeros and a 1 has not and becomes 0.
            if (parsed.ec == std::errc::result_out_of_range)
                value = digits.substr(0, digits.find('.')).find_first_not_of('0') == std::string::npos ? 0.0 : HUGE_VAL;
            add(Token::Number, start).number = value;
            continue;
        }
        switch (c) {
        case u'"':
        case u'\'': {
            std::int64_t end = i + 1;
            // There is no escape: a literal runs to the next quote of the same kind and may hold
            // the other kind freely.
            while (end < n && s[end] != c)
                ++end;
            if (end >= n)
                return fail("unterminated string literal", start);
            add(Token::Literal, start).text = expression.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        case u'/':
            if (i + 1 < n && s[i + 1] == u'/') {
                add(Token::DoubleSlash, start);
                i += 2;
            } else {
                add(Token::Slash, start);
                ++i;
            }
            continue;
        case u'.':
            if (i + 1 < n && s[i + 1] == u'.') {
                add(Token::DoubleDot, start);
                i += 2;
            } else {
                add(Token::Dot, start);
                ++i;
            }
            continue;
        case u'@':
            add(Token::At, start);
            ++i;
            continue;
        case u',':
            add(Token::Comma, start);
            ++i;
            continue;
        case u'(':
            add(Token::LParen, start);
            ++i;
            continue;
        case u')':
            add(Token::RParen, start);
            ++i;
            continue;
        case u'[':
            add(Token::LBracket, start);
            ++i;
            continue;
        case u']':
            add(Token::RBracket, start);
            ++i;
            continue;
        case u'|':
            add(Token::Pipe, start);
            ++i;
            continue;
        case u'+':
            add(Token::Plus, start);
            ++i;
            continue;
        case u'-':
            add(Token::Minus, start);
            ++i;
            continue;
        case u'=':
            add(Token::Eq, start);
            ++i;
            continue;
        case u'!':
            if (i + 1 < n && s[i + 1] == u'=') {
                add(Token::Neq, start);
                i += 2;
                continue;
            }
            return fail("'!' must be followed by '='", start);
        case u'<':
            if (i + 1 < n && s[i + 1] == u'=') {
                add(Token::Le, start);
                i += 2;
            } else {
                add(Token::Lt, start);
                ++i;
            }
            continue;
        case u'>':
            if (i + 1 < n && s[i + 1] == u'=') {
                add(Token::Ge, start);
                i += 2;
            } else {
                add(Token::Gt, start);
                ++i;
            }
            continue;
        case u'*':
            add(operatorMayFollow(tokens) ? Token::Multiply : Token::Star, start);
            ++i;
            continue;
        case u'$': {
            std::int64_t j = readNCName(i + 1);
            if (j == i + 1)
                return fail("expected a variable name after '$'", start);
            VelString first = expression.mid(i + 1, j - i - 1);
            Token &t = add(Token::Variable, start);
            // A colon is taken only when a local name follows it directly, so whitespace cannot
            // stand inside `$p:x`. For that input text is `p:x`, prefix `p` and local `x`.
            if (j + 1 < n && s[j] == u':' && isNameStart(s[j + 1])) {
                std::int64_t k = readNCName(j + 1);
                t.prefix = first;
                t.local = expression.mid(j + 1, k - j - 1);
                j = k;
            } else {
                t.local = first;
            }
            t.text = expression.mid(i + 1, j - i - 1);
            i = j;
            continue;
        }
        default:
            break;
        }
        if (!isNameStart(c))
            return fail("unexpected character", start);

        std::int64_t j = readNCName(i);
        VelString first = expression.mid(i, j - i);
        // Where an operator is due, a name has to be one of the four operator words. `div div div`
        // thus gives Name, Div, Name, and `a b` fails at b. A hyphen belongs to the name, so `a-b`
        // is one Name while `a - b` is a subtraction.
        if (operatorMayFollow(tokens)) {
            Token::Type op = Token::End;
            if (first == "and")
                op = Token::And;
            else if (first == "or")
                op = Token::Or;
            else if (first == "div")
                op = Token::Div;
            else if (first == "mod")
                op = Token::Mod;
            if (op == Token::End)
                return fail("expected an operator", start);
            add(op, start);
            i = j;
            continue;
        }
        VelString prefix;
        VelString local = first;
        // A double colon is left alone here, since it marks the name as an axis rather than a
        // prefix.
        if (j < n && s[j] == u':' && !(j + 1 < n && s[j + 1] == u':')) {
            if (j + 1 < n && s[j + 1] == u'*') {
                Token &t = add(Token::PrefixStar, start);
                t.prefix = first;
                t.text = expression.mid(i, j + 2 - i);
                i = j + 2;
                continue;
            }
            if (!(j + 1 < n && isNameStart(s[j + 1])))
                return fail("expected a local name after ':'", j);
            std::int64_t k = readNCName(j + 1);
            prefix = first;
            local = expression.mid(j + 1, k - j - 1);
            j = k;
        }
        const VelString qname = expression.mid(i, j - i);
        // Whitespace may separate a name from its `::` or `(`, so the look ahead skips it; `child
        // :: a` is still an axis.
        std::int64_t after = skipSpace(j);
        Token::Type type = Token::Name;
        if (prefix.isNull() && after + 1 < n && s[after] == u':' && s[after + 1] == u':') {
            type = Token::AxisName;
            // The `::` is swallowed with the axis name and gets no token, so the parser finds the
            // node test directly after AxisName.
            after += 2;
        } else if (after < n && s[after] == u'(') {
            // A prefixed name before a parenthesis is always a function: `text(` is a node type,
            // `p:text(` a function.
            bool nodeType = prefix.isNull() && (first == "comment" || first == "text" ||
                                                first == "processing-instruction" || first == "node");
            type = nodeType ? Token::NodeType : Token::FunctionName;
            after = j; // the parenthesis stays a token of its own
        } else {
            after = j;
        }
        Token &t = add(type, start);
        t.text = qname;
        t.prefix = prefix;
        t.local = local;
        i = after;
    }
    // End is placed one past the last character, so for `a +` an error at the end is reported at
    // position 4.
    add(Token::End, n);
    return true;
}

} // namespace velxpath
