// Processing instructions: never indented, followed by a line end unless text follows (a line
// end there would become part of that text when the output is read back).
#include "../kinds/veldomprocessinginstruction_p.h"
#include "veldomsave_p.h"

void velDomWriteProcessingInstruction(VelDomWriter &writer, const VelDomNodePrivate *pi)
{
    writer.put(u"<?");
    writer.put(pi->name);
    writer.put(u' ');
    writer.put(pi->value);
    writer.put(u"?>");
    if (pi->nextSibling == nullptr || !pi->nextSibling->isTextLike())
        writer.lineEnd();
}

void VelDomProcessingInstructionPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteProcessingInstruction(writer, this);
}
