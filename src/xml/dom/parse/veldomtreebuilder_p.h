// VelDomTreeBuilder: turns the parser's events into nodes of one document.
#pragma once

#include "../core/veldomslab_p.h"

#include <veldom/veldomdocument.h>
#include <velcore/velxmlstreamreader.h>

#include <cstdint>
#include <vector>

class VelDomDocumentPrivate;
class VelDomNodePrivate;
class VelDomElementPrivate;

class VelDomTreeBuilder {
public:
    using ParseOptions = VelDomDocument::ParseOptions;
    using ParseOption = VelDomDocument::ParseOption;
    using ParseOutcome = VelDomDocument::ParseOutcome;

    VelDomTreeBuilder(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer, ParseOptions options);
    ~VelDomTreeBuilder();
    VelDomTreeBuilder(const VelDomTreeBuilder &) = delete;
    VelDomTreeBuilder &operator=(const VelDomTreeBuilder &) = delete;

    // Document type: fill the document's own record; none of these can fail.
    void beginDocumentType(const VelString &name, const VelString &publicId, const VelString &systemId);
    void readInternalSubset(const VelString &dtdText);
    void declareExternalEntity(const VelString &name, const VelString &publicId, const VelString &systemId,
                               const VelString &notationName);
    void declareNotation(const VelString &name, const VelString &publicId, const VelString &systemId);

    // Content: false when the event is refused (nothing is appended then).
    bool openElement(const VelString &namespaceUri, const VelString &qualifiedName,
                     const VelXmlStreamAttributes &attributes);
    bool closeElement();
    bool addCharacters(const VelString &text, bool isCData);
    bool addProcessingInstruction(const VelString &target, const VelString &data);
    bool addComment(const VelString &text);
    bool addEntityReference(const VelString &name);

    // Keeps the message with the tokenizer's position; always false, so callers can return it.
    bool recordError(const VelString &message);

    // For a tokenizer that hands its tokens to a sink: nodes whose position the tokenizer has not
    // worked out yet are stamped by stampDeferredPositions(), all in one pass over the input.
    void deferPositions() { deferring = true; }
    void stampDeferredPositions() noexcept;

    ParseOptions parseOptions() const { return options; }
    VelDomNodePrivate *current() const { return currentNode; }

    ParseOutcome outcome;

private:
    bool stampAndAppend(VelDomNodePrivate *node);
    // stampAndAppend() for a node whose position may be left for later.
    [[gnu::noinline]] bool appendDeferred(VelDomNodePrivate *node);
    void addAttributes(VelDomElementPrivate *element, const VelXmlStreamAttributes &attributes, bool namespaces);

    // The records of the parse come from slabs: a few allocations for the whole tree.
    VelDomSlab::Scope slabScope;
    VelDomDocumentPrivate *document;   // not counted: the caller keeps it alive
    VelDomNodePrivate *currentNode;    // not counted: owned by its parent
    VelXmlStreamReader *tokenizer;     // not owned
    ParseOptions options;
    bool deferring = false;
    struct Deferred {
        VelDomNodePrivate *node; // in the tree: the builder never takes a node out
        std::int64_t end;
    };
    std::vector<Deferred> deferred; // in document order
    static constexpr std::size_t deferredLimit = 65536;
};
