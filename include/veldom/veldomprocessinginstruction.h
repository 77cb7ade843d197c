// VelDomProcessingInstruction: a target and its data.
#pragma once

#include <veldom/veldomnode.h>

// A handle on a processing instruction. A null handle answers null strings and ignores setData.
class VEL_DOM_EXPORT VelDomProcessingInstruction : public VelDomNode {
public:
    // A null handle.
    VelDomProcessingInstruction() noexcept = default;
    // Another handle on the same node.
    VelDomProcessingInstruction(const VelDomProcessingInstruction &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomProcessingInstruction(VelDomProcessingInstructionPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomProcessingInstruction &operator=(const VelDomProcessingInstruction &other) noexcept = default;

    // The target, the name after "<?".
    VelString target() const;
    // Everything after the target and its white space.
    VelString data() const;
    // Replaces the data.
    void setData(const VelString &data);
};
