// Helpers shared by the serialisation tests.
#pragma once

#include <veldom/veldom.h>

#include "xml/dom/core/veldomnode_p.h"

#include <string>

namespace savetest {

// What the record's own save(stream, depth, indent) writes.
inline std::string recordText(const VelDomNode &node, int depth, int indent)
{
    VelString out;
    {
        VelTextStream stream(&out, VelIODevice::WriteOnly);
        node.record()->save(stream, depth, indent);
    }
    return out.toStdString();
}

// What the public save writes.
inline std::string savedText(const VelDomNode &node, int indent,
                             VelDomNode::EncodingPolicy policy = VelDomNode::UseDocumentEncoding)
{
    VelString out;
    {
        VelTextStream stream(&out, VelIODevice::WriteOnly);
        node.save(stream, indent, policy);
    }
    return out.toStdString();
}

} // namespace savetest
