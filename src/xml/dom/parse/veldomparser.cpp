#include "veldomparser_p.h"

#include <velcore/veltranslate.h>

#include <vector>

namespace {

VelString tr(const char *text)
{
    return velTranslate("VelDomParser", text);
}

} // namespace

VelDomParser::VelDomParser(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer,
                           VelDomDocument::ParseOptions options)
    : tokenizer(tokenizer), builder(document, tokenizer, options)
{
}

bool VelDomParser::run()
{
    if (!readProlog())
        return false;
    return readBody();
}

bool VelDomParser::readProlog()
{
    bool sawDocumentType = false;
    while (!tokenizer->atEnd()) {
        tokenizer->readNext();
        if (tokenizer->error() != VelXmlStreamReader::NoError)
            return builder.recordError(tokenizer->errorString());

        switch (tokenizer->tokenType()) {
        case VelXmlStreamReader::DTD:
            if (sawDocumentType)
                return builder.recordError(tr("Multiple DTD sections are not allowed"));
            builder.beginDocumentType(tokenizer->dtdName(), tokenizer->dtdPublicId(), tokenizer->dtdSystemId());
            builder.readInternalSubset(tokenizer->text());
            readDeclarations();
            sawDocumentType = true;
            break;
        case VelXmlStreamReader::StartDocument: {
            const VelString version = tokenizer->documentVersion();
            if (version.isEmpty())
                break;
            VelString data(u"version='");
            data.append(version).append(u'\'');
            const VelString encoding = tokenizer->documentEncoding();
            if (!encoding.isEmpty())
                data.append(u" encoding='").append(encoding).append(u'\'');
            if (tokenizer->isStandaloneDocument())
                data.append(u" standalone='yes'");
            else if (tokenizer->hasStandaloneDeclaration())
                data.append(u" standalone='no'");
            if (!builder.addProcessingInstruction(VelString(u"xml"), data))
                return builder.recordError(tr("Error occurred while processing XML declaration"));
            break;
        }
        case VelXmlStreamReader::Comment:
            if (!builder.addComment(tokenizer->text()))
                return builder.recordError(tr("Error occurred while processing comment"));
            break;
        case VelXmlStreamReader::ProcessingInstruction:
            if (!builder.addProcessingInstruction(tokenizer->processingInstructionTarget(),
                                                  tokenizer->processingInstructionData()))
                return builder.recordError(tr("Error occurred while processing a processing instruction"));
            break;
        default:
            // The current token opens the body.
            return true;
        }
    }
    return true;
}

void VelDomParser::readDeclarations()
{
    for (const VelXmlStreamEntityDeclaration &entity : tokenizer->entityDeclarations()) {
        // Internal entities (a replacement text only) make no node.
        if (entity.publicId().isEmpty() && entity.systemId().isEmpty())
            continue;
        builder.declareExternalEntity(entity.name(), entity.publicId(), entity.systemId(), entity.notationName());
    }
    for (const VelXmlStreamNotationDeclaration &notation : tokenizer->notationDeclarations())
        builder.declareNotation(notation.name(), notation.publicId(), notation.systemId());
}

bool VelDomParser::readBody()
{
    const bool keepSpacing = builder.parseOptions().testFlag(VelDomDocument::ParseOption::KeepSpacingOnlyText);
    std::vector<VelString> openNames; // explicit, so depth costs memory and never stack

    while (!tokenizer->atEnd() && tokenizer->error() == VelXmlStreamReader::NoError) {
        switch (tokenizer->tokenType()) {
        case VelXmlStreamReader::StartElement:
            openNames.push_back(tokenizer->qualifiedName());
            if (!builder.openElement(tokenizer->namespaceUri(), openNames.back(), tokenizer->attributes()))
                return builder.recordError(tr("Error occurred while processing a start element"));
            break;
        case VelXmlStreamReader::EndElement: {
            const VelString qualifiedName = tokenizer->qualifiedName();
            if (openNames.empty() ||
                !(openNames.back().isSharedWith(qualifiedName) || openNames.back() == qualifiedName))
                return builder.recordError(tr("Unexpected end element '%1'").arg(tokenizer->name()));
            openNames.pop_back();
            if (!builder.closeElement())
                return builder.recordError(tr("Error occurred while processing an end element"));
            break;
        }
        case VelXmlStreamReader::Characters: {
            const bool isCData = tokenizer->isCDATA();
            const bool filter = !isCData && !keepSpacing;
            // Only space, tab, CR and LF are white space in XML: a no-break space is text. Asked
            // before text(), so that dropped white space never becomes a string.
            if (filter && tokenizer->isWhitespace())
                break;
            if (!builder.addCharacters(tokenizer->text(), isCData))
                return builder.recordError(tr("Error occurred while processing the element content"));
            break;
        }
        case VelXmlStreamReader::Comment:
            if (!builder.addComment(tokenizer->text()))
                return builder.recordError(tr("Error occurred while processing comments"));
            break;
        case VelXmlStreamReader::EntityReference:
            if (!builder.addEntityReference(tokenizer->name()))
                return builder.recordError(tr("Error occurred while processing an entity reference"));
            break;
        case VelXmlStreamReader::ProcessingInstruction:
            if (!builder.addProcessingInstruction(tokenizer->processingInstructionTarget(),
                                                  tokenizer->processingInstructionData()))
                return builder.recordError(tr("Error occurred while processing a processing instruction"));
            break;
        default:
            return builder.recordError(tr("Unexpected token"));
        }
        tokenizer->readNext();
    }

    if (tokenizer->error() != VelXmlStreamReader::NoError) {
        builder.recordError(tokenizer->errorString());
        tokenizer->readNext();
        return false;
    }
    if (!openNames.empty())
        return builder.recordError(tr("Tag mismatch"));
    return true;
}
