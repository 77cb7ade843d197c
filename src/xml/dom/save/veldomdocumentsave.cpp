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
    const VelRegularExpression pattern(VelString(u"encoding\\s*=\\s*((\"([^\"]*)\")|('([^']*)'))"));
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
// the text goes to a string, or is only measured, which also skips the encoding lookup).
void writeDocumentText(VelDomWriter &writer, const VelDomDocumentPrivate *document, VelTextStream *stream, int indent,
                       VelDomNode::EncodingPolicy encodingPolicy)
{
    const VelDomNodePrivate *skipped = nullptr;
    if (encodingPolicy == VelDomNode::UseDocumentEncoding) {
        if (document->firstChild == nullptr)
            return;
        if (!writer.measuring() && isXmlDeclaration(document->firstChild))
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
        if (writer.aborted())
            return;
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

// The same text as a string stream would receive from save(stream, indent), written into a
// string. When the tree holds few records for its text (long texts), a first pass measures the text and the writer then
// fills the string in place. Otherwise measuring would cost about as much as writing, and the text is appended to the
// string in pieces as the writer's buffer fills.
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
    const auto *document = static_cast<const VelDomDocumentPrivate *>(impl);
    std::int64_t length = -1;
    {
        VelDomWriter measure(VelDomWriter::Measure);
        writeDocumentText(measure, document, nullptr, indent, UseDocumentEncoding);
        if (!measure.aborted())
            length = measure.count();
    }
    if (length == 0)
        return text; // nothing is written: the string stays null, as on a string stream
    VelDomWriter writer(&text, length);
    writeDocumentText(writer, document, nullptr, indent, UseDocumentEncoding);
    writer.finish();
    return text;
}

// The same text as toString(indent), encoded as it is written: the UTF-8 collects in the byte
// array, and the UTF-16 form never exists beyond one small buffer.
VelByteArray VelDomDocument::toByteArray(int indent) const
{
    if (impl == nullptr || impl->nodeType() != DOCUMENT_NODE)
        return toString(indent).toUtf8();
    const auto *document = static_cast<const VelDomDocumentPrivate *>(impl);
    // UTF-8 takes at least one byte per UTF-16 code unit: a measured length is a lower bound.
    std::int64_t reserve = 0;
    {
        VelDomWriter measure(VelDomWriter::Measure);
        writeDocumentText(measure, document, nullptr, indent, UseDocumentEncoding);
        if (!measure.aborted())
            reserve = measure.count();
    }
    VelByteArray bytes;
    VelDomWriter writer(&bytes, reserve);
    writeDocumentText(writer, document, nullptr, indent, UseDocumentEncoding);
    writer.finish();
    return bytes;
}
