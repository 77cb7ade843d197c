// VelDomEntityReferencePrivate: the referenced entity's name.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomentityreference.h>

// Node record for an entity reference, adding no data to the base record and overriding only what
// depends on the kind: copying, type and output.
class VelDomEntityReferencePrivate : public VelDomNodePrivate {
public:
    VelDomEntityReferencePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &name);
    VelDomEntityReferencePrivate(VelDomEntityReferencePrivate *source, bool deep);
    ~VelDomEntityReferencePrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    // Code holding a base pointer can test this before a static_cast.
    VelDomNode::NodeType nodeType() const override { return VelDomNode::ENTITY_REFERENCE_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;
};
