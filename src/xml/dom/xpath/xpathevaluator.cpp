// Runs a Program over a tree with explicit stacks.
#include "xpathevaluator.h"

#include "xpathfunctions.h"
#include "xpathorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_set>

namespace velxpath {
namespace {

inline bool sameText(const VelString &a, const VelString &b);

// Remembers whether a string equals the wanted one, by the address of its characters. The
// parser shares one string among all nodes of a name, so the walk mostly decides without
// reading the string itself (a cache miss per node on a large tree). Strings cannot move or
// die during an evaluation: the tree does not change.
class TextMemo {
public:
    [[gnu::always_inline]] bool equals(const VelString &s, const VelString &wanted)
    {
        const char16_t *key = s.utf16();
        if (key == m_lastEqual) // most nodes a test meets share the one string it matches
            return true;
        const std::size_t slot = (reinterpret_cast<std::uintptr_t>(key) >> 4) & (kSlots - 1);
        if (m_keys[slot] == key)
            return m_values[slot];
        return learn(slot, key, s, wanted);
    }

private:
    bool learn(std::size_t slot, const char16_t *key, const VelString &s, const VelString &wanted)
    {
        const bool same = sameText(s, wanted);
        m_keys[slot] = key;
        m_values[slot] = same;
        if (same)
            m_lastEqual = key;
        return same;
    }

    static constexpr std::size_t kSlots = 32;
    const char16_t *m_lastEqual = nullptr;
    const char16_t *m_keys[kSlots] = {};
    bool m_values[kSlots] = {};
};

// A step's name test with its prefix resolved for this evaluation.
struct NameTest {
    const Step *step;
    VelString uri;           // namespace URI of the prefix (null for none)
    VelString qualified;     // prefix:local or prefix: as written, for nodes made without namespaces
    TextMemo localNames;     // against step->local, for nodes made with namespaces
    TextMemo qualifiedNames; // against qualified, for nodes made without
    TextMemo uris;
};

inline bool sameText(const VelString &a, const VelString &b)
{
    if (a.isSharedWith(b))
        return true;
    const std::int64_t n = a.size();
    return n == b.size() && std::memcmp(a.utf16(), b.utf16(), std::size_t(n) * 2) == 0;
}

// The name part of a Name or PrefixAny test (AnyName passes everything), from the strings of
// an element or attribute.
inline bool matchesName(NameTest &t, bool namespaceUnaware, const VelString &name, const VelString &uri)
{
    switch (t.step->test) {
    case Test::Name:
        if (namespaceUnaware)
            return t.qualifiedNames.equals(name, t.qualified);
        if (!t.localNames.equals(name, t.step->local))
            return false;
        return t.uri.isEmpty() ? uri.isEmpty() : t.uris.equals(uri, t.uri);
    case Test::PrefixAny:
        if (namespaceUnaware)
            return name.startsWith(t.qualified);
        return !t.uri.isEmpty() && sameText(uri, t.uri);
    case Test::AnyName:
        return true;
    default:
        return false;
    }
}

bool matchesTyped(Node n, VelDomNode::NodeType type, NameTest &t, Kind principal)
{
    const Step &s = *t.step;
    const Kind k = kindOfType(type);
    switch (s.test) {
    case Test::AnyNode:
        return true;
    case Test::Text:
        return k == Kind::Text;
    case Test::Comment:
        return k == Kind::Comment;
    case Test::PI:
        return k == Kind::PI && (!s.hasTarget || sameText(n->name, s.local));
    case Test::AnyName:
        return k == principal;
    case Test::PrefixAny:
    case Test::Name:
        return k == principal && matchesName(t, n->namespaceUnaware, n->name, n->namespaceURI);
    }
    return false;
}

bool matches(Node n, NameTest &t, Kind principal)
{
    return matchesTyped(n, n->nodeType(), t, principal);
}

// True when the test passes elements only (a name test on an axis other than attribute).
inline bool elementsOnly(const NameTest &t)
{
    const Test k = t.step->test;
    return t.step->axis != Axis::Attribute && t.step->axis != Axis::Namespace &&
           (k == Test::Name || k == Test::AnyName || k == Test::PrefixAny);
}

// Calls f(match) with match(node, type) deciding the step's test: the walks of the child and
// descendant axes inline it, specialised for the common tests, instead of calling out per node.
template <typename F> decltype(auto) withMatcher(NameTest &t, Kind principal, F &&f)
{
    const Test k = t.step->test;
    if (k == Test::Name && principal == Kind::Element)
        return f([&t](Node n, VelDomNode::NodeType type) {
            if (type != VelDomNode::ELEMENT_NODE)
                return false;
            if (n->namespaceUnaware)
                return t.qualifiedNames.equals(n->name, t.qualified);
            return t.localNames.equals(n->name, t.step->local) &&
                   (t.uri.isEmpty() ? n->namespaceURI.isEmpty() : t.uris.equals(n->namespaceURI, t.uri));
        });
    if (k == Test::AnyNode)
        return f([](Node, VelDomNode::NodeType) { return true; });
    if (k == Test::AnyName && principal == Kind::Element)
        return f([](Node, VelDomNode::NodeType type) { return type == VelDomNode::ELEMENT_NODE; });
    return f([&t, principal](Node n, VelDomNode::NodeType type) { return matchesTyped(n, type, t, principal); });
}

// Calls f(m) for the nodes of the axis from n that pass the test, in the axis's order, until
// f answers false.
template <typename F> void forEachOnAxis(Node n, NameTest &t, std::vector<Node> &scratch, F &&f)
{
    const Axis axis = t.step->axis;
    const Kind principal = axis == Axis::Attribute ? Kind::Attribute : Kind::Element;
    auto take = [&](Node m) { return !matches(m, t, principal) || f(m); }; // false: stop
    const bool isAttr = n->nodeType() == VelDomNode::ATTRIBUTE_NODE;
    switch (axis) {
    case Axis::Self:
        take(n);
        break;
    case Axis::Child:
        if (!isAttr)
            withMatcher(t, principal, [&](auto match) {
                forEachChild(n, [&](Node c, VelDomNode::NodeType type) { return !match(c, type) || f(c); });
            });
        break;
    case Axis::DescendantOrSelf:
        if (!take(n))
            break;
        [[fallthrough]];
    case Axis::Descendant:
        if (!isAttr)
            withMatcher(t, principal, [&](auto match) {
                forEachDescendant(n, [&](Node c, VelDomNode::NodeType type) { return !match(c, type) || f(c); });
            });
        break;
    case Axis::Parent:
        if (Node p = parentOf(n))
            take(p);
        break;
    case Axis::AncestorOrSelf:
        if (!take(n))
            break;
        [[fallthrough]];
    case Axis::Ancestor:
        for (Node p = parentOf(n); p; p = parentOf(p))
            if (!take(p))
                break;
        break;
    case Axis::FollowingSibling:
        for (Node s = nextSibling(n); s; s = nextSibling(s))
            if (!take(s))
                break;
        break;
    case Axis::PrecedingSibling:
        for (Node s = previousSibling(n); s; s = previousSibling(s))
            if (!take(s))
                break;
        break;
    case Axis::Following:
        for (Node f = followingOf(n); f; f = nextInSubtree(f, nullptr))
            if (!take(f))
                break;
        break;
    case Axis::Preceding: {
        // Reverse document order. `below` counts the levels under the siblings of n and of
        // its ancestors: climbing from level 0 reaches an ancestor, which this axis leaves out.
        Node x = isAttr ? parentOf(n) : n;
        int below = 0;
        while (x) {
            if (Node s = previousSibling(x)) {
                x = s;
                while (Node l = lastChild(x)) {
                    x = l;
                    ++below;
                }
                if (!take(x))
                    break;
            } else {
                x = parentOf(x);
                if (x && below > 0) {
                    --below;
                    if (!take(x))
                        break;
                }
            }
        }
        break;
    }
    case Axis::Attribute:
        scratch.clear();
        attributesOf(n, scratch);
        for (Node a : scratch)
            if (matchesTyped(a, VelDomNode::ATTRIBUTE_NODE, t, principal) && !f(a))
                break;
        break;
    case Axis::Namespace:
        break; // namespace nodes are not modelled
    }
}

// Appends the nodes of the axis from n that pass the test, in the axis's order.
void collectAxis(Node n, NameTest &t, std::vector<Node> &out, std::vector<Node> &scratch)
{
    forEachOnAxis(n, t, scratch, [&](Node m) {
        out.push_back(m);
        return true;
    });
}

struct PathState {
    std::vector<Node> current; // contexts of the step being run (document order)
    std::vector<Node> next;    // what the step selected so far
    std::vector<Node> candidates;
    std::vector<Node> kept;
    bool flat = true; // no node of current is an ancestor of another
    bool nextNeedsSort = false;
    bool filtering = false; // running the filter's predicates, not a step's
    std::size_t step = 0;
    std::size_t context = 0;
    std::size_t predicate = 0;
    std::size_t candidate = 0;
};

enum State : int {
    Start = 0,
    // Path states
    PathFilterDone = 1,
    PathStep,
    PathContext,
    PathPredicate,
    PathPredicateEval,
    PathPredicateResult,
};

// An element of descendant::a/child::b's walk that passed a, with what it has of b.
struct OpenParent {
    Node element;
    std::size_t taken; // children that passed b so far
    Node last;
};

struct Frame {
    int expr;
    Node node;
    std::int64_t position;
    std::int64_t size;
    int state = Start;
    std::size_t path = 0; // index of the PathState
};

class Machine {
public:
    Machine(const Program &program, const Bindings &bindings) : m_program(program), m_bindings(bindings) {}
    bool run(Node context, Value &out, VelString &error);

private:
    const Program &m_program;
    const Bindings &m_bindings;
    std::vector<Frame> m_frames;
    std::vector<Value> m_values;
    std::vector<PathState> m_paths;
    std::size_t m_pathDepth = 0;
    std::vector<NameTest> m_tests; // by step, in the order of prepare()
    std::unordered_map<const Step *, std::size_t> m_testIndex;
    std::vector<std::vector<Node>> m_pool;
    std::vector<Node> m_scratch;
    std::vector<OpenParent> m_open; // runDescendantThenChild's
    DocumentOrder m_order;
    VelString m_error;

    const Expr &expr(int i) const { return m_program.exprs[std::size_t(i)]; }
    bool prepare();
    std::vector<Node> takeVector()
    {
        if (m_pool.empty())
            return {};
        std::vector<Node> v = std::move(m_pool.back());
        m_pool.pop_back();
        v.clear();
        return v;
    }
    void recycle(Value &v)
    {
        if (v.nodes.capacity())
            m_pool.push_back(std::move(v.nodes));
        v.nodes = {};
    }
    // Schedules the evaluation of e; the caller's frame reference is stale afterwards.
    void push(int e, Node node, std::int64_t pos, std::int64_t size)
    {
        m_frames.push_back(Frame{e, node, pos, size, Start, 0});
    }
    void pushValue(Value &&v) { m_values.push_back(std::move(v)); }
    Value popValue()
    {
        Value v = std::move(m_values.back());
        m_values.pop_back();
        return v;
    }
    bool stepPath(Frame &f);
    void runStepWithoutPredicates(PathState &ps, NameTest &t);
    bool runDescendantThenChild(PathState &ps, NameTest &outer, NameTest &inner);
    bool compare(Op op, Value &a, Value &b);
    bool collectPositional(Node n, NameTest &t, const Expr &predicate, std::vector<Node> &out);
    bool filterSimple(const Expr &predicate, std::vector<Node> &candidates);
    const Step *simpleStep(int exprIndex) const;
    bool fail(VelString message)
    {
        m_error = std::move(message);
        return false;
    }
};

bool Machine::prepare()
{
    // Bindings are checked before anything runs, so an error never depends on the data.
    for (const Expr &e : m_program.exprs) {
        if (e.kind == Expr::Call && e.function == Function::Unknown)
            return fail(VelString("unknown function ").append(e.text).append("()"));
        if (e.kind == Expr::Variable && !m_bindings.variables.count(e.text.toStdU16String()))
            return fail(VelString("unbound variable $").append(e.text));
        for (const Step &s : e.steps) {
            NameTest t{&s, VelString(), VelString(), {}, {}, {}};
            if ((s.test == Test::Name || s.test == Test::PrefixAny) && !s.prefix.isEmpty()) {
                auto it = m_bindings.namespaces.find(s.prefix.toStdU16String());
                if (it == m_bindings.namespaces.end())
                    return fail(VelString("unbound namespace prefix ").append(s.prefix));
                t.uri = it->second;
                t.qualified = s.prefix;
                t.qualified.append(u':');
                if (s.test == Test::Name)
                    t.qualified.append(s.local);
            } else if (s.test == Test::Name) {
                t.qualified = s.local;
            }
            m_testIndex[&s] = m_tests.size();
            m_tests.push_back(std::move(t));
        }
    }
    return true;
}

// One step over every context at once, for steps without predicates.
void Machine::runStepWithoutPredicates(PathState &ps, NameTest &t)
{
    const Axis axis = t.step->axis;
    std::vector<Node> &out = ps.next;
    out.clear();
    const std::size_t n = ps.current.size();
    bool anyAttribute = false;
    if (n > 1)
        for (Node c : ps.current)
            if (c->nodeType() == VelDomNode::ATTRIBUTE_NODE) {
                anyAttribute = true;
                break;
            }
    if ((axis == Axis::Descendant || axis == Axis::DescendantOrSelf) && n > 1 && !anyAttribute) {
        // Contexts come in document order: one that lies inside the subtree of an earlier one
        // adds nothing, and is met while that subtree is walked. Each node is visited once.
        const Kind principal = Kind::Element;
        std::size_t i = 0;
        while (i < n) {
            Node c = ps.current[i++];
            if (axis == Axis::DescendantOrSelf && matches(c, t, principal))
                out.push_back(c);
            withMatcher(t, principal, [&](auto match) {
                forEachDescendant(c, [&](Node d, VelDomNode::NodeType type) {
                    while (i < n && ps.current[i] == d)
                        ++i;
                    if (match(d, type))
                        out.push_back(d);
                    return true;
                });
            });
        }
        ps.flat = false;
        return;
    }
    for (Node c : ps.current) {
        const std::size_t before = out.size();
        collectAxis(c, t, out, m_scratch);
        if (isReverse(axis))
            std::reverse(out.begin() + std::ptrdiff_t(before), out.end());
    }
    const bool downward = axis == Axis::Child || axis == Axis::Descendant || axis == Axis::DescendantOrSelf;
    if (downward && n > 1 && !ps.flat)
        ps.flat = isFlat(ps.current);
    bool ordered = n <= 1 || axis == Axis::Self || axis == Axis::Attribute || axis == Axis::Namespace ||
                   (downward && ps.flat && !anyAttribute);
    if (!ordered)
        m_order.sort(out);
    ps.flat =
        (axis == Axis::Child || axis == Axis::Attribute || axis == Axis::Self || axis == Axis::Namespace) && ps.flat;
    if (n <= 1 && (axis == Axis::Child || axis == Axis::Attribute || axis == Axis::Self || axis == Axis::Parent ||
                   axis == Axis::FollowingSibling || axis == Axis::PrecedingSibling))
        ps.flat = true;
}

// descendant::a/child::b, without predicates or with a lone [k] or [last()] on b, in one walk
// in document order: a node is taken when it passes b and its parent is an a, counted among
// that parent's children as the walk meets them. A walk of each a's children before its
// subtree would run ahead into memory the walk has not reached yet, a cache miss per child
// that no prefetcher hides (children lie apart, each one's address known only from the one
// before); the one walk reads the tree front to back, and makes no node-set of the a's.
// Answers false, having done nothing, when the steps have another form.
bool Machine::runDescendantThenChild(PathState &ps, NameTest &outer, NameTest &inner)
{
    const Step &a = *outer.step;
    const Step &b = *inner.step;
    if ((a.axis != Axis::Descendant && a.axis != Axis::DescendantOrSelf) || !a.predicates.empty() ||
        b.axis != Axis::Child || b.predicates.size() > 1 || ps.current.empty())
        return false;
    enum { All, Kth, Last } pick = All;
    std::size_t k = 0;
    if (!b.predicates.empty()) {
        const Expr &p = expr(b.predicates.front());
        if (p.kind == Expr::Number) {
            pick = Kth;
            const double want = p.number;
            if (want >= 1 && want <= 1e15 && std::floor(want) == want)
                k = std::size_t(want); // else no node has that position: k stays 0
        } else if (p.kind == Expr::Call && p.function == Function::Last) {
            pick = Last;
        } else {
            return false;
        }
    }
    for (Node c : ps.current)
        if (c->nodeType() == VelDomNode::ATTRIBUTE_NODE)
            return false;

    std::vector<Node> &out = ps.next;
    out.clear();
    // The a's entered and not yet left, innermost last: the parent of a node the walk meets
    // is an a exactly when it is the innermost one.
    std::vector<OpenParent> &open = m_open;
    open.clear();
    bool nested = false; // an a inside another: their children interleave
    auto enter = [&](Node e) {
        nested = nested || !open.empty();
        open.push_back(OpenParent{e, 0, nullptr});
    };
    auto leave = [&](Node e) {
        if (open.empty() || open.back().element != e)
            return;
        if (pick == Last && open.back().last)
            out.push_back(open.back().last);
        open.pop_back();
    };
    const std::size_t n = ps.current.size();
    std::size_t i = 0;
    if (pick != Kth || k > 0) {
        withMatcher(outer, Kind::Element, [&](auto isA) {
            withMatcher(inner, Kind::Element, [&](auto isB) {
                while (i < n) {
                    Node c = ps.current[i++];
                    // Contexts come in document order; one inside the subtree of an earlier
                    // one is met by the walk of that subtree (as in runStepWithoutPredicates).
                    const bool self = a.axis == Axis::DescendantOrSelf && isA(c, c->nodeType()) && c->firstChild;
                    if (self)
                        enter(c);
                    forEachDescendantLeaving(
                        c,
                        [&](Node d, VelDomNode::NodeType type) {
                            while (i < n && ps.current[i] == d)
                                ++i;
                            if (!open.empty() && isB(d, type) && parentOf(d) == open.back().element) {
                                OpenParent &p = open.back();
                                ++p.taken;
                                if (pick == All || (pick == Kth && p.taken == k))
                                    out.push_back(d);
                                else if (pick == Last)
                                    p.last = d;
                            }
                            if (type == VelDomNode::ELEMENT_NODE && d->firstChild && isA(d, type))
                                enter(d);
                        },
                        leave);
                    if (self)
                        leave(c);
                }
            });
        });
    }
    // Taken as met, children are in document order; a last child is known only when its
    // parent is left, after the children of a's nested below it.
    ps.flat = !nested;
    if (nested && pick == Last)
        m_order.sort(out);
    return true;
}

// Advances a Path frame; answers false on an error. Pushes child frames as needed.
bool Machine::stepPath(Frame &frameRef)
{
    const std::size_t frameIndex = std::size_t(&frameRef - m_frames.data());
    for (;;) {
        Frame &f = m_frames[frameIndex];
        const Expr &e = expr(f.expr);
        PathState &ps = m_paths[f.path];
        switch (f.state) {
        case Start:
            if (e.filter >= 0) {
                f.state = PathFilterDone;
                push(e.filter, f.node, f.position, f.size);
                return true;
            }
            ps.current.clear();
            ps.current.push_back(e.absolute ? rootOf(f.node) : f.node);
            ps.flat = true;
            f.state = PathStep;
            continue;
        case PathFilterDone: {
            Value v = popValue();
            if (v.type != Value::NodeSet)
                return fail("a predicate or a location step applies only to a node-set");
            ps.current.swap(v.nodes);
            recycle(v);
            ps.flat = ps.current.size() <= 1;
            if (!e.filterPredicates.empty()) {
                ps.filtering = true;
                ps.candidates.swap(ps.current);
                ps.current.clear();
                ps.predicate = 0;
                f.state = PathPredicate;
                continue;
            }
            f.state = PathStep;
            continue;
        }
        case PathStep: {
            if (ps.step == e.steps.size()) {
                Value v;
                v.type = Value::NodeSet;
                v.nodes = takeVector();
                v.nodes.swap(ps.current);
                --m_pathDepth;
                m_frames.pop_back();
                pushValue(std::move(v));
                return true;
            }
            const Step &s = e.steps[ps.step];
            NameTest &t = m_tests[m_testIndex.at(&s)];
            if (ps.step + 1 < e.steps.size() &&
                runDescendantThenChild(ps, t, m_tests[m_testIndex.at(&e.steps[ps.step + 1])])) {
                ps.current.swap(ps.next);
                ps.step += 2;
                continue;
            }
            if (s.predicates.empty() || ps.current.empty()) {
                runStepWithoutPredicates(ps, t);
                ps.current.swap(ps.next);
                ++ps.step;
                continue;
            }
            ps.next.clear();
            ps.context = 0;
            const Axis a = s.axis;
            if ((a == Axis::Child || a == Axis::Descendant || a == Axis::DescendantOrSelf) && ps.current.size() > 1 &&
                !ps.flat)
                ps.flat = isFlat(ps.current);
            ps.nextNeedsSort =
                !(ps.current.size() <= 1 || a == Axis::Self || a == Axis::Attribute ||
                  ((a == Axis::Child || a == Axis::Descendant || a == Axis::DescendantOrSelf) && ps.flat));
            f.state = PathContext;
            continue;
        }
        case PathContext: {
            const Step &s = e.steps[ps.step];
            if (ps.context == ps.current.size()) {
                if (ps.nextNeedsSort)
                    m_order.sort(ps.next);
                const Axis a = s.axis;
                const bool single = ps.current.size() <= 1;
                ps.flat = ((a == Axis::Child || a == Axis::Attribute || a == Axis::Self) && ps.flat) ||
                          (single && (a == Axis::Child || a == Axis::Attribute || a == Axis::Self ||
                                      a == Axis::Parent || a == Axis::FollowingSibling || a == Axis::PrecedingSibling));
                ps.current.swap(ps.next);
                ++ps.step;
                f.state = PathStep;
                continue;
            }
            NameTest &test = m_tests[m_testIndex.at(&s)];
            if (s.predicates.size() == 1) {
                // A lone [k] or [last()] picks at most one node a context, in the axis's order:
                // straight into the step's result, for every context in one loop.
                const Expr &only = expr(s.predicates.front());
                while (ps.context < ps.current.size() && collectPositional(ps.current[ps.context], test, only, ps.next))
                    ++ps.context;
                if (ps.context == ps.current.size())
                    continue;
            }
            ps.candidates.clear();
            ps.predicate = 0;
            ps.filtering = false;
            f.state = PathPredicate;
            if (collectPositional(ps.current[ps.context], test, expr(s.predicates.front()), ps.candidates)) {
                ps.predicate = 1; // the first predicate is applied already
                continue;
            }
            collectAxis(ps.current[ps.context], test, ps.candidates, m_scratch);
            continue;
        }
        case PathPredicate: {
            const std::vector<int> &preds = ps.filtering ? e.filterPredicates : e.steps[ps.step].predicates;
            if (ps.predicate == preds.size() || ps.candidates.empty()) {
                if (ps.filtering) {
                    ps.current.swap(ps.candidates);
                    ps.filtering = false;
                    f.state = PathStep;
                    continue;
                }
                const Axis a = e.steps[ps.step].axis;
                if (isReverse(a))
                    ps.next.insert(ps.next.end(), ps.candidates.rbegin(), ps.candidates.rend());
                else
                    ps.next.insert(ps.next.end(), ps.candidates.begin(), ps.candidates.end());
                ++ps.context;
                f.state = PathContext;
                continue;
            }
            const Expr &p = expr(preds[ps.predicate]);
            // Common positional forms need no evaluation per candidate.
            if (p.kind == Expr::Number) {
                double want = p.number;
                std::size_t keep = std::size_t(want);
                bool hit = want >= 1 && double(keep) == want && keep <= ps.candidates.size();
                Node chosen = hit ? ps.candidates[keep - 1] : nullptr;
                ps.candidates.clear();
                if (chosen)
                    ps.candidates.push_back(chosen);
                ++ps.predicate;
                continue;
            }
            if (p.kind == Expr::Call && p.function == Function::Last) {
                Node chosen = ps.candidates.back();
                ps.candidates.clear();
                ps.candidates.push_back(chosen);
                ++ps.predicate;
                continue;
            }
            if (filterSimple(p, ps.candidates)) {
                ++ps.predicate;
                continue;
            }
            ps.kept.clear();
            ps.candidate = 0;
            f.state = PathPredicateEval;
            continue;
        }
        case PathPredicateEval: {
            const std::vector<int> &preds = ps.filtering ? e.filterPredicates : e.steps[ps.step].predicates;
            if (ps.candidate == ps.candidates.size()) {
                ps.candidates.swap(ps.kept);
                ++ps.predicate;
                f.state = PathPredicate;
                continue;
            }
            f.state = PathPredicateResult;
            const int pred = preds[ps.predicate];
            Node node = ps.candidates[ps.candidate];
            const auto pos = std::int64_t(ps.candidate + 1);
            const auto size = std::int64_t(ps.candidates.size());
            m_frames.push_back(Frame{pred, node, pos, size, Start, 0});
            return true;
        }
        case PathPredicateResult: {
            Value v = popValue();
            bool keep = v.type == Value::Number ? v.number == double(ps.candidate + 1) : toBoolean(v);
            recycle(v);
            if (keep)
                ps.kept.push_back(ps.candidates[ps.candidate]);
            ++ps.candidate;
            f.state = PathPredicateEval;
            continue;
        }
        default:
            return fail("internal error");
        }
    }
}

// [k] as the first predicate of a step, and [last()] on the child axis: the walk stops at the
// node chosen instead of collecting all. Answers false when the shortcut does not apply.
bool Machine::collectPositional(Node n, NameTest &t, const Expr &predicate, std::vector<Node> &out)
{
    const Axis axis = t.step->axis;
    if (predicate.kind == Expr::Number) {
        const double want = predicate.number;
        if (!(want >= 1 && want <= 1e15 && std::floor(want) == want)) {
            return true; // no node has that position
        }
        // Positions count along the axis: the k-th met, nearest first on a reverse axis.
        const auto k = std::size_t(want);
        std::size_t seen = 0;
        forEachOnAxis(n, t, m_scratch, [&](Node m) {
            if (++seen < k)
                return true;
            out.push_back(m);
            return false;
        });
        return true;
    }
    if (n->nodeType() == VelDomNode::ATTRIBUTE_NODE)
        return false;
    if (predicate.kind == Expr::Call && predicate.function == Function::Last && axis == Axis::Child) {
        if (elementsOnly(t)) {
            // Only elements can match: the raw children, last first, unless an entity
            // reference needs the view's flattening.
            const bool found = withMatcher(t, Kind::Element, [&](auto match) {
                for (Node c = n->lastChild; c; c = c->previousSibling) {
                    const VelDomNode::NodeType type = c->nodeType();
                    if (type == VelDomNode::ENTITY_REFERENCE_NODE)
                        return false;
                    if (match(c, type)) {
                        out.push_back(c);
                        return true;
                    }
                }
                return true;
            });
            if (found)
                return true;
        }
        for (Node c = lastChild(n); c; c = previousSibling(c)) {
            if (matches(c, t, Kind::Element)) {
                out.push_back(c);
                break;
            }
        }
        return true;
    }
    return false;
}

// The step of a relative path of one child or attribute name test without predicates (`@x`,
// `name`), or null.
const Step *Machine::simpleStep(int exprIndex) const
{
    const Expr &e = expr(exprIndex);
    if (e.kind != Expr::Path || e.filter >= 0 || e.absolute || e.steps.size() != 1)
        return nullptr;
    const Step &s = e.steps.front();
    if ((s.axis != Axis::Attribute && s.axis != Axis::Child) || s.test != Test::Name || !s.predicates.empty())
        return nullptr;
    return &s;
}

// Predicates of the forms `@x = 'v'`, `name != 'v'`, `contains(@x, 'v')`, `starts-with(., 'v')`
// decide each candidate directly, without evaluating node-sets. They never depend on
// positions. Answers false when the predicate has another form.
bool Machine::filterSimple(const Expr &p, std::vector<Node> &candidates)
{
    const Step *step = nullptr;
    bool self = false;
    const VelString *literal = nullptr;
    enum { Equal, NotEqual, Contains, StartsWith } form;
    if (p.kind == Expr::Binary && (p.op == Op::Eq || p.op == Op::Neq)) {
        form = p.op == Op::Eq ? Equal : NotEqual;
        int pathSide = p.lhs, literalSide = p.rhs;
        if (expr(pathSide).kind == Expr::Literal)
            std::swap(pathSide, literalSide);
        if (expr(literalSide).kind != Expr::Literal || !(step = simpleStep(pathSide)))
            return false;
        literal = &expr(literalSide).text;
    } else if (p.kind == Expr::Call && (p.function == Function::Contains || p.function == Function::StartsWith)) {
        form = p.function == Function::Contains ? Contains : StartsWith;
        const Expr &source = expr(p.args[0]);
        if (expr(p.args[1]).kind != Expr::Literal)
            return false;
        literal = &expr(p.args[1]).text;
        self = source.kind == Expr::Path && source.filter < 0 && !source.absolute && source.steps.size() == 1 &&
               source.steps[0].axis == Axis::Self && source.steps[0].test == Test::AnyNode &&
               source.steps[0].predicates.empty();
        if (!self && !(step = simpleStep(p.args[0])))
            return false;
    } else {
        return false;
    }
    auto test = [&](const VelString &value) {
        switch (form) {
        case Equal:
            return sameText(value, *literal);
        case NotEqual:
            return !sameText(value, *literal);
        case Contains:
            return value.contains(*literal);
        case StartsWith:
            return value.startsWith(*literal);
        }
        return false;
    };
    const bool firstOnly = form == Contains || form == StartsWith; // string() of the node-set
    NameTest *t = step ? &m_tests[m_testIndex.at(step)] : nullptr;
    std::size_t kept = 0;
    for (Node c : candidates) {
        bool keep = false;
        if (self) {
            keep = test(stringValue(c));
        } else if (step->axis == Axis::Attribute) {
            // Read through views: attributes still waiting in a parsed element's map are not
            // made into records for this.
            bool found = false;
            forEachAttributeView(c, [&](const AttributeView &a) {
                if (!matchesName(*t, a.namespaceUnaware, *a.name, *a.namespaceURI))
                    return true;
                found = true;
                keep = test(*a.value);
                return !(keep || firstOnly);
            });
            if (!found && firstOnly)
                keep = test(VelString::empty());
        } else if (c->nodeType() != VelDomNode::ATTRIBUTE_NODE) {
            bool found = false;
            withMatcher(*t, Kind::Element, [&](auto match) {
                forEachChild(c, [&](Node child, VelDomNode::NodeType type) {
                    if (!match(child, type))
                        return true;
                    found = true;
                    // An element holding one text node, the common case, is tested in place.
                    Node only = child->firstChild;
                    if (only && !only->nextSibling && !only->firstChild && only->isTextLike())
                        keep = test(only->value);
                    else
                        keep = test(stringValue(child));
                    return !(keep || firstOnly);
                });
            });
            if (!found && firstOnly)
                keep = test(VelString::empty());
        } else if (firstOnly) {
            keep = test(VelString::empty());
        }
        if (keep)
            candidates[kept++] = c;
    }
    candidates.resize(kept);
    return true;
}

double arithmetic(Op op, double a, double b)
{
    switch (op) {
    case Op::Add:
        return a + b;
    case Op::Sub:
        return a - b;
    case Op::Mul:
        return a * b;
    case Op::Div:
        return a / b;
    case Op::Mod:
        return std::fmod(a, b);
    default:
        return 0;
    }
}

bool compareNumbers(Op op, double a, double b)
{
    switch (op) {
    case Op::Eq:
        return a == b;
    case Op::Neq:
        return a != b;
    case Op::Lt:
        return a < b;
    case Op::Le:
        return a <= b;
    case Op::Gt:
        return a > b;
    case Op::Ge:
        return a >= b;
    default:
        return false;
    }
}

Op mirrored(Op op)
{
    switch (op) {
    case Op::Lt:
        return Op::Gt;
    case Op::Le:
        return Op::Ge;
    case Op::Gt:
        return Op::Lt;
    case Op::Ge:
        return Op::Le;
    default:
        return op;
    }
}

struct U16Hash {
    std::size_t operator()(const std::u16string_view &s) const noexcept { return std::hash<std::u16string_view>()(s); }
};

// The XPath comparison rules; each pairing of node-sets costs time linear in their sizes.
bool Machine::compare(Op op, Value &a, Value &b)
{
    const bool equality = op == Op::Eq || op == Op::Neq;
    if (a.type != Value::NodeSet && b.type == Value::NodeSet) {
        std::swap(a, b);
        op = mirrored(op);
    }
    if (a.type == Value::NodeSet) {
        if (b.type == Value::NodeSet) {
            if (a.nodes.empty() || b.nodes.empty())
                return false;
            if (equality) {
                std::vector<VelString> as, bs;
                as.reserve(a.nodes.size());
                for (Node n : a.nodes)
                    as.push_back(stringValue(n));
                bs.reserve(b.nodes.size());
                for (Node n : b.nodes)
                    bs.push_back(stringValue(n));
                if (op == Op::Eq) {
                    std::unordered_set<std::u16string_view, U16Hash> seen;
                    for (const VelString &s : as)
                        seen.insert(s.view());
                    for (const VelString &s : bs)
                        if (seen.count(s.view()))
                            return true;
                    return false;
                }
                // Some pair differs unless both sides hold one and the same string.
                for (const VelString &s : as)
                    if (s != as.front())
                        return true;
                for (const VelString &s : bs)
                    if (s != as.front())
                        return true;
                return false;
            }
            // Relational: compare the extreme numbers of each side.
            double aMin = INFINITY, aMax = -INFINITY, bMin = INFINITY, bMax = -INFINITY;
            bool aAny = false, bAny = false;
            for (Node n : a.nodes) {
                double d = stringToNumber(stringValue(n));
                if (std::isnan(d))
                    continue;
                aAny = true;
                aMin = std::min(aMin, d);
                aMax = std::max(aMax, d);
            }
            for (Node n : b.nodes) {
                double d = stringToNumber(stringValue(n));
                if (std::isnan(d))
                    continue;
                bAny = true;
                bMin = std::min(bMin, d);
                bMax = std::max(bMax, d);
            }
            if (!aAny || !bAny)
                return false;
            if (op == Op::Lt)
                return aMin < bMax;
            if (op == Op::Le)
                return aMin <= bMax;
            if (op == Op::Gt)
                return aMax > bMin;
            return aMax >= bMin;
        }
        if (b.type == Value::Boolean)
            return compareNumbers(op, toBoolean(a) ? 1 : 0, b.boolean ? 1 : 0);
        if (b.type == Value::Number) {
            for (Node n : a.nodes)
                if (compareNumbers(op, stringToNumber(stringValue(n)), b.number))
                    return true;
            return false;
        }
        // A string.
        if (equality) {
            for (Node n : a.nodes)
                if ((stringValue(n) == b.string) == (op == Op::Eq))
                    return true;
            return false;
        }
        const double rhs = stringToNumber(b.string);
        for (Node n : a.nodes)
            if (compareNumbers(op, stringToNumber(stringValue(n)), rhs))
                return true;
        return false;
    }
    if (equality) {
        if (a.type == Value::Boolean || b.type == Value::Boolean)
            return compareNumbers(op, toBoolean(a) ? 1 : 0, toBoolean(b) ? 1 : 0);
        if (a.type == Value::Number || b.type == Value::Number)
            return compareNumbers(op, toNumber(a), toNumber(b));
        return (toString(a) == toString(b)) == (op == Op::Eq);
    }
    return compareNumbers(op, toNumber(a), toNumber(b));
}

bool Machine::run(Node context, Value &out, VelString &error)
{
    if (!prepare()) {
        error = m_error;
        return false;
    }
    m_frames.push_back(Frame{m_program.root, context, 1, 1, Start, 0});
    while (!m_frames.empty()) {
        Frame &f = m_frames.back();
        const Expr &e = expr(f.expr);
        switch (e.kind) {
        case Expr::Number:
            m_frames.pop_back();
            pushValue(Value::ofNumber(e.number));
            continue;
        case Expr::Literal:
            m_frames.pop_back();
            pushValue(Value::ofString(e.text.isNull() ? VelString::empty() : e.text));
            continue;
        case Expr::Variable: {
            const Value &bound = m_bindings.variables.at(e.text.toStdU16String());
            m_frames.pop_back();
            Value v = bound;
            pushValue(std::move(v));
            continue;
        }
        case Expr::Negate:
            if (f.state == Start) {
                f.state = 1;
                push(e.lhs, f.node, f.position, f.size);
                continue;
            } else {
                Value v = popValue();
                double d = toNumber(v);
                recycle(v);
                m_frames.pop_back();
                pushValue(Value::ofNumber(-d));
                continue;
            }
        case Expr::Binary: {
            if (f.state == Start) {
                f.state = 1;
                push(e.lhs, f.node, f.position, f.size);
                continue;
            }
            if (f.state == 1) {
                if (e.op == Op::And || e.op == Op::Or) {
                    Value lhs = popValue();
                    bool b = toBoolean(lhs);
                    recycle(lhs);
                    if (b == (e.op == Op::Or)) {
                        m_frames.pop_back();
                        pushValue(Value::ofBool(b));
                        continue;
                    }
                }
                f.state = 2;
                push(e.rhs, f.node, f.position, f.size);
                continue;
            }
            Value rhs = popValue();
            if (e.op == Op::And || e.op == Op::Or) {
                bool b = toBoolean(rhs);
                recycle(rhs);
                m_frames.pop_back();
                pushValue(Value::ofBool(b));
                continue;
            }
            Value lhs = popValue();
            Value result;
            if (e.op == Op::Union) {
                if (lhs.type != Value::NodeSet || rhs.type != Value::NodeSet) {
                    error = VelString("the operands of '|' must be node-sets");
                    return false;
                }
                result.type = Value::NodeSet;
                result.nodes = std::move(lhs.nodes);
                result.nodes.insert(result.nodes.end(), rhs.nodes.begin(), rhs.nodes.end());
                m_order.sort(result.nodes);
            } else if (e.op >= Op::Eq && e.op <= Op::Ge) {
                result = Value::ofBool(compare(e.op, lhs, rhs));
            } else {
                result = Value::ofNumber(arithmetic(e.op, toNumber(lhs), toNumber(rhs)));
            }
            recycle(lhs);
            recycle(rhs);
            m_frames.pop_back();
            pushValue(std::move(result));
            continue;
        }
        case Expr::Call: {
            const std::size_t argc = e.args.size();
            if (std::size_t(f.state) < argc) {
                const int arg = e.args[std::size_t(f.state)];
                ++f.state;
                push(arg, f.node, f.position, f.size);
                continue;
            }
            Value result;
            Value *args = m_values.data() + (m_values.size() - argc);
            CallContext cc{f.node, f.position, f.size};
            if (!callFunction(e.function, e.text, cc, args, int(argc), result, error))
                return false;
            for (std::size_t i = 0; i < argc; ++i) {
                recycle(m_values.back());
                m_values.pop_back();
            }
            if (result.type == Value::NodeSet)
                m_order.sort(result.nodes);
            m_frames.pop_back();
            pushValue(std::move(result));
            continue;
        }
        case Expr::Path:
            if (f.state == Start) {
                if (m_pathDepth == m_paths.size())
                    m_paths.emplace_back();
                f.path = m_pathDepth++;
                PathState &ps = m_paths[f.path];
                ps.current.clear();
                ps.next.clear();
                ps.candidates.clear();
                ps.kept.clear();
                ps.step = 0;
                ps.filtering = false;
            }
            if (!stepPath(f)) {
                error = m_error;
                return false;
            }
            continue;
        }
    }
    out = popValue();
    return true;
}

} // namespace

bool evaluate(const Program &program, const Bindings &bindings, Node context, Value &out, VelString &error)
{
    Machine machine(program, bindings);
    return machine.run(context, out, error);
}

} // namespace velxpath
