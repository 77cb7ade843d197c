// VelDomDocument: the root of a tree, its factories, parsing and saving.
#pragma once

#include <veldom/veldomcharacterdata.h>
#include <veldom/veldomdocumentfragment.h>
#include <veldom/veldomdocumenttype.h>
#include <veldom/veldomelement.h>
#include <veldom/veldomentityreference.h>
#include <veldom/veldomimplementation.h>
#include <veldom/veldomnode.h>
#include <veldom/veldomnodelist.h>
#include <veldom/veldomprocessinginstruction.h>

#include <cstdint>

// A handle on a document: the root of a tree and the factory of its nodes. A null handle
// answers as a null VelDomNode does, except that the factories and the parse entry points
// first give it a new, empty document.
class VEL_DOM_EXPORT VelDomDocument : public VelDomNode {
public:
    // How a parse builds the tree: ProcessNamespaces gives elements and attributes namespace URIs,
    // prefixes and local names; KeepSpacingOnlyText keeps text nodes that are only white space.
    enum class ParseOption { NoParseOptions = 0, ProcessNamespaces = 1, KeepSpacingOnlyText = 2 };

    // A set of ParseOption flags; never converts to bool or an integer.
    class ParseOptions {
    public:
        // No options.
        constexpr ParseOptions() noexcept : m_bits(0) {}
        // Just o.
        constexpr ParseOptions(ParseOption o) noexcept : m_bits(static_cast<unsigned>(o)) {}
        // True when o is set; for NoParseOptions, true when nothing is set.
        constexpr bool testFlag(ParseOption o) const noexcept
        {
            return static_cast<unsigned>(o) == 0 ? m_bits == 0 : (m_bits & static_cast<unsigned>(o)) != 0;
        }
        // Union, intersection and their assignment.
        constexpr ParseOptions operator|(ParseOptions o) const noexcept { return fromBits(m_bits | o.m_bits); }
        constexpr ParseOptions operator&(ParseOptions o) const noexcept { return fromBits(m_bits & o.m_bits); }
        constexpr ParseOptions &operator|=(ParseOptions o) noexcept
        {
            m_bits |= o.m_bits;
            return *this;
        }
        // Same flags.
        constexpr bool operator==(const ParseOptions &o) const noexcept = default;
        // The flags as bits, and back.
        constexpr unsigned toInt() const noexcept { return m_bits; }
        static constexpr ParseOptions fromBits(unsigned bits) noexcept
        {
            ParseOptions p;
            p.m_bits = bits;
            return p;
        }

    private:
        unsigned m_bits = 0;
    };

    // What a parse answers: true when it succeeded. On failure, message says what went wrong
    // and line (from 1) and column (from 0) where, when the input was reached at all (else 0).
    // The document is emptied when a parse starts; a failed parse keeps the nodes built before
    // the error.
    struct ParseOutcome {
        // Empty on success.
        VelString message;
        // Where the error was found.
        std::int64_t line = 0;
        std::int64_t column = 0;
        // True on success.
        explicit operator bool() const { return message.isEmpty(); }
    };

    // A null handle; the factories and parse calls give it a document.
    VelDomDocument() noexcept = default;
    // A new empty document with a document type of that name.
    explicit VelDomDocument(const VelString &name);
    // A new empty document with that document type (none when it is null).
    explicit VelDomDocument(const VelDomDocumentType &doctype);
    // Another handle on the same document.
    VelDomDocument(const VelDomDocument &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomDocument(VelDomDocumentPrivate *record) noexcept;
    // Names the other's document from now on.
    VelDomDocument &operator=(const VelDomDocument &other) noexcept = default;
    // Drops this handle's reference; the last one frees the document and every node no handle holds.
    ~VelDomDocument();

    // Factories
    // Factories: a new node of this document in no tree. A name or data that is not valid XML is
    // kept, repaired or refused (a null handle) as VelDomImplementation::invalidDataPolicy() says.
    VelDomElement createElement(const VelString &tagName);
    // An empty fragment.
    VelDomDocumentFragment createDocumentFragment();
    // A text node with data.
    VelDomText createTextNode(const VelString &data);
    // A comment with data.
    VelDomComment createComment(const VelString &data);
    // A CDATA section with data.
    VelDomCDATASection createCDATASection(const VelString &data);
    // A processing instruction with target and data.
    VelDomProcessingInstruction createProcessingInstruction(const VelString &target, const VelString &data);
    // An attribute named name, with an empty value, on no element.
    VelDomAttr createAttribute(const VelString &name);
    // A reference to the entity named name.
    VelDomEntityReference createEntityReference(const VelString &name);
    // A live list of the document's elements named tagname (the local name in a namespace-aware
    // tree), in document order. No wildcard: "*" matches only an element named "*".
    VelDomNodeList elementsByTagName(const VelString &tagname) const;
    // A copy of a node of any document, owned by this one, in no tree; with deep, of its subtree.
    VelDomNode importNode(const VelDomNode &importedNode, bool deep);
    // An element with namespace nsURI and qualified name qName.
    VelDomElement createElementNS(const VelString &nsURI, const VelString &qName);
    // An attribute with namespace nsURI and qualified name qName.
    VelDomAttr createAttributeNS(const VelString &nsURI, const VelString &qName);
    // A live list of the elements with that namespace and local name (no wildcards).
    VelDomNodeList elementsByTagNameNS(const VelString &nsURI, const VelString &localName);
    // Not implemented: warns and answers a null handle.
    VelDomElement elementById(const VelString &elementId);

    // The document type; a null handle when there is none.
    VelDomDocumentType doctype() const;
    // The implementation the document belongs to.
    VelDomImplementation implementation() const;
    // The root element; a null handle when there is none.
    VelDomElement documentElement() const;

    // Parsing
    // Replaces the document's content by what reader yields (its own namespace setting applies).
    // A null reader: a warning and a failed outcome, with the document emptied.
    ParseOutcome setContent(VelXmlStreamReader *reader, ParseOptions options = ParseOptions());
    // Replaces the document's content by the parsed text. The text is XML, never a file name:
    // to parse a file, call setContentFromFile.
    ParseOutcome setContent(VelAnyStringView text, ParseOptions options = ParseOptions());
    // Replaces the content by the parsed bytes, in the encoding they declare or carry. A native
    // scanner builds the tree when it takes the document (UTF-8, ASCII or UTF-16, no internal
    // subset), else Expat; both give the same tree, positions and messages. The environment
    // variable VELDOM_PARSER=expat (read once, at the first parse) rules the scanner out.
    ParseOutcome setContent(const VelByteArray &data, ParseOptions options = ParseOptions());
    // Replaces the content by what the device holds; an unopened device is opened for reading
    // (with a warning). No device, or one that does not open: a failed outcome, document untouched.
    // A device that reports its size (up to 32 MiB) is read to its end first and parsed as bytes.
    ParseOutcome setContent(VelIODevice *device, ParseOptions options = ParseOptions());
    // Parses the file named fileName, in any encoding the tokenizer detects. When the file
    // cannot be opened the message gives the system's reason and the document is left as it was.
    ParseOutcome setContentFromFile(const VelString &fileName, ParseOptions options = ParseOptions());
    // Resolve the overloads a plain string literal or a VelString would find ambiguous.
    // Beware: the text is XML, so setContent("catalog.xml") parses the eleven characters
    // "catalog.xml" (and fails); setContentFromFile("catalog.xml") reads the file.
    ParseOutcome setContent(const char *utf8, ParseOptions options = ParseOptions())
    {
        return setContent(VelAnyStringView(utf8), options);
    }
    ParseOutcome setContent(const VelString &text, ParseOptions options = ParseOptions())
    {
        return setContent(VelAnyStringView(text), options);
    }

    // The older forms: true on success; on failure the out-parameters that are given receive the
    // message, line and column (they are left alone on success). The text is XML, never a file name.
    bool setContent(VelXmlStreamReader *reader, bool namespaceAware, VelString *errorMsg = nullptr,
                    int *errorLine = nullptr, int *errorColumn = nullptr);
    bool setContent(const VelString &text, bool namespaceAware, VelString *errorMsg = nullptr, int *errorLine = nullptr,
                    int *errorColumn = nullptr);
    bool setContent(const VelString &text, VelString *errorMsg, int *errorLine = nullptr, int *errorColumn = nullptr);
    bool setContent(const VelByteArray &data, bool namespaceAware, VelString *errorMsg = nullptr,
                    int *errorLine = nullptr, int *errorColumn = nullptr);
    bool setContent(const VelByteArray &data, VelString *errorMsg, int *errorLine = nullptr,
                    int *errorColumn = nullptr);
    bool setContent(VelIODevice *device, bool namespaceAware, VelString *errorMsg = nullptr, int *errorLine = nullptr,
                    int *errorColumn = nullptr);
    bool setContent(VelIODevice *device, VelString *errorMsg, int *errorLine = nullptr, int *errorColumn = nullptr);

    // Saving. A tree that cannot be written as markup that parses back to it (a name or comment
    // accepted unchecked, an indentation past 2^24 spaces) gives a null result and a warning.
    // The document as XML text, as save() writes it; empty for a null handle.
    VelString toString(int indent = 1) const;
    // In the encoding the XML declaration names; in UTF-8, with the declaration saying so, when
    // that encoding is unknown or lacks a character of the document.
    VelByteArray toByteArray(int indent = 1) const;
    // As toString(indent) and toByteArray(indent), with the opt-in choices of SaveOptions.
    VelString toString(const SaveOptions &options) const;
    VelByteArray toByteArray(const SaveOptions &options) const;
    // Writes the document to fileName in the encoding its XML declaration names (UTF-8 when it
    // has none), through a temporary file in the same directory that replaces the target only
    // once everything was written and flushed. On failure: false, *errorMessage (when given)
    // says why, no temporary file is left and an existing file is unchanged. A null document, a
    // declaration naming an encoding that cannot be written, and a target that is not a regular
    // file fail before any file is made. A replaced file keeps its permissions; a symbolic
    // link keeps pointing at the file, which is replaced.
    bool saveToFile(const VelString &fileName, int indent = 4, VelString *errorMessage = nullptr) const;

private:
    VelDomDocumentPrivate *documentRecord(); // gives a null handle its new document first
};

// Both flags as one set, so that ParseOption::A | ParseOption::B is a ParseOptions.
constexpr VelDomDocument::ParseOptions operator|(VelDomDocument::ParseOption a, VelDomDocument::ParseOption b) noexcept
{
    return VelDomDocument::ParseOptions(a) | VelDomDocument::ParseOptions(b);
}
