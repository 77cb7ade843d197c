// The core function library of XPath 1.0.
#include "xpathfunctions.h"

#include <cmath>
#include <limits>
#include <string>

namespace velxpath {
namespace {

// These are the four characters that XML counts as white space. A no-break space is ordinary text
// here, so splitTokens and normalize-space() leave it in place.
bool isSpace(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
}

// Code points of a UTF-16 string (a lone surrogate counts as one).
std::vector<char32_t> codePoints(const VelString &s)
{
    std::vector<char32_t> out;
    const char16_t *p = s.utf16();
    const std::int64_t n = s.size();
    // The number of UTF-16 units is an upper bound, since a surrogate pair shrinks from two units
    // to one code point.
    out.reserve(std::size_t(n));
    for (std::int64_t i = 0; i < n; ++i) {
        char16_t c = p[i];
        // The bound on i + 1 is tested before the next unit is read, so a high surrogate at the
        // very end falls through to the other branch and is kept as it is.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000) {
            // For the pair D83D DE00 this is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            out.push_back(0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(p[i + 1]) - 0xDC00));
            ++i;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Reverses codePoints: a lone surrogate lies below 0x10000 and goes out as the same single unit,
// so a string survives the round trip unchanged.
void appendCodePoint(VelString &s, char32_t c)
{
    if (c >= 0x10000) {
        // For 0x1F600 the remainder is 0xF600; its upper bits 0x3D give D83D and its lower ten
        // bits 0x200 give DE00.
        c -= 0x10000;
        s.append(char16_t(0xD800 + (c >> 10)));
        s.append(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
        s.append(char16_t(c));
    }
}

// Must pair surrogates by the same rule as codePoints, or string-length() would disagree with the
// positions substring() counts. It builds no vector because only the number is wanted.
std::int64_t codePointCount(const VelString &s)
{
    const char16_t *p = s.utf16();
    const std::int64_t n = s.size();
    std::int64_t count = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        if (p[i] >= 0xD800 && p[i] < 0xDC00 && i + 1 < n && p[i + 1] >= 0xDC00 && p[i + 1] < 0xE000)
            ++i;
        ++count;
    }
    return count;
}

// Both buffers must hold at least n units; nothing here checks it. Only A to Z are folded, so
// other letters have to match exactly.
bool equalsIgnoringAsciiCase(const char16_t *a, const char16_t *b, std::int64_t n)
{
    for (std::int64_t i = 0; i < n; ++i) {
        char16_t x = a[i], y = b[i];
        if (x >= u'A' && x <= u'Z')
            x = char16_t(x + 32);
        if (y >= u'A' && y <= u'Z')
            y = char16_t(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

const VelString kXmlUri("http://www.w3.org/XML/1998/namespace");

// The value of the xml:<local> attribute of an element, or null.
VelString xmlAttribute(Node element, const char *local, std::vector<Node> &scratch)
{
    // The caller lends one buffer for a whole walk, which saves an allocation per element;
    // clearing it drops the attributes of the element before.
    scratch.clear();
    attributesOf(element, scratch);
    const VelString qualified = VelString("xml:").append(local);
    for (Node a : scratch) {
        // A namespace-unaware attribute is matched by its full name, such as xml:id, the other
        // kind by URI and local name. A null value is returned as an empty string, because null is
        // kept to mean that the attribute is absent.
        if (a->namespaceUnaware ? a->name == qualified : (a->namespaceURI == kXmlUri && a->name == local))
            return a->value.get().isNull() ? VelString::empty() : a->value.get();
    }
    return VelString();
}

// Appends to out without clearing it, so id() can gather the tokens of several nodes in one list.
// Runs of white space give no empty tokens: " a  b " adds "a" and "b", and a blank string adds
// nothing.
void splitTokens(const VelString &s, std::vector<VelString> &out)
{
    const char16_t *p = s.utf16();
    const std::int64_t n = s.size();
    std::int64_t i = 0;
    while (i < n) {
        while (i < n && isSpace(p[i]))
            ++i;
        std::int64_t start = i;
        while (i < n && !isSpace(p[i]))
            ++i;
        if (i > start)
            out.push_back(s.mid(start, i - start));
    }
}

// A set of node pointers with open addressing: no allocation per node.
class NodeSet {
public:
    // The table never grows, so expected must cover every distinct node inserted later; a full
    // table would make the probe loops run forever. Capacity is a power of two at least twice
    // expected: 20 nodes get 64 slots.
    explicit NodeSet(std::size_t expected)
    {
        std::size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        m_slots.assign(capacity, nullptr);
    }
    // True when n was not in the set yet.
    bool insert(Node n)
    {
        // Works as a remainder only because the capacity is a power of two.
        std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash(n) & mask;
        // A null slot marks a free place, so null itself cannot be a member.
        while (m_slots[i]) {
            if (m_slots[i] == n)
                return false;
            i = (i + 1) & mask;
        }
        m_slots[i] = n;
        return true;
    }
    // Stopping at the first free slot is correct because nodes are never removed, so no gap can
    // open inside a probe chain.
    bool contains(Node n) const
    {
        std::size_t mask = m_slots.size() - 1;
        std::size_t i = hash(n) & mask;
        while (m_slots[i]) {
            if (m_slots[i] == n)
                return true;
            i = (i + 1) & mask;
        }
        return false;
    }

private:
    // Aligned pointers have equal low bits, and the mask keeps just the low bits; the shifts and
    // the multiplication spread the differences down into them.
    static std::size_t hash(Node n)
    {
        std::uintptr_t v = reinterpret_cast<std::uintptr_t>(n);
        v ^= v >> 17;
        v *= 0x9E3779B97F4A7C15ull;
        return std::size_t(v ^ (v >> 29));
    }
    std::vector<Node> m_slots;
};

} // namespace

// Also drops duplicates, since the walk meets each node once. No two nodes are compared for order;
// the cost therefore follows the size of the trees rather than the length of the list.
void sortDocumentOrder(std::vector<Node> &nodes)
{
    if (nodes.size() < 2)
        return;
    NodeSet wanted(nodes.size());
    // This is the target that ends the walk early; nodes.size() would be too high when the list
    // has duplicates.
    std::size_t distinct = 0;
    bool attributes = false;
    for (Node n : nodes) {
        if (wanted.insert(n))
            ++distinct;
        // Attribute lists are fetched during the walk only if at least one wanted node is an
        // attribute.
        attributes = attributes || n->nodeType() == VelDomNode::ATTRIBUTE_NODE;
    }
    // Walk each tree in document order, picking the wanted nodes up as they come. Nodes of
    // another tree are left for the next walk, from their own root.
    std::vector<Node> ordered;
    ordered.reserve(distinct);
    std::vector<Node> rest = nodes;
    std::vector<Node> scratch;
    while (ordered.size() < distinct && !rest.empty()) {
        // Separate trees come out in the order in which their first nodes stand in the input,
        // because rest keeps that order.
        Node root = rootOf(rest.front());
        if (root->nodeType() == VelDomNode::ATTRIBUTE_NODE) {
            ordered.push_back(root); // a free attribute is a tree of its own
        } else {
            auto visit = [&](Node n, VelDomNode::NodeType type) {
                if (wanted.contains(n))
                    ordered.push_back(n);
                // Attributes follow their own element and precede its children, as document order
                // requires.
                if (attributes && type == VelDomNode::ELEMENT_NODE) {
                    scratch.clear();
                    attributesOf(n, scratch);
                    for (Node a : scratch)
                        if (wanted.contains(a))
                            ordered.push_back(a);
                }
                return ordered.size() < distinct;
            };
            // The root is visited by hand, and its descendants are walked only if nodes are still
            // wanted after it.
            if (visit(root, root->nodeType()))
                forEachDescendant(root, visit);
        }
        // What the walk did not reach lies in other trees.
        NodeSet done(ordered.size());
        for (Node n : ordered)
            done.insert(n);
        std::vector<Node> left;
        for (Node n : rest)
            if (!done.contains(n))
                left.push_back(n);
        if (left.size() == rest.size())
            break; // cannot happen; no endless loop on a broken tree
        rest.swap(left);
    }
    nodes.swap(ordered);
}

// The number of arguments is not checked here: the caller must supply those a function requires,
// as args[0] is often read without a look at count. An unknown function or an argument that has to
// be a node-set and is not answers false with error set.
bool callFunction(Function f, const VelString &name, const CallContext &context, Value *args, int count, Value &out,
                  VelString &error)
{
    auto needNodeSet = [&](int i) {
        if (args[i].type != Value::NodeSet) {
            error = VelString("argument ")
                        .append(VelString::number(i + 1))
                        .append(" of ")
                        .append(name)
                        .append("() must be a node-set");
            return false;
        }
        return true;
    };
    auto str = [&](int i) { return toString(args[i]); };
    // Gives string(), string-length() and normalize-space() their default: without an argument
    // they work on the context node.
    auto contextString = [&]() { return count > 0 ? str(0) : stringValue(context.node); };

    switch (f) {
    case Function::Unknown:
        error = VelString("unknown function ").append(name).append("()");
        return false;
    case Function::Last:
        out = Value::ofNumber(double(context.size));
        return true;
    case Function::Position:
        out = Value::ofNumber(double(context.position));
        return true;
    case Function::Count:
        if (!needNodeSet(0))
            return false;
        // The size is taken as it stands, so the node-set must already be free of duplicates.
        out = Value::ofNumber(double(args[0].nodes.size()));
        return true;
    // Elements are found by their xml:id attribute. The walk starts at the root of the context
    // node's tree, so the result is in document order.
    case Function::Id: {
        std::vector<VelString> ids;
        if (args[0].type == Value::NodeSet) {
            for (Node n : args[0].nodes)
                splitTokens(stringValue(n), ids);
        } else {
            splitTokens(toString(args[0]), ids);
        }
        Value result;
        result.type = Value::NodeSet;
        if (!ids.empty()) {
            Node root = rootOf(context.node);
            std::vector<Node> scratch;
            for (Node n = root; n; n = nextInSubtree(n, root)) {
                if (n->nodeType() != VelDomNode::ELEMENT_NODE)
                    continue;
                VelString id = xmlAttribute(n, "id", scratch);
                if (id.isNull())
                    continue;
                for (const VelString &want : ids)
                    if (want == id) {
                        result.nodes.push_back(n);
                        // Leaving at the first match keeps an element from being added twice when
                        // a token is repeated.
                        break;
                    }
            }
        }
        out = std::move(result);
        return true;
    }
    case Function::LocalName:
    case Function::NamespaceUri:
    case Function::Name: {
        Node n = context.node;
        if (count > 0) {
            if (!needNodeSet(0))
                return false;
            // An empty node-set is no error here; its name is the empty string.
            if (args[0].nodes.empty()) {
                out = Value::ofString(VelString::empty());
                return true;
            }
            // The function is defined on the first node in document order, so the list has to
            // arrive sorted.
            n = args[0].nodes.front();
        }
        out = Value::ofString(f == Function::LocalName      ? localNameOf(n)
                              : f == Function::NamespaceUri ? namespaceUriOf(n)
                                                            : qualifiedNameOf(n));
        return true;
    }
    case Function::String:
        out = Value::ofString(contextString());
        return true;
    case Function::Concat: {
        VelString s = VelString::empty();
        for (int i = 0; i < count; ++i)
            s.append(str(i));
        out = Value::ofString(std::move(s));
        return true;
    }
    case Function::StartsWith:
        out = Value::ofBool(str(0).startsWith(str(1)));
        return true;
    case Function::Contains:
        out = Value::ofBool(str(0).contains(str(1)));
        return true;
    case Function::SubstringBefore:
    case Function::SubstringAfter: {
        VelString s = str(0), t = str(1);
        // For "a=b=c" and "=" the index is 1, which gives "a" before and "b=c" after. Only the
        // first occurrence counts.
        std::int64_t at = s.indexOf(t);
        if (at < 0)
            out = Value::ofString(VelString::empty());
        else if (f == Function::SubstringBefore)
            out = Value::ofString(s.left(at));
        else
            out = Value::ofString(s.mid(at + t.size()));
        return true;
    }
    case Function::Substring: {
        const std::vector<char32_t> cps = codePoints(str(0));
        // Positions start at 1 and count code points. Start and length are rounded separately
        // before they are added: for "abcdef", 2.6 and 1.7 become 3 and 2, end is 5, and the
        // result is "cd".
        const double start = roundHalfUp(toNumber(args[1]));
        const double length = count > 2 ? roundHalfUp(toNumber(args[2])) : std::numeric_limits<double>::infinity();
        const double end = start + length;
        VelString s = VelString::empty();
        for (std::size_t i = 0; i < cps.size(); ++i) {
            const double p = double(i + 1);
            // Comparisons with NaN are false, so a NaN start or end selects nothing. A start below
            // 1 uses up part of the length: 0 and 3 select positions 1 and 2 only.
            if (p >= start && p < end)
                appendCodePoint(s, cps[i]);
        }
        out = Value::ofString(std::move(s));
        return true;
    }
    case Function::StringLength:
        out = Value::ofNumber(double(codePointCount(contextString())));
        return true;
    case Function::NormalizeSpace: {
        const VelString s = contextString();
        VelString r = VelString::empty();
        bool pending = false;
        for (char16_t c : s) {
            if (isSpace(c)) {
                // White space is only noted here and written once a further character follows, so
                // trailing space vanishes. While r is empty it is not even noted, which drops
                // leading space: "  a   b " becomes "a b".
                pending = !r.isEmpty();
                continue;
            }
            if (pending)
                r.append(u' ');
            pending = false;
            r.append(c);
        }
        out = Value::ofString(std::move(r));
        return true;
    }
    case Function::Translate: {
        const std::vector<char32_t> s = codePoints(str(0));
        const std::vector<char32_t> from = codePoints(str(1));
        const std::vector<char32_t> to = codePoints(str(2));
        VelString r = VelString::empty();
        for (char32_t c : s) {
            std::size_t k = 0;
            // The first occurrence in from decides, so a later repeat there has no effect. With
            // from "abc" and to "xy", "abcab" becomes "xyxy": c has no partner and is dropped.
            while (k < from.size() && from[k] != c)
                ++k;
            if (k == from.size())
                appendCodePoint(r, c);
            else if (k < to.size())
                appendCodePoint(r, to[k]);
        }
        out = Value::ofString(std::move(r));
        return true;
    }
    case Function::Boolean:
        out = Value::ofBool(toBoolean(args[0]));
        return true;
    case Function::Not:
        out = Value::ofBool(!toBoolean(args[0]));
        return true;
    case Function::True:
        out = Value::ofBool(true);
        return true;
    case Function::False:
        out = Value::ofBool(false);
        return true;
    case Function::Lang: {
        const VelString want = str(0);
        std::vector<Node> scratch;
        Node n = context.node;
        // The search starts at an element, so any other context node first steps up to its parent.
        if (n->nodeType() == VelDomNode::ATTRIBUTE_NODE || kindOf(n) != Kind::Element)
            n = parentOf(n);
        VelString lang;
        // The nearest xml:lang wins. An empty value is not null, so it ends the search too and
        // hides the language of outer elements.
        for (; n; n = parentOf(n)) {
            lang = xmlAttribute(n, "lang", scratch);
            if (!lang.isNull())
                break;
        }
        bool match = false;
        // The size test comes first because the comparison reads want.size() units of both
        // strings. "en" matches "EN" and "en-US" but not "eng", where the next unit is no hyphen.
        if (!lang.isNull() && lang.size() >= want.size() &&
            equalsIgnoringAsciiCase(lang.utf16(), want.utf16(), want.size()))
            match = lang.size() == want.size() || lang.at(want.size()) == u'-';
        out = Value::ofBool(match);
        return true;
    }
    case Function::Number:
        out = Value::ofNumber(count > 0 ? toNumber(args[0]) : stringToNumber(stringValue(context.node)));
        return true;
    case Function::Sum: {
        if (!needNodeSet(0))
            return false;
        // An empty node-set sums to 0, and a single NaN makes the whole total NaN.
        double sum = 0;
        for (Node n : args[0].nodes)
            sum += stringToNumber(stringValue(n));
        out = Value::ofNumber(sum);
        return true;
    }
    case Function::Floor:
        out = Value::ofNumber(std::floor(toNumber(args[0])));
        return true;
    case Function::Ceiling:
        out = Value::ofNumber(std::ceil(toNumber(args[0])));
        return true;
    case Function::Round:
        // std::round would not do: it takes -2.5 to -3, while XPath rounds a half towards positive
        // infinity, to -2.
        out = Value::ofNumber(roundHalfUp(toNumber(args[0])));
        return true;
    }
    return false;
}

} // namespace velxpath
