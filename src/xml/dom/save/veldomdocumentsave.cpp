// The save driver: the public entry points and the document prolog.
#include "../document/veldomdocument_p.h"
#include "../kinds/veldomdocumenttype_p.h"
#include "veldomsave_p.h"

#include <velcore/vellogging.h>
#include <velcore/velregularexpression.h>
#include <velcore/velstringconverter.h>

#include <veldom/veldomdocument.h>

#include <optional>

namespace {

bool isXmlDeclaration(const VelDomNodePrivate *node)
{
    return node->nodeType() == VelDomNode::PROCESSING_INSTRUCTION_NODE && node->name == "xml";
}

// The encoding name that an XML declaration's data gives, and where it stands in that data.
struct DeclaredEncoding {
    VelString name; // empty when the declaration names none
    std::int64_t start = -1;
    std::int64_t length = 0;
};

DeclaredEncoding declaredEncoding(const VelString &declaration)
{
    // Compiled once: matching does not change it, and every toString of a document with a
    // declaration looks here.
    static const VelRegularExpression pattern(VelString(u"encoding\\s*=\\s*((\"([^\"]*)\")|('([^']*)'))"));
    const VelRegularExpressionMatch match = pattern.match(declaration);
    DeclaredEncoding found;
    for (const int group : {3, 5}) {
        found.name = match.captured(group);
        if (!found.name.isEmpty()) {
            found.start = match.capturedStart(group);
            found.length = match.capturedLength(group);
            return found;
        }
    }
    return {};
}

std::optional<VelEncoding> knownEncoding(const VelString &name)
{
    const VelByteArray utf8Name = name.toUtf8();
    return VelStringConverter::encodingForName(utf8Name.constData());
}

const VelDomNodePrivate *leadingDeclaration(const VelDomDocumentPrivate *document)
{
    const VelDomNodePrivate *first = document->firstChild;
    return first != nullptr && isXmlDeclaration(first) ? first : nullptr;
}

// Looks up the encoding that the declaration's data names and sets it on the stream, if there
// is one (a string takes no encoding); an unknown name is reported. Answers the declaration
// data to write instead when the declaration names an encoding the output cannot be in: bytes
// must not go out under a name that reads them back as other characters.
VelString applyDeclaredEncoding(VelDomWriter &writer, VelTextStream *stream, const VelString &declaration)
{
    const DeclaredEncoding declared = declaredEncoding(declaration);
    if (declared.name.isEmpty())
        return VelString();
    if (const auto encoding = knownEncoding(declared.name)) {
        if (stream != nullptr) {
            writer.drain();
            stream->setEncoding(*encoding);
        }
        return VelString();
    }
    VelWarningStream() << "VelDomDocument::save(): Unsupported encoding" << declared.name << "specified.";
    if (stream == nullptr || stream->device() == nullptr)
        return VelString(); // a string holds characters: no bytes to disagree with
    VelString data = declaration;
    data.replace(declared.start, declared.length, VelString(VelStringConverter::nameForEncoding(stream->encoding())));
    return data;
}

void writeDeclaration(VelDomWriter &writer, const VelString &data)
{
    writer.put(u"<?xml ");
    writer.put(data);
    writer.put(u"?>");
    writer.lineEnd();
}

// The prolog and the children. stream is where the encoding comes from or goes to (null when
// the text goes to a string or byte array). A non-null declarationData replaces the data of
// the document's own XML declaration.
void writeDocumentText(VelDomWriter &writer, const VelDomDocumentPrivate *document, VelTextStream *stream,
                       const VelDomSaveSettings &settings, VelDomNode::EncodingPolicy encodingPolicy,
                       const VelString &declarationData = VelString())
{
    const int indent = settings.indent;
    const VelDomNodePrivate *skipped = nullptr;
    const VelDomNodePrivate *replaced = nullptr;
    VelString replacement = declarationData;
    if (encodingPolicy == VelDomNode::UseDocumentEncoding) {
        if (document->firstChild == nullptr)
            return;
        if (isXmlDeclaration(document->firstChild)) {
            const VelString rewritten = applyDeclaredEncoding(writer, stream, document->firstChild->value);
            if (replacement.isNull())
                replacement = rewritten;
            if (!replacement.isNull())
                replaced = document->firstChild;
        }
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
    const auto *doctype = static_cast<const VelDomDocumentTypePrivate *>(document->doctype);
    // In place: after as many children as stood before it, but never after the root element.
    const std::int64_t place = settings.doctypeInPlace && doctype != nullptr ? doctype->childrenBefore : -1;
    const auto writeDoctype = [&] {
        if (doctype != nullptr)
            velDomWriteDocumentType(writer, doctype, indent,
                                    (settings.keepInternalSubset && !doctype->internalSubset.isEmpty()) ||
                                        velDomNeedsInternalSubset(document, doctype));
    };
    std::int64_t index = -1;
    for (const VelDomNodePrivate *child = document->firstChild; child != nullptr; child = child->nextSibling) {
        ++index;
        if (child == skipped)
            continue;
        const bool due = place < 0 || index >= place || child->nodeType() == VelDomNode::ELEMENT_NODE;
        if (!doctypeWritten && !isXmlDeclaration(child) && due) {
            doctypeWritten = true;
            writeDoctype();
        }
        if (child == replaced)
            writeDeclaration(writer, replacement);
        else
            velDomWriteNode(writer, child, 0, settings);
    }
    // It stood after everything the document still holds.
    if (!doctypeWritten && place >= 0)
        writeDoctype();
}

} // namespace

void VelDomDocumentPrivate::writeDocument(VelTextStream &stream, int indent,
                                          VelDomNode::EncodingPolicy encodingPolicy) const
{
    VelDomWriter writer(stream);
    writeDocumentText(writer, this, &stream, VelDomSaveSettings{indent}, encodingPolicy);
}

namespace {

void saveNode(const VelDomNodePrivate *impl, VelTextStream &stream, const VelDomSaveSettings &settings,
              VelDomNode::EncodingPolicy encodingPolicy)
{
    VelDomWriter writer(stream);
    writer.setCharacterReferences(settings.characterReferences);
    if (impl->nodeType() == VelDomNode::DOCUMENT_NODE)
        writeDocumentText(writer, static_cast<const VelDomDocumentPrivate *>(impl), &stream, settings, encodingPolicy);
    else
        velDomWriteNode(writer, impl, 1, settings);
}

VelString documentText(const VelDomNodePrivate *impl, const VelDomSaveSettings &settings)
{
    VelString text;
    if (impl == nullptr)
        return text;
    if (impl->nodeType() != VelDomNode::DOCUMENT_NODE) {
        VelTextStream stream(&text, VelIODevice::WriteOnly);
        saveNode(impl, stream, settings, VelDomNode::UseDocumentEncoding);
        return text;
    }
    VelDomWriter writer(&text);
    writeDocumentText(writer, static_cast<const VelDomDocumentPrivate *>(impl), nullptr, settings,
                      VelDomNode::UseDocumentEncoding);
    writer.finish();
    return text;
}

// The same text as documentText, in the encoding the document's declaration names, so that the
// bytes read back as the characters written. UTF-8 is encoded as it is written: the UTF-8
// collects in the byte array, and the UTF-16 form never exists beyond one small buffer. Under a
// name this library does not know, or when the text holds characters the named encoding lacks,
// the bytes are UTF-8 and the declaration says so.
VelByteArray documentBytes(const VelDomNodePrivate *impl, const VelDomSaveSettings &settings)
{
    if (impl == nullptr || impl->nodeType() != VelDomNode::DOCUMENT_NODE)
        return documentText(impl, settings).toUtf8();
    const auto *document = static_cast<const VelDomDocumentPrivate *>(impl);
    VelString declarationData; // null: the document's own
    if (const VelDomNodePrivate *declaration = leadingDeclaration(document)) {
        const DeclaredEncoding declared = declaredEncoding(declaration->value);
        if (!declared.name.isEmpty()) {
            const auto encoding = knownEncoding(declared.name);
            const bool utf8 = encoding && *encoding == VelEncoding(VelStringConverter::Encoding::Utf8);
            if (encoding && !utf8) {
                VelString text;
                VelDomWriter writer(&text);
                writeDocumentText(writer, document, nullptr, settings, VelDomNode::UseDocumentEncoding);
                writer.finish();
                if (writer.failed())
                    return VelByteArray();
                VelStringEncoder encoder(*encoding);
                VelByteArray bytes("");
                encoder.encode(text.utf16(), text.size(), bytes);
                encoder.finish(bytes);
                if (!encoder.hasError())
                    return bytes;
                VelWarningStream() << "VelDomDocument::toByteArray(): the document holds characters that"
                                   << declared.name << "cannot encode; it is written as UTF-8.";
            }
            if (!utf8) {
                declarationData = declaration->value;
                declarationData.replace(declared.start, declared.length, VelString(u"UTF-8"));
            }
        }
    }
    VelByteArray bytes;
    VelDomWriter writer(&bytes);
    writeDocumentText(writer, document, nullptr, settings, VelDomNode::UseDocumentEncoding, declarationData);
    writer.finish();
    return bytes;
}

} // namespace

void VelDomNode::save(VelTextStream &stream, int indent, EncodingPolicy encodingPolicy) const
{
    if (impl == nullptr)
        return;
    if (impl->nodeType() == DOCUMENT_NODE)
        static_cast<const VelDomDocumentPrivate *>(impl)->writeDocument(stream, indent, encodingPolicy);
    else
        impl->save(stream, 1, indent);
}

void VelDomNode::save(VelTextStream &stream, const SaveOptions &options, EncodingPolicy encodingPolicy) const
{
    if (impl != nullptr)
        saveNode(impl, stream, options, encodingPolicy);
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
    return documentText(impl, VelDomSaveSettings{indent});
}

VelString VelDomDocument::toString(const SaveOptions &options) const
{
    return documentText(impl, options);
}

VelByteArray VelDomDocument::toByteArray(int indent) const
{
    return documentBytes(impl, VelDomSaveSettings{indent});
}

VelByteArray VelDomDocument::toByteArray(const SaveOptions &options) const
{
    return documentBytes(impl, options);
}
