// An attribute saved on its own: as it would stand in a start tag, with its own declaration.
#include "../kinds/veldomelement_p.h"
#include "veldomsave_p.h"

void velDomWriteAttribute(VelDomWriter &writer, const VelDomNodePrivate *attr)
{
    // An attribute in a namespace with an empty prefix cannot be declared: it is written like
    // one in no namespace, as the element writer does.
    const bool prefixed = !attr->namespaceURI.isNull() && !VelPrivate::stringView(attr->prefix).empty();
    if (prefixed) {
        writer.put(attr->prefix);
        writer.put(u':');
    }
    writer.put(attr->name);
    writer.put(u"=\"");
    writer.putEscaped(VelPrivate::stringView(attr->value), true, true, false);
    writer.put(u'"');
    if (prefixed && !velDomIsReservedPrefix(VelPrivate::stringView(attr->prefix)) &&
        (attr->owner == nullptr ||
         VelPrivate::stringView(attr->owner->prefix) != VelPrivate::stringView(attr->prefix))) {
        writer.put(u" xmlns:");
        writer.put(attr->prefix);
        writer.put(u"=\"");
        writer.putEscaped(VelPrivate::stringView(attr->namespaceURI), true, true, false);
        writer.put(u'"');
    }
}

void VelDomAttrPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    velDomWriteAttribute(writer, this);
}
