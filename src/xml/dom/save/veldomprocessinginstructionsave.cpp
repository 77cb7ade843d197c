// Processing instructions: never indented, always followed by a line end.
#include "../kinds/veldomprocessinginstruction_p.h"
#include "veldomsave_p.h"

void velDomWriteProcessingInstruction(VelDomWriter &writer, const VelDomNodePrivate *pi)
{
    writer.put(u"<?");
    writer.put(pi->name);
    writer.put(u' ');
    writer.put(pi->value);
    writer.put(u"?>");
    writer.lineEnd();
}

void VelDomProcessingInstructionPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteProcessingInstruction(writer, this);
}
