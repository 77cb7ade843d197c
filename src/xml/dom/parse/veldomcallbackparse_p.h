// Parsing with the tree built inside Expat's callbacks: the tokenizer hands each token to the
// parser as Expat reports it, so tokens never wait in its queue and Expat is never suspended.
#pragma once

#include "veldomparser_p.h"

#include <core/velxmlstreamreader_p.h>

class VelDomCallbackParse final : private VelXmlTokenSink {
public:
    // The tokenizer is the parse's own and has not been read yet.
    VelDomCallbackParse(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer,
                        VelDomDocument::ParseOptions options);
    VelDomCallbackParse(const VelDomCallbackParse &) = delete;
    VelDomCallbackParse &operator=(const VelDomCallbackParse &) = delete;

    // As VelDomParser::run(): the same tree, positions and messages.
    bool run();
    const VelDomDocument::ParseOutcome &outcome() const { return parser.outcome(); }

private:
    bool token() override;

    VelXmlStreamReader *tokenizer; // not owned
    VelDomParser parser;
    bool stopped = false; // the parser refused a token inside a callback
};
