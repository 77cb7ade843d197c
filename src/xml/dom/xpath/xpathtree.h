// The XPath view of a VelDom tree: entity references are transparent, a run of adjacent text
// and CDATA sections is one node (its first record stands for it), namespace declarations are
// not attributes. Every walk here is a loop; none recurses on the depth of the tree.
#pragma once

#include "../core/veldomnode_p.h"

#include <cstdint>
#include <vector>

namespace velxpath {

using Node = VelDomNodePrivate *;

enum class Kind : std::uint8_t { Root, Element, Attribute, Text, Comment, PI, Other };

Kind kindOf(const VelDomNodePrivate *n);
inline bool isText(const VelDomNodePrivate *n) { return n && n->isTextLike(); }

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

// Attributes of an element, namespace declarations left out, in the map's stable order.
void attributesOf(Node element, std::vector<Node> &out);
bool isNamespaceDeclaration(const VelDomNodePrivate *attr);

VelString stringValue(Node n);
// Names as XPath functions report them.
VelString localNameOf(Node n);
VelString namespaceUriOf(Node n);
VelString qualifiedNameOf(Node n);

} // namespace velxpath
