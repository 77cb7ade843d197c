// VelDomEntityReferencePrivate and its handle.
#include "veldomentityreference_p.h"

// Builds and copies entity reference records, which keep the entity's name as the node name and
// start with a default-constructed value. They add no fields of their own, so a copy rests wholly
// on the base copy constructor.
VelDomEntityReferencePrivate::VelDomEntityReferencePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                                           const VelString &entityName)
    : VelDomNodePrivate(document, parent, entityName, VelString())
{
}

VelDomEntityReferencePrivate::VelDomEntityReferencePrivate(VelDomEntityReferencePrivate *source, bool deep)
    : VelDomNodePrivate(source, deep)
{
}

VelDomEntityReferencePrivate::~VelDomEntityReferencePrivate() = default;

VelDomNodePrivate *VelDomEntityReferencePrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomEntityReferencePrivate(this, deep);
    // The copy goes through handOver before its bare pointer is returned.
    VelDomNodePrivate::handOver(copy);
    return copy;
}

VelDomEntityReference::VelDomEntityReference(VelDomEntityReferencePrivate *record) noexcept : VelDomNode(record) {}
