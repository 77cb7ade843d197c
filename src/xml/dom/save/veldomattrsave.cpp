// An attribute saved on its own: as it would stand in a start tag, with its own declaration.
#include "../kinds/veldomelement_p.h"
#include "veldomsave_p.h"

void VelDomAttrPrivate::save(VelTextStream &stream, int, int) const
{
    VelDomWriter writer(stream);
    // An attribute in a namespace with an empty prefix cannot be declared: it is written like
    // one in no namespace, as the element writer does.
    const bool prefixed = !namespaceURI.isNull() && !prefix.isEmpty();
    if (prefixed) {
        writer.put(prefix);
        writer.put(u':');
    }
    writer.put(name);
    writer.put(u"=\"");
    writer.putEscaped(value.view(), true, true, false);
    writer.put(u'"');
    if (prefixed && (owner == nullptr || owner->prefix != prefix)) {
        writer.put(u" xmlns:");
        writer.put(prefix);
        writer.put(u"=\"");
        writer.putEscaped(namespaceURI.view(), true, true, false);
        writer.put(u'"');
    }
}
