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

// Looks up the encoding that the declaration's data names and sets it on the stream, if there
// is one (a string takes no encoding); an unknown name is reported.
void applyDeclaredEncoding(VelDomWriter &writer, VelTextStream *stream, const VelString &declaration)
{
    // Compiled once: matching does not change it, and every toString of a document with a
    // declaration looks here.
    static const VelRegularExpression pattern(VelString(u"encoding\\s*=\\s*((\"([^\"]*)\")|('([^']*)'))"));
    const VelRegularExpressionMatch match = pattern.match(declaration);
    VelString name = match.captured(3);
    if (name.isEmpty())
        name = match.captured(5);
    if (name.isEmpty())
        return;
    const VelByteArray utf8Name = name.toUtf8();
    if (const auto encoding = VelStringConverter::encodingForName(utf8Name.constData())) {
        if (stream != nullptr) {
            writer.drain();
            stream->setEncoding(*encoding);
        }
        return;
    }
    VelWarningStream() << "VelDomDocument::save(): Unsupported encoding" << name << "specified.";
}

// The prolog and the children. stream is where the encoding comes from or goes to (null when
// the text goes to a string or byte array).
void writeDocumentText(VelDomWriter &writer, const VelDomDocumentPrivate *document, VelTextStream *stream, int indent,
                       VelDomNode::EncodingPolicy encodingPolicy)
{
    const VelDomNodePrivate *skipped = nullptr;
    if (encodingPolicy == VelDomNode::UseDocumentEncoding) {
        if (document->firstChild == nullptr)
            return;
        if (isXmlDeclaration(document->firstChild))
            applyDeclaredEncoding(writer, stream, document->firstChild->value);
    } else {
        // The generated declaration stands in for the document's own.
        const VelEncoding encoding = stream != nullptr ? stream->encoding() : VelEncoding();
        writer.put(u"<?xml version=\"1.0\" encoding=\"");
        writer.put(VelString(VelStringConverter::nameForEncoding(encoding)));
        writer.put(u"\"?>");
        writer.put(u'\n');
        for (const VelDomNodePrivate *child = document->firstChild; child != nullptr; child = child->nextSibling) {
            if (isXmlDeclaration(child)) {
                skipped = child;
                break;
            }
        }
    }

    // On both paths the document type follows the leading XML declarations, so saving under
    // the stream's encoding keeps the DTD as well.
    bool doctypeWritten = false;
    for (const VelDomNodePrivate *child = document->firstChild; child != nullptr; child = child->nextSibling) {
        if (child == skipped)
            continue;
        if (!doctypeWritten && !isXmlDeclaration(child)) {
            doctypeWritten = true;
            if (document->doctype != nullptr)
                velDomWriteDocumentType(writer, document->doctype, indent);
        }
        velDomWriteNode(writer, child, 0, indent);
    }
}

} // namespace

void VelDomDocumentPrivate::writeDocument(VelTextStream &stream, int indent,
                                          VelDomNode::EncodingPolicy encodingPolicy) const
{
    VelDomWriter writer(stream);
    writeDocumentText(writer, this, &stream, indent, encodingPolicy);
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

// The same text as a string stream would receive from save(stream, indent), appended to the
// string piece by piece as the writer's buffer fills.
VelString VelDomDocument::toString(int indent) const
{
    VelString text;
    if (impl == nullptr)
        return text;
    if (impl->nodeType() != DOCUMENT_NODE) {
        VelTextStream stream(&text, VelIODevice::WriteOnly);
        save(stream, indent, UseDocumentEncoding);
        return text;
    }
    VelDomWriter writer(&text);
    writeDocumentText(writer, static_cast<const VelDomDocumentPrivate *>(impl), nullptr, indent, UseDocumentEncoding);
    writer.finish();
    return text;
}

// The same text as toString(indent), encoded as it is written: the UTF-8 collects in the byte
// array, and the UTF-16 form never exists beyond one small buffer.
VelByteArray VelDomDocument::toByteArray(int indent) const
{
    if (impl == nullptr || impl->nodeType() != DOCUMENT_NODE)
        return toString(indent).toUtf8();
    VelByteArray bytes;
    VelDomWriter writer(&bytes);
    writeDocumentText(writer, static_cast<const VelDomDocumentPrivate *>(impl), nullptr, indent, UseDocumentEncoding);
    writer.finish();
    return bytes;
}
