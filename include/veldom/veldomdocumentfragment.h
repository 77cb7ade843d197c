// VelDomDocumentFragment: a holder of nodes that moves them into a tree in one insertion.
#pragma once

#include <veldom/veldomnode.h>

// A handle on a fragment: inserting it moves its children, in order, into the new place.
class VEL_DOM_EXPORT VelDomDocumentFragment : public VelDomNode {
public:
    // A null handle.
    VelDomDocumentFragment() noexcept = default;
    // Another handle on the same node.
    VelDomDocumentFragment(const VelDomDocumentFragment &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomDocumentFragment(VelDomDocumentFragmentPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomDocumentFragment &operator=(const VelDomDocumentFragment &other) noexcept = default;
};
