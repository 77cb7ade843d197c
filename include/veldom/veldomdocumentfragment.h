// VelDomDocumentFragment: a holder of nodes that moves them into a tree in one insertion.
#pragma once

#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomDocumentFragment : public VelDomNode {
public:
    VelDomDocumentFragment() noexcept = default;
    VelDomDocumentFragment(const VelDomDocumentFragment &other) noexcept = default;
    explicit VelDomDocumentFragment(VelDomDocumentFragmentPrivate *record) noexcept;
    VelDomDocumentFragment &operator=(const VelDomDocumentFragment &other) noexcept = default;
};
