// The XPath view of a VelDom tree.
#include "xpathtree.h"

namespace velxpath {
namespace {

bool isEntityRef(const VelDomNodePrivate *n)
{
    return n->nodeType() == VelDomNode::ENTITY_REFERENCE_NODE;
}

// Flattened sibling order: the children of an entity reference stand in its place.
Node flatFirst(Node c);
Node flatLast(Node c);

// Once the siblings at this level run out, this climbs only while the parent is an entity
// reference; a parent of another type ends the list with null. With the records a, reference(x,
// y), b, the step from y finds no sibling, climbs to the reference and answers b. The answer is a
// single record, so callers that want whole text runs skip or rewind themselves.
Node flatNext(Node n)
{
    for (;;) {
        if (n->nextSibling)
            return flatFirst(n->nextSibling);
        Node p = n->parent();
        if (!p || !isEntityRef(p))
            return nullptr;
        n = p;
    }
}

Node flatPrevious(Node n)
{
    for (;;) {
        // flatLast enters a reference from its end, so walking backward meets the records of
        // flatNext in reverse.
        if (n->previousSibling)
            return flatLast(n->previousSibling);
        Node p = n->parent();
        if (!p || !isEntityRef(p))
            return nullptr;
        n = p;
    }
}

// c, or the first node at or after c in flattened order when c is an entity reference (or the
// XML declaration, which is skipped).
Node flatFirst(Node c)
{
    // Each turn answers c, goes down into a reference, or moves past a declaration or an empty
    // reference. Null means that nothing was left below the nearest parent that is not a
    // reference. Being a loop, it uses no call stack for nested references.
    for (;;) {
        const VelDomNode::NodeType t = c->nodeType(); // one virtual call a step
        const bool reference = t == VelDomNode::ENTITY_REFERENCE_NODE;
        if (!reference && !velxpath::isDeclaration(c, t))
            return c;
        if (reference && c->firstChild) {
            c = c->firstChild;
            continue;
        }
        // An empty reference: go on after it, climbing out of references as needed.
        for (;;) {
            if (c->nextSibling) {
                c = c->nextSibling;
                break;
            }
            Node p = c->parent();
            if (!p || !isEntityRef(p))
                return nullptr;
            c = p;
        }
    }
}

Node flatLast(Node c)
{
    for (;;) {
        const VelDomNode::NodeType t = c->nodeType(); // one virtual call a step
        const bool reference = t == VelDomNode::ENTITY_REFERENCE_NODE;
        if (!reference && !velxpath::isDeclaration(c, t))
            return c;
        if (reference && c->lastChild) {
            c = c->lastChild;
            continue;
        }
        for (;;) {
            if (c->previousSibling) {
                c = c->previousSibling;
                break;
            }
            Node p = c->parent();
            if (!p || !isEntityRef(p))
                return nullptr;
            c = p;
        }
    }
}

} // namespace

const VelString kXmlnsUri("http://www.w3.org/2000/xmlns/");

Kind kindOf(const VelDomNodePrivate *n)
{
    const Kind k = kindOfType(n->nodeType());
    // A parentless node whose type has no kind of its own, such as a detached entity reference,
    // counts as the root of its tree; under a parent the same type stays Other.
    return k == Kind::Other && !n->parent() ? Kind::Root : k;
}

Node parentOf(Node n)
{
    Node p = n->parent();
    while (p && isEntityRef(p))
        p = p->parent();
    return p;
}

Node firstChild(Node n)
{
    // An attribute answers null even when its record has children, since in XPath it has a value
    // but no child nodes.
    if (n->nodeType() == VelDomNode::ATTRIBUTE_NODE || !n->firstChild)
        return nullptr;
    return flatFirst(n->firstChild);
}

Node lastChild(Node n)
{
    if (n->nodeType() == VelDomNode::ATTRIBUTE_NODE || !n->lastChild)
        return nullptr;
    // flatLast lands on the last record of a text run, but the first record stands for the run.
    // Without the step back, one text node would be known by two different pointers.
    Node c = flatLast(n->lastChild);
    return c ? runHead(c) : nullptr;
}

Node nextSibling(Node n)
{
    if (n->nodeType() == VelDomNode::ATTRIBUTE_NODE)
        return nullptr;
    Node m = flatNext(n);
    // From text, the rest of its own run is passed over, so m ends on a node that is not text, or
    // null. From any other node, a text m must begin its run. Either way no runHead is needed
    // here.
    if (isText(n))
        while (m && isText(m))
            m = flatNext(m);
    return m;
}

Node previousSibling(Node n)
{
    if (n->nodeType() == VelDomNode::ATTRIBUTE_NODE)
        return nullptr;
    // Starting from the head of n's own run keeps that run's earlier records from being answered
    // as siblings.
    Node m = flatPrevious(runHead(n));
    return m ? runHead(m) : nullptr;
}

Node runHead(Node n)
{
    if (!isText(n))
        return n;
    for (Node p = flatPrevious(n); p && isText(p); p = flatPrevious(p))
        n = p;
    return n;
}

Node rootOf(Node n)
{
    for (Node p = parentOf(n); p; p = parentOf(p))
        n = p;
    return n;
}

Node nextInSubtree(Node n, Node top)
{
    if (Node c = firstChild(n))
        return c;
    // The test against top comes before the sibling step, so the walk ends in null instead of
    // running on into the siblings of top.
    while (n != top) {
        if (Node s = nextSibling(n))
            return s;
        n = parentOf(n);
        if (!n)
            return nullptr;
    }
    return nullptr;
}

Node followingOf(Node n)
{
    if (n->nodeType() == VelDomNode::ATTRIBUTE_NODE) {
        // After an attribute come its element's children, then what follows the element.
        Node e = parentOf(n);
        if (!e)
            return nullptr;
        if (Node c = firstChild(e))
            return c;
        n = e;
    }
    // Ancestors are climbed through but not answered, as they begin before n in document order.
    for (; n; n = parentOf(n))
        if (Node s = nextSibling(n))
            return s;
    return nullptr;
}

bool isFlat(const std::vector<Node> &sorted)
{
    // In document order a subtree is contiguous: if any node lies below an earlier one, some
    // node lies below the node just before it.
    constexpr int kMaxClimb = 64;
    // For the sorted set e, x, f with x a child of e, the climb from x meets e at once and answers
    // false. Attributes count as below their element, through parentOf. A node with more than 64
    // ancestors also gives false, so false is no proof of nesting, while true can be relied on for
    // sorted input.
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const Node a = sorted[i - 1];
        int climbed = 0;
        for (Node p = parentOf(sorted[i]); p; p = parentOf(p)) {
            if (p == a || ++climbed > kMaxClimb)
                return false;
        }
    }
    return true;
}

void attributesOf(Node element, std::vector<Node> &out)
{
    if (element->nodeType() != VelDomNode::ELEMENT_NODE)
        return;
    // The type check above is what makes this cast valid.
    VelDomNamedNodeMapPrivate *map = static_cast<VelDomElementPrivate *>(element)->attributes;
    if (!map)
        return;
    const int n = map->length();
    for (int i = 0; i < n; ++i) {
        Node a = map->item(i);
        if (a && !isNamespaceDeclaration(a))
            out.push_back(a);
    }
}

VelString stringValue(Node n)
{
    switch (kindOf(n)) {
    case Kind::Attribute:
    case Kind::Comment:
    case Kind::PI:
        return n->value;
    case Kind::Text: {
        Node next = flatNext(n);
        // The run is gathered forward only, so n must be its first record or the earlier text is
        // left out. A lone record gives its value without building a new string.
        if (!isText(next))
            return n->value;
        VelString s = n->value;
        for (; next && isText(next); next = flatNext(next))
            s.append(next->value);
        return s;
    }
    default:
        break;
    }
    // Element or root: every text below, in document order. The raw child links reach the
    // text inside entity references too.
    VelString result;
    // For the texts ab, cd and e, the first is simply assigned; the second moves ab into a new
    // buffer with room for four characters and appends cd; the third is appended straight to that
    // buffer. An element with one text thus needs no buffer of its own.
    bool shared = true; // result still shares the one text seen so far
    int texts = 0;
    Node c = n->firstChild;
    while (c) {
        if (c->isTextLike()) {
            if (texts++ == 0) {
                result = c->value;
            } else {
                if (shared) {
                    VelString copy;
                    copy.reserve(result.size() + c->value.size());
                    copy.append(result);
                    result = std::move(copy);
                    shared = false;
                }
                result.append(c->value);
            }
        }
        if (c->firstChild && c->nodeType() != VelDomNode::ATTRIBUTE_NODE) {
            c = c->firstChild;
            continue;
        }
        // Climb to the nearest record with a next sibling. Testing for n before its sibling keeps
        // the text that follows n out of the result.
        while (c && c != n && !c->nextSibling)
            c = c->parent();
        if (!c || c == n)
            break;
        c = c->nextSibling;
    }
    // With no text below, the result is still null here; callers get an empty string instead.
    return result.isNull() ? VelString::empty() : result;
}

VelString localNameOf(Node n)
{
    switch (kindOf(n)) {
    case Kind::Element:
    case Kind::Attribute: {
        if (!n->namespaceUnaware)
            return n->name;
        // Names made without namespaces hold the whole qualified name, so the local part is cut
        // out after the first colon: a:b gives b, and a name without a colon is returned whole.
        std::int64_t colon = n->name.indexOf(u':');
        return colon < 0 ? n->name.get() : n->name.get().mid(colon + 1);
    }
    case Kind::PI:
        return n->name;
    default:
        return VelString::empty();
    }
}

VelString namespaceUriOf(Node n)
{
    Kind k = kindOf(n);
    if ((k == Kind::Element || k == Kind::Attribute) && !n->namespaceUnaware && !n->namespaceURI.isNull())
        return n->namespaceURI;
    return VelString::empty();
}

VelString qualifiedNameOf(Node n)
{
    switch (kindOf(n)) {
    case Kind::Element:
    case Kind::Attribute:
        // Only nodes made with namespaces keep prefix and local name apart: prefix p and name x
        // give p:x. In the others the name already includes any prefix.
        if (!n->namespaceUnaware && !n->prefix.isEmpty()) {
            VelString q = n->prefix;
            q.append(u':');
            q.append(n->name);
            return q;
        }
        return n->name;
    case Kind::PI:
        return n->name;
    default:
        return VelString::empty();
    }
}

} // namespace velxpath
