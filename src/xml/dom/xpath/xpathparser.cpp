// Parses tokens into a Program with an explicit stack of frames.
#include "xpathparser.h"

#include <utility>

namespace velxpath {
namespace {

// Builds the expression tree as a flat list of Expr nodes in the Program that refer to each other
// by index. The parser is an operator-precedence loop with one frame for each open parenthesis,
// predicate or argument, so deep nesting takes heap rather than call stack. The entry point
// tokenizes, parses, checks argument counts and finally shortens `//` steps, and each stage relies
// on the success of the one before. The function table serves name lookup while parsing and the
// count check afterwards.
struct FunctionInfo {
    const char *name;
    Function function;
    int minArgs;
    int maxArgs; // -1: any number
};

const FunctionInfo kFunctions[] = {
    {"last", Function::Last, 0, 0},
    {"position", Function::Position, 0, 0},
    {"count", Function::Count, 1, 1},
    {"id", Function::Id, 1, 1},
    {"local-name", Function::LocalName, 0, 1},
    {"namespace-uri", Function::NamespaceUri, 0, 1},
    {"name", Function::Name, 0, 1},
    {"string", Function::String, 0, 1},
    {"concat", Function::Concat, 2, -1},
    {"starts-with", Function::StartsWith, 2, 2},
    {"contains", Function::Contains, 2, 2},
    {"substring-before", Function::SubstringBefore, 2, 2},
    {"substring-after", Function::SubstringAfter, 2, 2},
    {"substring", Function::Substring, 2, 3},
    {"string-length", Function::StringLength, 0, 1},
    {"normalize-space", Function::NormalizeSpace, 0, 1},
    {"translate", Function::Translate, 3, 3},
    {"boolean", Function::Boolean, 1, 1},
    {"not", Function::Not, 1, 1},
    {"true", Function::True, 0, 0},
    {"false", Function::False, 0, 0},
    {"lang", Function::Lang, 1, 1},
    {"number", Function::Number, 0, 1},
    {"sum", Function::Sum, 1, 1},
    {"floor", Function::Floor, 1, 1},
    {"ceiling", Function::Ceiling, 1, 1},
    {"round", Function::Round, 1, 1},
};

// Answers null for Unknown, which has no row. The other values reach a Call through this same
// table, which is why checkCalls can use the result without testing it.
const FunctionInfo *infoFor(Function f)
{
    for (const FunctionInfo &info : kFunctions)
        if (info.function == f)
            return &info;
    return nullptr;
}

// A higher number binds tighter. Negation sits between multiplication and union: `-a * b` is (-a)
// * b, but `-a | b` is -(a | b).
int precedence(Op op)
{
    switch (op) {
    case Op::Or:
        return 1;
    case Op::And:
        return 2;
    case Op::Eq:
    case Op::Neq:
        return 3;
    case Op::Lt:
    case Op::Le:
    case Op::Gt:
    case Op::Ge:
        return 4;
    case Op::Add:
    case Op::Sub:
        return 5;
    case Op::Mul:
    case Op::Div:
    case Op::Mod:
        return 6;
    case Op::Neg:
        return 7;
    case Op::Union:
        return 8;
    }
    return 0;
}

bool binaryOp(Token::Type t, Op &op)
{
    switch (t) {
    case Token::Or:
        op = Op::Or;
        return true;
    case Token::And:
        op = Op::And;
        return true;
    case Token::Eq:
        op = Op::Eq;
        return true;
    case Token::Neq:
        op = Op::Neq;
        return true;
    case Token::Lt:
        op = Op::Lt;
        return true;
    case Token::Le:
        op = Op::Le;
        return true;
    case Token::Gt:
        op = Op::Gt;
        return true;
    case Token::Ge:
        op = Op::Ge;
        return true;
    case Token::Plus:
        op = Op::Add;
        return true;
    case Token::Minus:
        op = Op::Sub;
        return true;
    case Token::Multiply:
        op = Op::Mul;
        return true;
    case Token::Div:
        op = Op::Div;
        return true;
    case Token::Mod:
        op = Op::Mod;
        return true;
    case Token::Pipe:
        op = Op::Union;
        return true;
    default:
        return false;
    }
}

// An unknown name leaves axis as it was.
bool axisNamed(const VelString &name, Axis &axis)
{
    static const std::pair<const char *, Axis> axes[] = {
        {"ancestor", Axis::Ancestor},
        {"ancestor-or-self", Axis::AncestorOrSelf},
        {"attribute", Axis::Attribute},
        {"child", Axis::Child},
        {"descendant", Axis::Descendant},
        {"descendant-or-self", Axis::DescendantOrSelf},
        {"following", Axis::Following},
        {"following-sibling", Axis::FollowingSibling},
        {"namespace", Axis::Namespace},
        {"parent", Axis::Parent},
        {"preceding", Axis::Preceding},
        {"preceding-sibling", Axis::PrecedingSibling},
        {"self", Axis::Self},
    };
    for (const auto &entry : axes)
        if (name == entry.first) {
            axis = entry.second;
            return true;
        }
    return false;
}

// Lets run tell a lone `/`, which is complete by itself, from a `/` that begins a longer path.
bool startsStep(Token::Type t)
{
    switch (t) {
    case Token::Name:
    case Token::PrefixStar:
    case Token::Star:
    case Token::NodeType:
    case Token::AxisName:
    case Token::At:
    case Token::Dot:
    case Token::DoubleDot:
        return true;
    default:
        return false;
    }
}

// Expressions are held by index throughout because add may reallocate the list; a reference from
// expr() must not be used after the next add.
class Parser {
public:
    Parser(std::vector<Token> &tokens, int maxNesting, Program &program)
        : m_tokens(tokens), m_maxNesting(maxNesting), m_program(program)
    {
    }

    bool run(VelString &message, int &position);

private:
    enum class FrameKind { Top, Paren, Predicate, Arguments };
    // An operator waiting for its right operand, kept with its source position so the finished
    // Expr can report it.
    struct PendingOp {
        Op op;
        int position;
    };
    // Each frame has its own operand and operator stacks, so operators never combine across a
    // bracket. An operand stays in current, outside the stack, until an operator or the end of the
    // frame comes, because steps and predicates may still extend it.
    struct Frame {
        FrameKind kind = FrameKind::Top;
        int owner = -1; // Predicate: the Path; Arguments: the Call
        int step = -1;  // Predicate: the step index, or -1 for the filter's predicates
        int opened = 0; // position of the opening token
        std::vector<int> operands;
        std::vector<PendingOp> ops;
        bool expectOperand = true;
        int current = -1; // the operand being built (a primary or a Path)
    };

    std::vector<Token> &m_tokens;
    int m_maxNesting;
    Program &m_program;
    // Moves only past tokens already recognised as something other than End, so it stays within
    // the token list.
    std::size_t m_at = 0;
    std::vector<Frame> m_frames;
    VelString m_message;
    int m_position = 0;

    bool fail(const char *what, int position)
    {
        m_message = VelString(what);
        m_position = position;
        return false;
    }
    const Token &peek() const { return m_tokens[m_at]; }

    int add(Expr &&e)
    {
        m_program.exprs.push_back(std::move(e));
        return int(m_program.exprs.size() - 1);
    }
    Expr &expr(int i) { return m_program.exprs[std::size_t(i)]; }

    // The current operand as a Path, wrapping a primary as the path's filter.
    int asPath(Frame &f)
    {
        // A Path is extended in place; anything else, such as a call in `id('x')/a`, becomes the
        // filter of a new Path.
        if (expr(f.current).kind == Expr::Path)
            return f.current;
        Expr p;
        p.kind = Expr::Path;
        p.filter = f.current;
        p.position = expr(f.current).position;
        f.current = add(std::move(p));
        return f.current;
    }

    bool parseStep(int path);
    bool reduce(Frame &f);
    bool reduceAll(Frame &f, int position);
    bool openFrame(FrameKind kind, int owner, int step, int position)
    {
        // The Top frame is not counted as nesting: with a limit of 2, two brackets may be open at
        // once and the third fails.
        if (int(m_frames.size()) > m_maxNesting)
            return fail("expression nested too deeply", position);
        Frame f;
        f.kind = kind;
        f.owner = owner;
        f.step = step;
        f.opened = position;
        m_frames.push_back(std::move(f));
        return true;
    }
};

// Reads one step at the current token and appends it to the path only when it is complete, so a
// failure adds no partial step. Predicates are not read here; run attaches them when it meets `[`.
bool Parser::parseStep(int path)
{
    const Token &t = m_tokens[m_at];
    Step step;
    // The abbreviations are whole steps: `.` is self::node() and `..` is parent::node(), with no
    // node test to follow.
    if (t.type == Token::Dot || t.type == Token::DoubleDot) {
        step.axis = t.type == Token::Dot ? Axis::Self : Axis::Parent;
        step.test = Test::AnyNode;
        ++m_at;
        expr(path).steps.push_back(std::move(step));
        return true;
    }
    if (t.type == Token::At) {
        step.axis = Axis::Attribute;
        ++m_at;
    } else if (t.type == Token::AxisName) {
        if (!axisNamed(t.text, step.axis))
            return fail("unknown axis", t.position);
        ++m_at;
    }
    // Without an axis this is still the token the step began with, and the step keeps its default
    // axis.
    const Token &test = m_tokens[m_at];
    switch (test.type) {
    case Token::Name:
        step.test = Test::Name;
        step.prefix = test.prefix;
        step.local = test.local;
        ++m_at;
        break;
    case Token::Star:
        step.test = Test::AnyName;
        ++m_at;
        break;
    case Token::PrefixStar:
        step.test = Test::PrefixAny;
        step.prefix = test.prefix;
        ++m_at;
        break;
    case Token::NodeType: {
        const VelString &name = test.text;
        // The lexer makes NodeType from four names only, so what is left after three comparisons
        // is processing-instruction.
        step.test = name == "node"      ? Test::AnyNode
                    : name == "text"    ? Test::Text
                    : name == "comment" ? Test::Comment
                                        : Test::PI;
        ++m_at; // the lexer only makes NodeType before '('
        ++m_at;
        // Only processing-instruction takes a literal; `text('x')` fails below for want of a
        // closing parenthesis.
        if (step.test == Test::PI && peek().type == Token::Literal) {
            step.hasTarget = true;
            step.local = peek().text;
            ++m_at;
        }
        if (peek().type != Token::RParen)
            return fail("expected ')' to close the node type test", peek().position);
        ++m_at;
        break;
    }
    default:
        return fail("expected a node test", test.position);
    }
    expr(path).steps.push_back(std::move(step));
    return true;
}

// Turns the topmost pending operator and its operands into one Expr and pushes that back as an
// operand.
bool Parser::reduce(Frame &f)
{
    PendingOp p = f.ops.back();
    f.ops.pop_back();
    Expr e;
    e.op = p.op;
    e.position = p.position;
    if (p.op == Op::Neg) {
        e.kind = Expr::Negate;
        e.lhs = f.operands.back();
        f.operands.pop_back();
    } else {
        e.kind = Expr::Binary;
        // The right operand was pushed last and so comes off first; for `a - b` swapping the two
        // would compute b - a.
        e.rhs = f.operands.back();
        f.operands.pop_back();
        e.lhs = f.operands.back();
        f.operands.pop_back();
    }
    f.operands.push_back(add(std::move(e)));
    return true;
}

// Closes a frame's expression: the operand still held in current joins the stack, then the pending
// operators are applied from the top down, leaving exactly one operand as the value.
bool Parser::reduceAll(Frame &f, int position)
{
    if (f.expectOperand)
        return fail("expected an expression", position);
    f.operands.push_back(f.current);
    f.current = -1;
    while (!f.ops.empty())
        reduce(f);
    return true;
}

// Alternates between expecting an operand and having just read one. In the operand switch a break
// means an error already recorded by fail, and leads out of the loop to where the message is
// copied out; progress is always a continue.
bool Parser::run(VelString &message, int &position)
{
    // Any limit of 0 or more admits this first frame, so the result needs no test.
    openFrame(FrameKind::Top, -1, -1, 1);
    for (;;) {
        // Opening or popping a frame can end this reference, so the frame's fields are set or
        // copied out before either happens.
        Frame &f = m_frames.back();
        const Token &t = m_tokens[m_at];
        if (f.expectOperand) {
            switch (t.type) {
            case Token::Minus:
                // Nothing is reduced here, as the operand of the minus is yet to come. An operand
                // is still expected, so `--1` stacks two negations, and in `2 * -3` the negation
                // is applied before the multiplication.
                f.ops.push_back({Op::Neg, t.position});
                ++m_at;
                continue;
            case Token::Number:
            case Token::Literal:
            case Token::Variable: {
                Expr e;
                e.kind = t.type == Token::Number    ? Expr::Number
                         : t.type == Token::Literal ? Expr::Literal
                                                    : Expr::Variable;
                e.number = t.number;
                e.text = t.text;
                e.position = t.position;
                f.current = add(std::move(e));
                f.expectOperand = false;
                ++m_at;
                continue;
            }
            case Token::FunctionName: {
                Expr e;
                e.kind = Expr::Call;
                e.text = t.text;
                // A prefixed name is never looked up among the core functions, so `p:count()`
                // stays Unknown and its argument count goes unchecked.
                e.function = t.prefix.isNull() ? functionNamed(t.text) : Function::Unknown;
                e.position = t.position;
                int call = add(std::move(e));
                // The call becomes this frame's operand before its arguments are read; openFrame
                // may move the frames, after which f could no longer be written.
                f.current = call;
                f.expectOperand = false;
                m_at += 2; // the name and its '('
                if (!openFrame(FrameKind::Arguments, call, -1, t.position))
                    break;
                // A new argument frame expects an operand, so the `)` of `last()` would be
                // rejected as a missing expression if it were not handled here.
                if (peek().type == Token::RParen) {
                    // No arguments: close the frame at once.
                    ++m_at;
                    m_frames.pop_back();
                }
                continue;
            }
            case Token::LParen:
                ++m_at;
                if (!openFrame(FrameKind::Paren, -1, -1, t.position))
                    break;
                continue;
            case Token::Slash:
            case Token::DoubleSlash: {
                Expr p;
                p.kind = Expr::Path;
                p.absolute = true;
                p.position = t.position;
                int path = add(std::move(p));
                f.current = path;
                f.expectOperand = false;
                ++m_at;
                // `//` stands for a descendant-or-self::node() step and needs another step after
                // it, whereas `/` may stand alone and then has no steps.
                if (t.type == Token::DoubleSlash) {
                    expr(path).steps.push_back(Step{Axis::DescendantOrSelf, Test::AnyNode, false, {}, {}, {}});
                    if (!startsStep(peek().type)) {
                        fail("expected a step after '//'", peek().position);
                        break;
                    }
                }
                if (startsStep(peek().type) && !parseStep(path))
                    break;
                continue;
            }
            default:
                // A relative path: neither absolute nor filtered, starting with the step at this
                // token.
                if (startsStep(t.type)) {
                    Expr p;
                    p.kind = Expr::Path;
                    p.position = t.position;
                    int path = add(std::move(p));
                    f.current = path;
                    f.expectOperand = false;
                    if (!parseStep(path))
                        break;
                    continue;
                }
                fail(t.type == Token::End ? "unexpected end of expression" : "expected an expression", t.position);
                break;
            }
            break; // an error
        }

        // After an operand.
        if (t.type == Token::LBracket) {
            Expr &cur = expr(f.current);
            // Stays -1 when the predicate applies to the operand as a whole. In `a/b[1]` it is 1,
            // the index of step b; in `(a)[1]` the wrapping path has no steps yet, so the
            // predicate goes to the filter.
            int step = -1;
            if (cur.kind == Expr::Path && !cur.steps.empty()) {
                step = int(cur.steps.size() - 1);
            } else if (cur.kind == Expr::Path && cur.filter < 0) {
                fail("a predicate needs a step or a primary expression before it", t.position);
                break;
            }
            // May add an expression, so cur must not be used from here on.
            int path = asPath(f);
            ++m_at;
            if (!openFrame(FrameKind::Predicate, path, step, t.position))
                break;
            continue;
        }
        if (t.type == Token::Slash || t.type == Token::DoubleSlash) {
            int path = asPath(f);
            // Catches `/ /a`, which the lexer delivers as two single slashes.
            if (expr(path).absolute && expr(path).steps.empty()) {
                fail("expected a step after '/'", t.position);
                break;
            }
            ++m_at;
            if (t.type == Token::DoubleSlash)
                expr(path).steps.push_back(Step{Axis::DescendantOrSelf, Test::AnyNode, false, {}, {}, {}});
            // After an operand a slash must lead to a step: `/` is a full expression but `a/` is
            // not.
            if (!startsStep(peek().type)) {
                fail("expected a step", peek().position);
                break;
            }
            if (!parseStep(path))
                break;
            continue;
        }
        Op op;
        if (binaryOp(t.type, op)) {
            f.operands.push_back(f.current);
            f.current = -1;
            const int p = precedence(op);
            // Reducing on equal precedence makes operators associate to the left: at the second
            // minus of `1 - 2 - 3` the first is applied, giving (1 - 2) - 3. In `1 + 2 * 3` the
            // plus (5) is weaker than the star (6) and waits.
            while (!f.ops.empty() && precedence(f.ops.back().op) >= p)
                reduce(f);
            f.ops.push_back({op, t.position});
            f.expectOperand = true;
            ++m_at;
            continue;
        }

        // The end of this frame's expression.
        if (!reduceAll(f, t.position))
            break;
        // Copies are taken because popping the frame below destroys what f refers to.
        const int value = f.operands.back();
        const FrameKind kind = f.kind;
        const int owner = f.owner;
        const int step = f.step;
        const int opened = f.opened;
        if (kind == FrameKind::Top) {
            // The outermost expression must use up all tokens; a stray bracket or a second
            // operand, as in `1 2`, ends up here.
            if (t.type != Token::End) {
                fail(t.type == Token::RParen     ? "unbalanced ')'"
                     : t.type == Token::RBracket ? "unbalanced ']'"
                                                 : "expected an operator",
                     t.position);
                break;
            }
            m_program.root = value;
            return true;
        }
        if (kind == FrameKind::Paren) {
            if (t.type != Token::RParen) {
                // When the input runs out the error points at the bracket left open, otherwise at
                // the token that does not fit.
                fail("expected ')'", t.type == Token::End ? opened : t.position);
                break;
            }
            ++m_at;
            m_frames.pop_back();
            Frame &parent = m_frames.back();
            // Without the wrapper the predicate of `(a/b)[1]` would land on step b and pick the
            // first b of each a, instead of the first of the whole result.
            if (expr(value).kind == Expr::Path) {
                // A parenthesised path is a primary: predicates after it filter its whole result.
                Expr wrapper;
                wrapper.kind = Expr::Path;
                wrapper.filter = value;
                wrapper.position = opened;
                parent.current = add(std::move(wrapper));
            } else {
                parent.current = value;
            }
            parent.expectOperand = false;
            continue;
        }
        if (kind == FrameKind::Predicate) {
            if (t.type != Token::RBracket) {
                fail("expected ']'", t.type == Token::End ? opened : t.position);
                break;
            }
            ++m_at;
            Expr &path = expr(owner);
            // Predicates are appended in source order, so `a[x][y]` lists x before y.
            if (step < 0)
                path.filterPredicates.push_back(value);
            else
                path.steps[std::size_t(step)].predicates.push_back(value);
            m_frames.pop_back();
            continue;
        }
        // Arguments.
        expr(owner).args.push_back(value);
        if (t.type == Token::Comma) {
            ++m_at;
            // A comma swaps in an empty frame with the same owner, so the next argument starts
            // with clean stacks and the nesting depth does not grow. It expects an operand again,
            // which makes `f(a,)` an error.
            Frame fresh;
            fresh.kind = FrameKind::Arguments;
            fresh.owner = owner;
            fresh.opened = opened;
            m_frames.back() = std::move(fresh);
            continue;
        }
        if (t.type != Token::RParen) {
            fail("expected ',' or ')' in the argument list", t.type == Token::End ? opened : t.position);
            break;
        }
        ++m_at;
        m_frames.pop_back();
    }
    message = m_message;
    position = m_position;
    return false;
}

// Checks the argument counts of the core functions.
bool checkCalls(Program &program, VelString &message, int &position)
{
    // Runs over the flat list once parsing is done, when argument lists are complete; nested calls
    // are entries of their own and need no descent.
    for (const Expr &e : program.exprs) {
        if (e.kind != Expr::Call || e.function == Function::Unknown)
            continue;
        const FunctionInfo *info = infoFor(e.function);
        const int n = int(e.args.size());
        // A negative maximum means no upper bound, as for concat, which only needs two or more.
        if (n < info->minArgs || (info->maxArgs >= 0 && n > info->maxArgs)) {
            message = VelString("wrong number of arguments for ").append(e.text).append("()");
            position = e.position;
            return false;
        }
    }
    return true;
}

// `//name` (descendant-or-self::node()/child::name) selects what descendant::name selects when
// the child step has no predicate that depends on positions; the shorter path is faster.
bool dependsOnPosition(const Program &program, int root)
{
    // A cautious answer: true means the predicate may depend on position, false that it does not.
    // `[@a = 'x']` gives false, while `[@a = 1]` gives true merely for holding a number, which
    // costs only the shorter path.
    std::vector<int> work{root};
    while (!work.empty()) {
        const Expr &e = program.exprs[std::size_t(work.back())];
        work.pop_back();
        switch (e.kind) {
        case Expr::Number:
        case Expr::Variable:
            return true; // a number (or a variable that may hold one) selects by position
        case Expr::Literal:
            break;
        case Expr::Call:
            // Besides last and position these are functions that yield a number, which as a
            // predicate is compared with the position, and unknown ones, which may yield anything.
            if (e.function == Function::Last || e.function == Function::Position || e.function == Function::Unknown ||
                e.function == Function::Number || e.function == Function::Sum || e.function == Function::Count ||
                e.function == Function::Floor || e.function == Function::Ceiling || e.function == Function::Round ||
                e.function == Function::StringLength)
                return true;
            for (int a : e.args)
                work.push_back(a);
            break;
        case Expr::Binary:
            // Arithmetic yields a number, so the operands need no look; comparisons, and, or and
            // union depend on their operands.
            if (e.op == Op::Add || e.op == Op::Sub || e.op == Op::Mul || e.op == Op::Div || e.op == Op::Mod)
                return true;
            work.push_back(e.lhs);
            work.push_back(e.rhs);
            break;
        case Expr::Negate:
            return true;
        case Expr::Path:
            // Predicates inside a path have contexts of their own; only the filter matters.
            if (e.filter >= 0)
                work.push_back(e.filter);
            break;
        }
    }
    return false;
}

// Rewrites each path on its own: `//a//b` goes from four steps to two, descendant::a and
// descendant::b. `//b[1]` is left alone, since it selects the first b under each parent while
// descendant::b[1] would select a single one.
void shortenDescendantSteps(Program &program)
{
    for (std::size_t i = 0; i < program.exprs.size(); ++i) {
        std::vector<Step> &steps = program.exprs[i].steps;
        if (steps.size() < 2)
            continue;
        std::vector<Step> out;
        out.reserve(steps.size());
        for (std::size_t s = 0; s < steps.size(); ++s) {
            Step &step = steps[s];
            // The first step must have no predicates, as they would be lost in the merge. The same
            // steps written out in full match as well.
            if (step.axis == Axis::DescendantOrSelf && step.test == Test::AnyNode && step.predicates.empty() &&
                s + 1 < steps.size() && steps[s + 1].axis == Axis::Child) {
                bool positional = false;
                for (int p : steps[s + 1].predicates)
                    positional = positional || dependsOnPosition(program, p);
                if (!positional) {
                    // The child step keeps its test and predicates and only changes its axis.
                    Step merged = std::move(steps[s + 1]);
                    merged.axis = Axis::Descendant;
                    out.push_back(std::move(merged));
                    // Skips the child step just merged, in addition to the loop's own increment.
                    ++s;
                    continue;
                }
            }
            out.push_back(std::move(step));
        }
        program.exprs[i].steps = std::move(out);
    }
}

} // namespace

// Unknown is an answer and not an error: parse accepts calls to functions outside the table.
Function functionNamed(const VelString &name)
{
    for (const FunctionInfo &info : kFunctions)
        if (name == info.name)
            return info.function;
    return Function::Unknown;
}

// Nodes are added to program as parsing goes on, so after a failure it may hold some of them and
// should not be evaluated.
bool parse(const VelString &expression, int maxNesting, Program &program, VelString &message, int &position)
{
    std::vector<Token> tokens;
    if (!tokenize(expression, tokens, message, position))
        return false;
    Parser parser(tokens, maxNesting, program);
    if (!parser.run(message, position) || !checkCalls(program, message, position))
        return false;
    // Only step lists change here, so expression indices, the root among them, remain valid.
    shortenDescendantSteps(program);
    return true;
}

} // namespace velxpath
