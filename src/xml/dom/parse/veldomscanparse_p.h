// Parsing a complete in-memory document with the native scanner: its events become calls of the
// tree builder. The scanner path only ever builds a tree the Expat path would build; whatever it
// cannot build exactly (a document it declines, a malformed one, a refused node) is left to the
// Expat path by the caller.
#pragma once

#include "veldomtreebuilder_p.h"

#include <velcore/velbytearray.h>

class VelDomScanParse {
public:
    enum class Result {
        Built,    // the whole document became nodes, with their positions
        UseExpat, // nothing usable was built: clear the document and take the Expat path
    };

    // Parses data (a whole document) into document, which the caller has cleared.
    static Result run(VelDomDocumentPrivate *document, const char *data, std::size_t size,
                      VelDomDocument::ParseOptions options) noexcept;

    // Whether setContent tries the scanner first. Off when the environment says VELDOM_PARSER=expat
    // (read once, at the first parse); setEnabled() overrides it for the whole process.
    static bool enabled() noexcept;
    static void setEnabled(bool on) noexcept;
};
