// VelDomProcessingInstruction: a target and its data.
#pragma once

#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomProcessingInstruction : public VelDomNode {
public:
    VelDomProcessingInstruction() noexcept = default;
    VelDomProcessingInstruction(const VelDomProcessingInstruction &other) noexcept = default;
    explicit VelDomProcessingInstruction(VelDomProcessingInstructionPrivate *record) noexcept;
    VelDomProcessingInstruction &operator=(const VelDomProcessingInstruction &other) noexcept = default;

    VelString target() const;
    VelString data() const;
    void setData(const VelString &data);
};
