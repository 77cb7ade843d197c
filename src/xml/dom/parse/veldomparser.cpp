/*
 * Turns the tokenizer's current token into calls on the builder, which makes the nodes and records
 * errors. Tokens come either from the pull loop in run() or from VelDomCallbackParse, which calls
 * takeToken() itself; both end with finish() when no token was refused. A parse begins in the
 * prolog phase and moves one way into the body phase, where a stack of open names pairs start tags
 * with end tags. The first refused token ends the parse.
 */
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
    : tokenizer(tokenizer), builder(document, tokenizer, options),
      keepSpacing(options.testFlag(VelDomDocument::ParseOption::KeepSpacingOnlyText))
{
}

// Used when the caller drives the tokenizer by pulling. After a refusal in the body the tokenizer
// is advanced once more before returning, a step VelDomCallbackParse::run() repeats in its own
// loop.
bool VelDomParser::run()
{
    while (!tokenizer->atEnd()) {
        tokenizer->readNext();
        if (!takeToken()) {
            if (failedInBody())
                tokenizer->readNext();
            return false;
        }
    }
    return finish();
}

// Handles exactly the token the tokenizer stands on and never advances it, so it works the same
// from a loop and from inside a callback. False means the parse must stop.
bool VelDomParser::takeToken()
{
    if (tokenizer->error() != VelXmlStreamReader::NoError)
        return builder.recordError(tokenizer->errorString());
    bool ok = true;
    // The token that ends the prolog is not consumed by it: for a root start tag,
    // takePrologToken() returns false, the phase changes, and the same call goes on to
    // takeBodyToken().
    if (phase == Phase::Prolog && !takePrologToken(ok))
        phase = Phase::Body;
    // Without an error, the tokenizer is at its end exactly at EndDocument (the prolog's tokens
    // read nothing that could fail).
    if (phase == Phase::Body && tokenizer->tokenType() != VelXmlStreamReader::EndDocument)
        ok = takeBodyToken();
    // The tokenizer can fail while the token is being read (out of memory for its attributes).
    if (ok && tokenizer->error() != VelXmlStreamReader::NoError)
        return builder.recordError(tokenizer->errorString());
    return ok;
}

// Call once the input has ended without a refusal. Names left on the stack mean elements were
// never closed, as when the tokens stop after the start tags a and b.
bool VelDomParser::finish()
{
    if (!openNames.empty())
        return builder.recordError(tr("Tag mismatch"));
    return true;
}

// The return value says only whether the token belongs to the prolog; success travels separately
// in ok, which the caller presets to true. A second DTD therefore returns true with ok false,
// which keeps it from being tried as a body token.
bool VelDomParser::takePrologToken(bool &ok)
{
    switch (tokenizer->tokenType()) {
    case VelXmlStreamReader::DTD:
        if (sawDocumentType) {
            ok = builder.recordError(tr("Multiple DTD sections are not allowed"));
            return true;
        }
        builder.beginDocumentType(tokenizer->dtdName(), tokenizer->dtdPublicId(), tokenizer->dtdSystemId());
        builder.readInternalSubset(tokenizer->text());
        readDeclarations();
        sawDocumentType = true;
        return true;
    case VelXmlStreamReader::StartDocument: {
        const VelString version = tokenizer->documentVersion();
        // No version means there was no XML declaration to keep, so no node is made. Otherwise the
        // data is rebuilt in declaration order, for example version='1.0' encoding='UTF-8'
        // standalone='yes'; standalone='no' is written only if the input stated it.
        if (version.isEmpty())
            return true;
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
            ok = builder.recordError(tr("Error occurred while processing XML declaration"));
        return true;
    }
    case VelXmlStreamReader::Comment:
        if (!builder.addComment(tokenizer->text()))
            ok = builder.recordError(tr("Error occurred while processing comment"));
        return true;
    case VelXmlStreamReader::ProcessingInstruction:
        if (!builder.addProcessingInstruction(tokenizer->processingInstructionTarget(),
                                              tokenizer->processingInstructionData()))
            ok = builder.recordError(tr("Error occurred while processing a processing instruction"));
        return true;
    default:
        // The token opens the body.
        return false;
    }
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

bool VelDomParser::takeBodyToken()
{
    switch (tokenizer->tokenType()) {
    case VelXmlStreamReader::StartElement:
        // Pushed before the element is opened, so the builder can be given the stored string.
        openNames.push_back(tokenizer->qualifiedName());
        if (!builder.openElement(tokenizer->namespaceUri(), openNames.back(), tokenizer->attributes()))
            return builder.recordError(tr("Error occurred while processing a start element"));
        return true;
    case VelXmlStreamReader::EndElement: {
        const VelString qualifiedName = tokenizer->qualifiedName();
        // The shared-storage test comes first because it can settle the match without comparing
        // characters. The full qualified name must match: p:a is not closed by q:a.
        if (openNames.empty() || !(openNames.back().isSharedWith(qualifiedName) || openNames.back() == qualifiedName))
            return builder.recordError(tr("Unexpected end element '%1'").arg(tokenizer->name()));
        openNames.pop_back();
        if (!builder.closeElement())
            return builder.recordError(tr("Error occurred while processing an end element"));
        return true;
    }
    case VelXmlStreamReader::Characters: {
        // White space in a CDATA section is kept whatever the options say; a line break and
        // indentation between two tags is dropped unless keepSpacing is set.
        const bool isCData = tokenizer->isCDATA();
        // Only space, tab, CR and LF are white space in XML: a no-break space is text. Asked
        // before text(), so that dropped white space never becomes a string.
        if (!isCData && !keepSpacing && tokenizer->isWhitespace())
            return true;
        if (!builder.addCharacters(tokenizer->text(), isCData))
            return builder.recordError(tr("Error occurred while processing the element content"));
        return true;
    }
    case VelXmlStreamReader::Comment:
        if (!builder.addComment(tokenizer->text()))
            return builder.recordError(tr("Error occurred while processing comments"));
        return true;
    case VelXmlStreamReader::EntityReference:
        if (!builder.addEntityReference(tokenizer->name()))
            return builder.recordError(tr("Error occurred while processing an entity reference"));
        return true;
    case VelXmlStreamReader::ProcessingInstruction:
        if (!builder.addProcessingInstruction(tokenizer->processingInstructionTarget(),
                                              tokenizer->processingInstructionData()))
            return builder.recordError(tr("Error occurred while processing a processing instruction"));
        return true;
    default:
        // A DTD or StartDocument token arriving after the body has begun ends here; EndDocument
        // does not, since takeToken() holds it back.
        return builder.recordError(tr("Unexpected token"));
    }
}
