// The XPath view of a VelDom tree: entity references are transparent, a run of adjacent text
// and CDATA sections is one node (its first record stands for it), namespace declarations are
// not attributes. Every walk here is a loop; none recurses on the depth of the tree.
#pragma once

#include "../collections/veldomnamednodemap_p.h"
#include "../core/veldomnode_p.h"
#include "../kinds/veldomelement_p.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace velxpath {

using Node = VelDomNodePrivate *;

enum class Kind : std::uint8_t { Root, Element, Attribute, Text, Comment, PI, Other };

Kind kindOf(const VelDomNodePrivate *n);
inline bool isText(const VelDomNodePrivate *n)
{
    return n && n->isTextLike();
}

// Parent in the XPath view: entity references skipped; an attribute's parent is its element.
Node parentOf(Node n);
Node firstChild(Node n);
Node lastChild(Node n);
Node nextSibling(Node n);
Node previousSibling(Node n);
// The first record of the text run holding n (n itself for every other node).
Node runHead(Node n);
Node rootOf(Node n);
// The node after n in document order within the subtree of `top` (attributes not visited).
Node nextInSubtree(Node n, Node top);
// The node after n's subtree in document order, or null.
Node followingOf(Node n);

// The XML declaration, which the tree keeps as an instruction, is no node of the XPath model.
inline bool isDeclaration(const VelDomNodePrivate *n, VelDomNode::NodeType t)
{
    return t == VelDomNode::PROCESSING_INSTRUCTION_NODE && n->name.size() == 3 && n->name == "xml";
}

inline Kind kindOfType(VelDomNode::NodeType t)
{
    switch (t) {
    case VelDomNode::ELEMENT_NODE:
        return Kind::Element;
    case VelDomNode::ATTRIBUTE_NODE:
        return Kind::Attribute;
    case VelDomNode::TEXT_NODE:
    case VelDomNode::CDATA_SECTION_NODE:
        return Kind::Text;
    case VelDomNode::COMMENT_NODE:
        return Kind::Comment;
    case VelDomNode::PROCESSING_INSTRUCTION_NODE:
        return Kind::PI;
    case VelDomNode::DOCUMENT_NODE:
    case VelDomNode::DOCUMENT_FRAGMENT_NODE:
        return Kind::Root;
    default:
        return Kind::Other;
    }
}

// Walks the raw records below `top` once, in document order, and calls f(node, type) for each
// node of the XPath view (the first record of each text run; entity references entered, not
// reported). f answers false to stop. One virtual call per record: this is the hot loop of
// the descendant axes. Children only, when `deep` is false. leave(element), when given, is
// called once the last node below an element it entered (one with children) has been visited.
struct NoLeave {
    void operator()(Node) const noexcept {}
};

template <bool deep, typename F, typename Leave = NoLeave> bool walkBelow(Node top, F &&f, Leave &&leave = {})
{
    Node c = top->firstChild;
    bool afterText = false; // the previous node at this level of the view was text
    while (c) {
        const VelDomNode::NodeType t = c->nodeType();
        bool descend = false;
        if (t == VelDomNode::ENTITY_REFERENCE_NODE) {
            descend = c->firstChild != nullptr;
        } else if (t == VelDomNode::TEXT_NODE || t == VelDomNode::CDATA_SECTION_NODE) {
            if (!afterText && !f(c, t))
                return false;
            afterText = true;
        } else if (!isDeclaration(c, t)) {
            if (!f(c, t))
                return false;
            afterText = false;
            descend = deep && t == VelDomNode::ELEMENT_NODE && c->firstChild;
        }
        if (descend) {
            c = c->firstChild;
            continue;
        }
        for (;;) {
            if (c->nextSibling) {
                c = c->nextSibling;
                break;
            }
            c = c->parent();
            if (!c || c == top)
                return true;
            if (c->nodeType() != VelDomNode::ENTITY_REFERENCE_NODE) {
                afterText = false; // back beside an element
                leave(c);
            }
        }
    }
    return true;
}

// The walk of forEachDescendant, in full, also calling leave(element) as walkBelow does.
template <typename Visit, typename Leave> void forEachDescendantLeaving(Node top, Visit &&visit, Leave &&leave)
{
    walkBelow<true>(
        top,
        [&](Node n, VelDomNode::NodeType t) {
            visit(n, t);
            return true;
        },
        leave);
}

template <typename F> bool forEachDescendant(Node top, F &&f)
{
    return walkBelow<true>(top, f);
}
template <typename F> bool forEachChild(Node parent, F &&f)
{
    return walkBelow<false>(parent, f);
}

// True when no node of a set in document order is an ancestor of another; false also when
// that would take long to tell (the caller then sorts).
bool isFlat(const std::vector<Node> &sorted);

// Attributes of an element, namespace declarations left out, in the map's stable order.
void attributesOf(Node element, std::vector<Node> &out);

extern const VelString kXmlnsUri;

// xmlns or xmlns:*, made without namespaces; or in the xmlns namespace, made with them.
inline bool isNamespaceDeclaration(bool namespaceUnaware, const VelString &name, const VelString &uri)
{
    if (!namespaceUnaware)
        return uri.size() == kXmlnsUri.size() && (uri.isSharedWith(kXmlnsUri) || uri == kXmlnsUri);
    const std::int64_t n = name.size();
    return n >= 5 && std::memcmp(name.utf16(), u"xmlns", 10) == 0 && (n == 5 || name.utf16()[5] == u':');
}
inline bool isNamespaceDeclaration(const VelDomNodePrivate *attr)
{
    return isNamespaceDeclaration(attr->namespaceUnaware, attr->name, attr->namespaceURI);
}

// What a reader of attribute names and values needs, from a record or from the strings of an
// attribute still waiting in its element's map (which stays waiting: no record is made).
struct AttributeView {
    const VelString *name; // the local name, or the qualified name for namespaceUnaware
    const VelString *value;
    const VelString *namespaceURI;
    bool namespaceUnaware;
};

// Calls f(const AttributeView &) for the attributes of an element in the order of
// attributesOf, namespace declarations left out, until f answers false.
template <typename F> void forEachAttributeView(Node element, F &&f)
{
    if (element->nodeType() != VelDomNode::ELEMENT_NODE)
        return;
    const VelDomNamedNodeMapPrivate *map = static_cast<VelDomElementPrivate *>(element)->attributes;
    if (!map)
        return;
    bool going = true;
    map->forEachAsStored(
        [&](const VelDomNodePrivate *a) {
            if (going && !isNamespaceDeclaration(a))
                going = f(
                    AttributeView{&a->name.get(), &a->value.get(), &a->namespaceURI.get(), bool(a->namespaceUnaware)});
        },
        [&](const VelString *strings, std::size_t stride) {
            // Waiting strings: name and value, or local name, value, prefix and namespace URI.
            const bool unaware = stride < 4;
            static const VelString none;
            const VelString &uri = unaware ? none : strings[3];
            if (going && !isNamespaceDeclaration(unaware, strings[0], uri))
                going = f(AttributeView{&strings[0], &strings[1], &uri, unaware});
        });
}

VelString stringValue(Node n);
// Names as XPath functions report them.
VelString localNameOf(Node n);
VelString namespaceUriOf(Node n);
VelString qualifiedNameOf(Node n);

} // namespace velxpath
