// VelDomProcessingInstructionPrivate and its handle.
#include "veldomprocessinginstruction_p.h"

VelDomProcessingInstructionPrivate::VelDomProcessingInstructionPrivate(VelDomDocumentRoot *document,
                                                                       VelDomNodePrivate *parent,
                                                                       const VelString &target, const VelString &data)
    : VelDomNodePrivate(document, parent, target, data)
{
}

VelDomProcessingInstructionPrivate::VelDomProcessingInstructionPrivate(VelDomProcessingInstructionPrivate *source,
                                                                       bool deep)
    : VelDomNodePrivate(source, deep)
{
}

VelDomProcessingInstructionPrivate::~VelDomProcessingInstructionPrivate() = default;

VelDomNodePrivate *VelDomProcessingInstructionPrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomProcessingInstructionPrivate(this, deep);
    VelDomNodePrivate::handOver(copy);
    return copy;
}

VelDomProcessingInstruction::VelDomProcessingInstruction(VelDomProcessingInstructionPrivate *record) noexcept
    : VelDomNode(record)
{
}

VelString VelDomProcessingInstruction::target() const
{
    return impl ? impl->name : VelString();
}

VelString VelDomProcessingInstruction::data() const
{
    return impl ? impl->value : VelString();
}

void VelDomProcessingInstruction::setData(const VelString &data)
{
    if (impl)
        impl->setNodeValue(data);
}
