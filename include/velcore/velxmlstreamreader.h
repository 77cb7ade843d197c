// VelXmlStreamReader: a pull tokenizer for XML 1.0 with namespaces.
// It alone decides well-formedness, decoding and entity expansion; external
// entities and external DTD subsets are never loaded.
#pragma once

#include <velcore/velbytearray.h>
#include <velcore/veliodevice.h>
#include <velcore/velstring.h>

#include <cstdint>
#include <memory>
#include <vector>

// One attribute of a StartElement token.
class VEL_CORE_EXPORT VelXmlStreamAttribute {
public:
    // An attribute with null fields.
    VelXmlStreamAttribute() = default;
    // An attribute with those fields; isDefault marks one the DTD supplied.
    VelXmlStreamAttribute(const VelString &namespaceUri, const VelString &name, const VelString &prefix,
                          const VelString &qualifiedName, const VelString &value, bool isDefault)
        : m_namespaceUri(namespaceUri), m_name(name), m_prefix(prefix), m_qualifiedName(qualifiedName), m_value(value),
          m_isDefault(isDefault)
    {
    }
    // The fields, as the constructor took them.
    const VelString &namespaceUri() const { return m_namespaceUri; }
    const VelString &name() const { return m_name; }
    const VelString &prefix() const { return m_prefix; }
    const VelString &qualifiedName() const { return m_qualifiedName; }
    const VelString &value() const { return m_value; }
    bool isDefault() const { return m_isDefault; }

private:
    friend class VelXmlStreamReader; // refills its attribute list in place
    VelString m_namespaceUri, m_name, m_prefix, m_qualifiedName, m_value;
    bool m_isDefault = false;
};
// The attributes of one element, in document order.
using VelXmlStreamAttributes = std::vector<VelXmlStreamAttribute>;

// One entity declaration of the internal subset.
class VEL_CORE_EXPORT VelXmlStreamEntityDeclaration {
public:
    // A declaration with null fields.
    VelXmlStreamEntityDeclaration() = default;
    // A declaration with those fields.
    VelXmlStreamEntityDeclaration(const VelString &name, const VelString &notationName, const VelString &systemId,
                                  const VelString &publicId, const VelString &value)
        : m_name(name), m_notationName(notationName), m_systemId(systemId), m_publicId(publicId), m_value(value)
    {
    }
    // The fields; null where the declaration has none (value for an external entity).
    const VelString &name() const { return m_name; }
    const VelString &notationName() const { return m_notationName; }
    const VelString &systemId() const { return m_systemId; }
    const VelString &publicId() const { return m_publicId; }
    const VelString &value() const { return m_value; }

private:
    VelString m_name, m_notationName, m_systemId, m_publicId, m_value;
};
// The entity declarations of a DTD token, in order.
using VelXmlStreamEntityDeclarations = std::vector<VelXmlStreamEntityDeclaration>;

// One notation declaration of the internal subset.
class VEL_CORE_EXPORT VelXmlStreamNotationDeclaration {
public:
    // A declaration with null fields.
    VelXmlStreamNotationDeclaration() = default;
    // A declaration with those fields.
    VelXmlStreamNotationDeclaration(const VelString &name, const VelString &systemId, const VelString &publicId)
        : m_name(name), m_systemId(systemId), m_publicId(publicId)
    {
    }
    // The fields; null where the declaration has none.
    const VelString &name() const { return m_name; }
    const VelString &systemId() const { return m_systemId; }
    const VelString &publicId() const { return m_publicId; }

private:
    VelString m_name, m_systemId, m_publicId;
};
// The notation declarations of a DTD token, in order.
using VelXmlStreamNotationDeclarations = std::vector<VelXmlStreamNotationDeclaration>;

class VelXmlTokenSink;

// Reads XML one token at a time: readNext() until atEnd() or an error. Not well-formed input
// stops with hasError(), errorString() and the position.
class VEL_CORE_EXPORT VelXmlStreamReader {
public:
    // The kind of the current token.
    enum TokenType {
        NoToken = 0,
        Invalid = 1,
        StartDocument = 2,
        EndDocument = 3,
        StartElement = 4,
        EndElement = 5,
        Characters = 6,
        Comment = 7,
        DTD = 8,
        EntityReference = 9,
        ProcessingInstruction = 10
    };
    // Why reading stopped.
    enum Error { NoError = 0, CustomError, NotWellFormedError, PrematureEndOfDocumentError, UnexpectedElementError };
    // A reader with no input; addData or setDevice gives it some.
    VelXmlStreamReader();
    explicit VelXmlStreamReader(VelIODevice *device); // read in chunks; never closed
    explicit VelXmlStreamReader(const VelByteArray &data);
    explicit VelXmlStreamReader(VelAnyStringView text); // text in UTF-8, Latin-1 or UTF-16
    ~VelXmlStreamReader();
    // Not copyable.
    VelXmlStreamReader(const VelXmlStreamReader &) = delete;
    VelXmlStreamReader &operator=(const VelXmlStreamReader &) = delete;

    // Starts over on device (the caller's; it must outlive the reader).
    void setDevice(VelIODevice *device);
    // The device read from; null when there is none.
    VelIODevice *device() const;
    // Incremental feeding: until the rest arrives, reading stops with PrematureEndOfDocumentError.
    void addData(const VelByteArray &data);
    void addData(VelAnyStringView text);
    // Forgets all input and state: a reader with no input.
    void clear();

    // Must be set before the first readNext(). Default on.
    void setNamespaceProcessing(bool on);
    bool namespaceProcessing() const;

    // True once reading can go no further: after EndDocument, or at an error.
    bool atEnd() const;
    // Reads the next token and answers its kind; Invalid at an error.
    TokenType readNext();
    // The kind of the current token and its name ("StartElement" ...).
    TokenType tokenType() const;
    VelString tokenString() const;

    // Why reading stopped, NoError while it goes on; errorString() in words.
    Error error() const;
    VelString errorString() const;
    bool hasError() const { return error() != NoError; }
    // Stops reading with CustomError and message.
    void raiseError(const VelString &message = VelString());

    // Positions just past the current token; at an error, where it was found.
    std::int64_t lineNumber() const;   // from 1
    std::int64_t columnNumber() const; // from 0, in UTF-16 units
    // The position in characters from the start of the input.
    std::int64_t characterOffset() const;

    // StartDocument
    // The version, encoding and standalone of the XML declaration; null strings, false when absent.
    VelString documentVersion() const;
    VelString documentEncoding() const;
    bool isStandaloneDocument() const;
    bool hasStandaloneDeclaration() const;

    // DTD
    // The name and identifiers of the document type declaration.
    VelString dtdName() const;
    VelString dtdPublicId() const;
    VelString dtdSystemId() const;
    // The declarations of the internal subset.
    const VelXmlStreamEntityDeclarations &entityDeclarations() const;
    const VelXmlStreamNotationDeclarations &notationDeclarations() const;

    // StartElement / EndElement / EntityReference
    VelString name() const; // local name (whole name without namespace processing)
    // The name with its prefix, the namespace URI and the prefix of the current element.
    VelString qualifiedName() const;
    VelString namespaceUri() const;
    VelString prefix() const;
    // The attributes of a StartElement.
    const VelXmlStreamAttributes &attributes() const;

    // Characters, Comment, DTD (the whole declaration), EntityReference (empty)
    VelString text() const;
    // True for Characters from a CDATA section; for Characters that are only white space.
    bool isCDATA() const;
    bool isWhitespace() const;
    bool isCharacters() const { return tokenType() == Characters; }

    // ProcessingInstruction
    // The target and data of a processing instruction.
    VelString processingInstructionTarget() const;
    VelString processingInstructionData() const;

private:
    friend struct VelXmlStreamReaderAccess; // the library's own entry points
    friend VEL_CORE_EXPORT void velSetTokenSink(VelXmlStreamReader *reader, VelXmlTokenSink *sink);
    friend VEL_CORE_EXPORT void velMarkInputComplete(VelXmlStreamReader *reader);
    struct Private;
    std::unique_ptr<Private> d;
};
