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

class VEL_DOM_EXPORT VelDomDocument : public VelDomNode {
public:
    enum class ParseOption { NoParseOptions = 0, ProcessNamespaces = 1, KeepSpacingOnlyText = 2 };

    // A set of ParseOption flags; never converts to bool or an integer.
    class ParseOptions {
    public:
        constexpr ParseOptions() noexcept : m_bits(0) {}
        constexpr ParseOptions(ParseOption o) noexcept : m_bits(static_cast<unsigned>(o)) {}
        constexpr bool testFlag(ParseOption o) const noexcept
        {
            return static_cast<unsigned>(o) == 0 ? m_bits == 0 : (m_bits & static_cast<unsigned>(o)) != 0;
        }
        constexpr ParseOptions operator|(ParseOptions o) const noexcept { return fromBits(m_bits | o.m_bits); }
        constexpr ParseOptions operator&(ParseOptions o) const noexcept { return fromBits(m_bits & o.m_bits); }
        constexpr ParseOptions &operator|=(ParseOptions o) noexcept { m_bits |= o.m_bits; return *this; }
        constexpr bool operator==(const ParseOptions &o) const noexcept = default;
        constexpr unsigned toInt() const noexcept { return m_bits; }
        static constexpr ParseOptions fromBits(unsigned bits) noexcept { ParseOptions p; p.m_bits = bits; return p; }

    private:
        unsigned m_bits = 0;
    };

    struct ParseOutcome {
        VelString message;
        std::int64_t line = 0;
        std::int64_t column = 0;
        explicit operator bool() const { return message.isEmpty(); }
    };

    VelDomDocument() noexcept = default;
    explicit VelDomDocument(const VelString &name);
    explicit VelDomDocument(const VelDomDocumentType &doctype);
    VelDomDocument(const VelDomDocument &other) noexcept = default;
    explicit VelDomDocument(VelDomDocumentPrivate *record) noexcept;
    VelDomDocument &operator=(const VelDomDocument &other) noexcept = default;
    ~VelDomDocument();

    // Factories
    VelDomElement createElement(const VelString &tagName);
    VelDomDocumentFragment createDocumentFragment();
    VelDomText createTextNode(const VelString &data);
    VelDomComment createComment(const VelString &data);
    VelDomCDATASection createCDATASection(const VelString &data);
    VelDomProcessingInstruction createProcessingInstruction(const VelString &target, const VelString &data);
    VelDomAttr createAttribute(const VelString &name);
    VelDomEntityReference createEntityReference(const VelString &name);
    VelDomNodeList elementsByTagName(const VelString &tagname) const;
    VelDomNode importNode(const VelDomNode &importedNode, bool deep);
    VelDomElement createElementNS(const VelString &nsURI, const VelString &qName);
    VelDomAttr createAttributeNS(const VelString &nsURI, const VelString &qName);
    VelDomNodeList elementsByTagNameNS(const VelString &nsURI, const VelString &localName);
    VelDomElement elementById(const VelString &elementId);

    VelDomDocumentType doctype() const;
    VelDomImplementation implementation() const;
    VelDomElement documentElement() const;

    // Parsing
    ParseOutcome setContent(VelXmlStreamReader *reader, ParseOptions options = ParseOptions());
    ParseOutcome setContent(VelAnyStringView text, ParseOptions options = ParseOptions());
    ParseOutcome setContent(const VelByteArray &data, ParseOptions options = ParseOptions())
    { return setContentImpl(data, options); }
    ParseOutcome setContent(VelIODevice *device, ParseOptions options = ParseOptions());
    // Resolve the overloads a plain string literal or a VelString would find ambiguous.
    ParseOutcome setContent(const char *utf8, ParseOptions options = ParseOptions())
    { return setContent(VelAnyStringView(utf8), options); }
    ParseOutcome setContent(const VelString &text, ParseOptions options = ParseOptions())
    { return setContent(VelAnyStringView(text), options); }

    bool setContent(VelXmlStreamReader *reader, bool namespaceAware, VelString *errorMsg = nullptr,
                    int *errorLine = nullptr, int *errorColumn = nullptr);
    bool setContent(const VelString &text, bool namespaceAware, VelString *errorMsg = nullptr,
                    int *errorLine = nullptr, int *errorColumn = nullptr);
    bool setContent(const VelString &text, VelString *errorMsg, int *errorLine = nullptr,
                    int *errorColumn = nullptr);
    bool setContent(const VelByteArray &data, bool namespaceAware, VelString *errorMsg = nullptr,
                    int *errorLine = nullptr, int *errorColumn = nullptr);
    bool setContent(const VelByteArray &data, VelString *errorMsg, int *errorLine = nullptr,
                    int *errorColumn = nullptr);
    bool setContent(VelIODevice *device, bool namespaceAware, VelString *errorMsg = nullptr,
                    int *errorLine = nullptr, int *errorColumn = nullptr);
    bool setContent(VelIODevice *device, VelString *errorMsg, int *errorLine = nullptr,
                    int *errorColumn = nullptr);

    // Saving. A tree that cannot be written as markup that parses back to it (a name or comment
    // accepted unchecked, an indentation past 2^24 spaces) gives a null result and a warning.
    VelString toString(int indent = 1) const;
    // In the encoding the XML declaration names; in UTF-8, with the declaration saying so, when
    // that encoding is unknown or lacks a character of the document.
    VelByteArray toByteArray(int indent = 1) const;
    VelString toString(const SaveOptions &options) const;
    VelByteArray toByteArray(const SaveOptions &options) const;

private:
    ParseOutcome setContentImpl(const VelByteArray &data, ParseOptions options);
    VelDomDocumentPrivate *documentRecord();   // gives a null handle its new document first
};

constexpr VelDomDocument::ParseOptions operator|(VelDomDocument::ParseOption a, VelDomDocument::ParseOption b) noexcept
{
    return VelDomDocument::ParseOptions(a) | VelDomDocument::ParseOptions(b);
}
