// Entity references: the reference alone; the expansion held as children is not written.
#include "../kinds/veldomentityreference_p.h"
#include "veldomsave_p.h"

void velDomWriteEntityReference(VelDomWriter &writer, const VelDomNodePrivate *ref)
{
    writer.checkEncodable(ref->name.view(), u"an entity reference");
    writer.put(u'&');
    writer.put(ref->name);
    writer.put(u';');
}

void VelDomEntityReferencePrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteEntityReference(writer, this);
}
