// The save driver: the public entry points and the document prolog.
#include "../document/veldomdocument_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "veldomsave_p.h"

#include <velcore/vellogging.h>
#include <velcore/velregularexpression.h>
#include <velcore/velstringconverter.h>

#include <veldom/veldomdocument.h>

namespace {

bool isXmlDeclaration(const VelDomNodePrivate *node)
{
    return node->nodeType() == VelDomNode::PROCESSING_INSTRUCTION_NODE && node->name == "xml";
}

// Switches the stream to the encoding that the declaration's data names, if the name is known.
void applyDeclaredEncoding(VelTextStream &stream, const VelString &declaration)
{
    const VelRegularExpression pattern(VelString(u"encoding\\s*=\\s*((\"([^\"]*)\")|('([^']*)'))"));
    const VelRegularExpressionMatch match = pattern.match(declaration);
    VelString name = match.captured(3);
    if (name.isEmpty())
        name = match.captured(5);
    if (name.isEmpty())
        return;
    const VelByteArray utf8Name = name.toUtf8();
    if (const auto encoding = VelStringConverter::encodingForName(utf8Name.constData())) {
        stream.setEncoding(*encoding);
        return;
    }
    VelWarningStream() << "VelDomDocument::save(): Unsupported encoding" << name << "specified.";
}

} // namespace

void VelDomDocumentPrivate::writeDocument(VelTextStream &stream, int indent,
                                          VelDomNode::EncodingPolicy encodingPolicy) const
{
    const VelDomNodePrivate *skipped = nullptr;
    if (encodingPolicy == VelDomNode::UseDocumentEncoding) {
        if (firstChild == nullptr)
            return;
        if (isXmlDeclaration(firstChild))
            applyDeclaredEncoding(stream, firstChild->value);
    } else {
        // The generated declaration stands in for the document's own.
        stream << "<?xml version=\"1.0\" encoding=\"" << VelStringConverter::nameForEncoding(stream.encoding())
               << "\"?>" << u'\n';
        for (const VelDomNodePrivate *child = firstChild; child != nullptr; child = child->nextSibling) {
            if (isXmlDeclaration(child)) {
                skipped = child;
                break;
            }
        }
    }

    // On both paths the document type follows the leading XML declarations, so saving under
    // the stream's encoding keeps the DTD as well.
    VelDomWriter writer(stream);
    bool doctypeWritten = false;
    for (const VelDomNodePrivate *child = firstChild; child != nullptr; child = child->nextSibling) {
        if (child == skipped)
            continue;
        if (!doctypeWritten && !isXmlDeclaration(child)) {
            doctypeWritten = true;
            if (doctype != nullptr) {
                writer.drain();
                doctype->save(stream, 0, indent);
            }
        }
        velDomWriteNode(writer, child, 0, indent);
    }
}

void VelDomNode::save(VelTextStream &stream, int indent, EncodingPolicy encodingPolicy) const
{
    if (impl == nullptr)
        return;
    if (impl->nodeType() == DOCUMENT_NODE)
        static_cast<const VelDomDocumentPrivate *>(impl)->writeDocument(stream, indent, encodingPolicy);
    else
        impl->save(stream, 1, indent);
}

VelTextStream &operator<<(VelTextStream &stream, const VelDomNode &node)
{
    node.save(stream, 1, VelDomNode::UseDocumentEncoding);
    return stream;
}

VelString VelDomDocument::toString(int indent) const
{
    VelString text;
    {
        VelTextStream stream(&text, VelIODevice::WriteOnly);
        save(stream, indent, UseDocumentEncoding);
    }
    return text;
}

VelByteArray VelDomDocument::toByteArray(int indent) const
{
    return toString(indent).toUtf8();
}
