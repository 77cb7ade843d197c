// VelDomEntityReference: a reference to a named entity.
#pragma once

#include <veldom/veldomnode.h>

// A handle on an entity reference ("&name;"): made by createEntityReference, or kept by a parse
// for an external entity, which is never loaded.
class VEL_DOM_EXPORT VelDomEntityReference : public VelDomNode {
public:
    // A null handle.
    VelDomEntityReference() noexcept = default;
    // Another handle on the same node.
    VelDomEntityReference(const VelDomEntityReference &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomEntityReference(VelDomEntityReferencePrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomEntityReference &operator=(const VelDomEntityReference &other) noexcept = default;
};
