// VelDomParser: drives one parse, pulling tokens and calling the tree builder.
#pragma once

#include "veldomtreebuilder_p.h"

class VelDomParser {
public:
    VelDomParser(VelDomDocumentPrivate *document, VelXmlStreamReader *tokenizer,
                 VelDomDocument::ParseOptions options);
    VelDomParser(const VelDomParser &) = delete;
    VelDomParser &operator=(const VelDomParser &) = delete;

    // True when the whole input became nodes; otherwise outcome() holds the first error.
    bool run();
    const VelDomDocument::ParseOutcome &outcome() const { return builder.outcome; }

private:
    bool readProlog();
    bool readBody();
    void readDeclarations();

    VelXmlStreamReader *tokenizer;   // not owned
    VelDomTreeBuilder builder;
};
