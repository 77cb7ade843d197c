// A native XML scanner for the common case: a complete UTF-8, ASCII or UTF-16 document in memory whose
// document type declaration, if any, has no internal subset or one of element type and attribute-list
// declarations, comments and processing instructions only. It gives the verdict, message and
// position that the Expat path gives for the same bytes; for anything else it answers NotMine
// before it reports any event, so the caller can take the Expat path instead.
//
// Whether the input is the scanner's is settled before the first event: by the encoding, the
// prolog (held back until the document element starts) and, with an external subset that is not
// standalone, a look for references to other than the predefined entities. From the document
// element on, events go to the Sink as they are read; a malformed document gives its events up to
// the fault, then error(), and nothing after it. Every event carries a byte offset into the
// document after its byte order mark: just past the item for markup and text, the fault for an
// error. Turn offsets into lines and columns with positionsOf(), one forward pass for all.
#pragma once

#include <velcore/velglobal.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace VelXmlScan {

// Bytes of the input or of the scanner's own buffer; valid until scan() returns. A null data
// pointer is an absent item (no encoding declared, no public id, no namespace).
struct Span {
    const char *data = nullptr;
    std::size_t size = 0;
    bool present() const noexcept { return data != nullptr; }
    std::string_view view() const noexcept { return data ? std::string_view(data, size) : std::string_view(); }
};

// A name as written, and with namespace processing its parts. uri is absent for a name in no
// namespace; prefix is absent for a name without one.
struct Name {
    Span qualified, prefix, local, uri;
};

struct Attribute {
    Name name;
    Span value;                // normalized: references replaced, white space made spaces
    bool namespaceDeclaration; // xmlns or xmlns:p (namespace processing on): uri is the xmlns namespace
    bool defaulted = false;    // not in the tag: a default of the internal subset
};

class Sink {
public:
    virtual ~Sink() = default;
    // standalone: -1 when not declared, else 0 or 1.
    virtual void xmlDeclaration(Span version, Span encoding, int standalone, std::size_t end) = 0;
    // text: the whole declaration as written.
    virtual void doctype(Span name, Span publicId, Span systemId, Span text, std::size_t end) = 0;
    // attributes: those of the tag in its order, then the defaults of the ones it leaves out.
    virtual void startElement(const Name &name, const Attribute *attributes, std::size_t count, std::size_t end) = 0;
    virtual void endElement(const Name &name, std::size_t end) = 0;
    // One event for a run of character data between markup, one for each CDATA section.
    virtual void text(Span text, bool cdata, std::size_t end) = 0;
    virtual void comment(Span text, std::size_t end) = 0;
    virtual void processingInstruction(Span target, Span data, std::size_t end) = 0;
    virtual void endDocument(std::size_t end) = 0;
    // The document is not well-formed. prematureEnd: it ended inside the document element.
    virtual void error(const std::string &message, bool prematureEnd, std::size_t at) = 0;
};

struct Options {
    bool namespaces = true;
};

enum class Verdict { Handled, NotMine };

struct Result {
    Verdict verdict = Verdict::NotMine;
    std::size_t bomLength = 0; // offsets count from here
    // For UTF-16 input, the UTF-8 it was decoded to (without the byte order mark): then offsets
    // count bytes of this, and the events' spans pointed into it.
    std::string decoded;
};

// Scans a complete document. NotMine: no event was given; take the Expat path.
VEL_CORE_EXPORT Result scan(const char *data, std::size_t size, const Options &options, Sink &sink);

struct Position {
    std::int64_t line = 1;   // from 1
    std::int64_t column = 0; // from 0, in UTF-16 units since the last line break
};

// Positions of ascending offsets into body (the document after its byte order mark), counted as
// the tokenizer counts them: CR LF is one line break, and so is a lone CR.
VEL_CORE_EXPORT void positionsOf(const char *body, std::size_t size, const std::size_t *offsets, std::size_t count,
                                 Position *out);

} // namespace VelXmlScan
