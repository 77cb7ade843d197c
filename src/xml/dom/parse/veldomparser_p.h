// VelDomParser: turns the tokenizer's tokens, one at a time, into calls of the tree builder.
#pragma once

#include "veldomtreebuilder_p.h"

#include "core/velxmlstreamreader_p.h"

#include <vector>

class VelDomParser {
public:
    VelDomParser(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer, VelDomDocument::ParseOptions options);
    VelDomParser(const VelDomParser &) = delete;
    VelDomParser &operator=(const VelDomParser &) = delete;

    // Pulls every token from the tokenizer. True when the whole input became nodes; otherwise
    // outcome() holds the first error.
    bool run();

    // For a driver that has the tokenizer's current token: false ends the parse (the outcome
    // holds why). The tokenizer's errors come through here as well.
    bool takeToken();
    // After the last token (the end of the document).
    bool finish();
    // Whether a false from takeToken() came from the tokenizer's error inside the body.
    bool failedInBody() const { return phase == Phase::Body && tokenizer->error() != VelXmlStreamReader::NoError; }

    const VelDomDocument::ParseOutcome &outcome() const { return builder.outcome; }
    // See VelDomTreeBuilder.
    void deferPositions() { builder.deferPositions(); }
    void stampDeferredPositions() noexcept { builder.stampDeferredPositions(); }

private:
    // False when the token opens the body instead.
    bool takePrologToken(bool &ok);
    bool takeBodyToken();
    void readDeclarations();

    enum class Phase { Prolog, Body };

    // While the parse lasts, the tokenizer makes text and attribute values in the parse's slabs.
    class SlabStrings {
    public:
        explicit SlabStrings(VelXmlStreamReader *tokenizer)
            : tokenizer(tokenizer), previous(VelXmlStreamReaderAccess::stringMaker(*tokenizer))
        {
            VelXmlStreamReaderAccess::setStringMaker(*tokenizer, VelDomSlab::fromUtf8);
        }
        ~SlabStrings() { VelXmlStreamReaderAccess::setStringMaker(*tokenizer, previous); }
        SlabStrings(const SlabStrings &) = delete;
        SlabStrings &operator=(const SlabStrings &) = delete;

    private:
        VelXmlStreamReader *tokenizer;
        VelXmlStringMaker previous;
    };

    VelXmlStreamReader *tokenizer; // not owned
    VelDomTreeBuilder builder;
    SlabStrings slabStrings{tokenizer}; // after the builder: ends before its slab scope does
    Phase phase = Phase::Prolog;
    bool sawDocumentType = false;
    bool keepSpacing;
    std::vector<VelString> openNames; // explicit, so depth costs memory and never stack
};
