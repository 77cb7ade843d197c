// VelDomProcessingInstructionPrivate and its handle.
#include "veldomprocessinginstruction_p.h"

#include "veldomvalidation_p.h"

// Keeps an instruction's target as the node name and its data as the node value, so the base
// record stores and copies both. The handle reads them straight from those fields, but writes data
// only through a validity check.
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
    // A null handle gives a default-constructed string.
    return impl ? impl->name.get() : VelString();
}

VelString VelDomProcessingInstruction::data() const
{
    return impl ? impl->value.get() : VelString();
}

void VelDomProcessingInstruction::setData(const VelString &data)
{
    // The factory's check under the current policy: "?>" would end the instruction early.
    VelString checked;
    // A null handle stops here before the check runs. Refused data leaves the old value in place,
    // and accepted data is stored as the check wrote it to checked, not as the caller passed it.
    if (impl && velDomValidatedInstructionData(data, checked))
        impl->setNodeValue(checked);
}
