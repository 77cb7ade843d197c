// An attribute saved on its own: as it would stand in a start tag, with its own declaration.
#include "../kinds/veldomelement_p.h"
#include "veldomsave_p.h"

void velDomWriteAttribute(VelDomWriter &writer, const VelDomNodePrivate *attr)
{
    // An attribute in a namespace with an empty prefix cannot be declared: it is written like
    // one in no namespace, as the element writer does.
    const bool prefixed = !attr->namespaceURI.isNull() && !attr->prefix.view().empty();
    if (prefixed) {
        writer.put(attr->prefix);
        writer.put(u':');
    }
    writer.put(attr->name);
    writer.put(u"=\"");
    writer.putEscaped(attr->value.view(), true, true, false);
    writer.put(u'"');
    if (prefixed && !velDomIsReservedPrefix(attr->prefix.view()) &&
        (attr->owner == nullptr || attr->owner->prefix.view() != attr->prefix.view())) {
        writer.put(u" xmlns:");
        writer.put(attr->prefix);
        writer.put(u"=\"");
        writer.putEscaped(attr->namespaceURI.view(), true, true, false);
        writer.put(u'"');
    }
}

void VelDomAttrPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteAttribute(writer, this);
}
