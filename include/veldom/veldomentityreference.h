// VelDomEntityReference: a reference to a named entity.
#pragma once

#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomEntityReference : public VelDomNode {
public:
    VelDomEntityReference() noexcept = default;
    VelDomEntityReference(const VelDomEntityReference &other) noexcept = default;
    explicit VelDomEntityReference(VelDomEntityReferencePrivate *record) noexcept;
    VelDomEntityReference &operator=(const VelDomEntityReference &other) noexcept = default;
};
