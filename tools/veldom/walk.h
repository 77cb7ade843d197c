// Depth-first walk over a tree without recursion, so that any nesting depth works.
#pragma once

#include <veldom/veldom.h>

namespace tool {

// Visits every descendant of root in document order. enter(node, depth) is called on the way
// down (children of root have depth 1) and answers whether to visit the node's children;
// leave(node, depth) is called once they are done. Root itself is not visited.
template <class Enter, class Leave>
void walkTree(const VelDomNode &root, Enter &&enter, Leave &&leave)
{
    VelDomNode node = root.firstChild();
    int depth = 1;
    while (!node.isNull()) {
        if (enter(node, depth)) {
            VelDomNode child = node.firstChild();
            if (!child.isNull()) {
                node = child;
                ++depth;
                continue;
            }
        }
        // Done with node: leave it and every ancestor that has no further sibling.
        for (;;) {
            leave(node, depth);
            VelDomNode next = node.nextSibling();
            if (!next.isNull()) {
                node = next;
                break;
            }
            node = node.parentNode();
            --depth;
            if (depth == 0 || node.isNull() || node == root) {
                return;
            }
        }
    }
}

} // namespace tool
