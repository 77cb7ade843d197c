// VelDomProcessingInstructionPrivate: target in name, data in value.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomprocessinginstruction.h>

// A node record that adds no fields of its own: the fixed node type, the cloning and the saving
// are overrides, so code that holds only a VelDomNodePrivate pointer still gets the behaviour of a
// processing instruction through virtual calls.
class VelDomProcessingInstructionPrivate : public VelDomNodePrivate {
public:
    VelDomProcessingInstructionPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &target,
                                       const VelString &data);
    VelDomProcessingInstructionPrivate(VelDomProcessingInstructionPrivate *source, bool deep);
    ~VelDomProcessingInstructionPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::PROCESSING_INSTRUCTION_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;
};
