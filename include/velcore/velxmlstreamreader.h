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

class VEL_CORE_EXPORT VelXmlStreamAttribute {
public:
    VelXmlStreamAttribute() = default;
    VelXmlStreamAttribute(const VelString &namespaceUri, const VelString &name, const VelString &prefix,
                          const VelString &qualifiedName, const VelString &value, bool isDefault)
        : m_namespaceUri(namespaceUri), m_name(name), m_prefix(prefix), m_qualifiedName(qualifiedName),
          m_value(value), m_isDefault(isDefault) {}
    const VelString &namespaceUri() const { return m_namespaceUri; }
    const VelString &name() const { return m_name; }
    const VelString &prefix() const { return m_prefix; }
    const VelString &qualifiedName() const { return m_qualifiedName; }
    const VelString &value() const { return m_value; }
    bool isDefault() const { return m_isDefault; }

private:
    friend class VelXmlStreamReader;   // refills its attribute list in place
    VelString m_namespaceUri, m_name, m_prefix, m_qualifiedName, m_value;
    bool m_isDefault = false;
};
using VelXmlStreamAttributes = std::vector<VelXmlStreamAttribute>;

class VEL_CORE_EXPORT VelXmlStreamEntityDeclaration {
public:
    VelXmlStreamEntityDeclaration() = default;
    VelXmlStreamEntityDeclaration(const VelString &name, const VelString &notationName, const VelString &systemId,
                                  const VelString &publicId, const VelString &value)
        : m_name(name), m_notationName(notationName), m_systemId(systemId), m_publicId(publicId), m_value(value) {}
    const VelString &name() const { return m_name; }
    const VelString &notationName() const { return m_notationName; }
    const VelString &systemId() const { return m_systemId; }
    const VelString &publicId() const { return m_publicId; }
    const VelString &value() const { return m_value; }

private:
    VelString m_name, m_notationName, m_systemId, m_publicId, m_value;
};
using VelXmlStreamEntityDeclarations = std::vector<VelXmlStreamEntityDeclaration>;

class VEL_CORE_EXPORT VelXmlStreamNotationDeclaration {
public:
    VelXmlStreamNotationDeclaration() = default;
    VelXmlStreamNotationDeclaration(const VelString &name, const VelString &systemId, const VelString &publicId)
        : m_name(name), m_systemId(systemId), m_publicId(publicId) {}
    const VelString &name() const { return m_name; }
    const VelString &systemId() const { return m_systemId; }
    const VelString &publicId() const { return m_publicId; }

private:
    VelString m_name, m_systemId, m_publicId;
};
using VelXmlStreamNotationDeclarations = std::vector<VelXmlStreamNotationDeclaration>;

class VelXmlTokenSink;

class VEL_CORE_EXPORT VelXmlStreamReader {
public:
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
    enum Error {
        NoError = 0,
        CustomError,
        NotWellFormedError,
        PrematureEndOfDocumentError,
        UnexpectedElementError
    };
    struct PrivateConstructorTag {};

    VelXmlStreamReader();
    explicit VelXmlStreamReader(VelIODevice *device);     // read in chunks; never closed
    explicit VelXmlStreamReader(const VelByteArray &data);
    explicit VelXmlStreamReader(VelAnyStringView text);   // text in UTF-8, Latin-1 or UTF-16
    VelXmlStreamReader(const VelByteArray &data, PrivateConstructorTag);
    ~VelXmlStreamReader();
    VelXmlStreamReader(const VelXmlStreamReader &) = delete;
    VelXmlStreamReader &operator=(const VelXmlStreamReader &) = delete;

    void setDevice(VelIODevice *device);
    VelIODevice *device() const;
    // Incremental feeding: until the rest arrives, reading stops with PrematureEndOfDocumentError.
    void addData(const VelByteArray &data);
    void addData(VelAnyStringView text);
    void clear();

    // Must be set before the first readNext(). Default on.
    void setNamespaceProcessing(bool on);
    bool namespaceProcessing() const;

    bool atEnd() const;
    TokenType readNext();
    TokenType tokenType() const;
    VelString tokenString() const;

    Error error() const;
    VelString errorString() const;
    bool hasError() const { return error() != NoError; }
    void raiseError(const VelString &message = VelString());

    // Positions just past the current token; at an error, where it was found.
    std::int64_t lineNumber() const;     // from 1
    std::int64_t columnNumber() const;   // from 0, in UTF-16 units
    std::int64_t characterOffset() const;

    // StartDocument
    VelString documentVersion() const;
    VelString documentEncoding() const;
    bool isStandaloneDocument() const;
    bool hasStandaloneDeclaration() const;

    // DTD
    VelString dtdName() const;
    VelString dtdPublicId() const;
    VelString dtdSystemId() const;
    const VelXmlStreamEntityDeclarations &entityDeclarations() const;
    const VelXmlStreamNotationDeclarations &notationDeclarations() const;

    // StartElement / EndElement / EntityReference
    VelString name() const;            // local name (whole name without namespace processing)
    VelString qualifiedName() const;
    VelString namespaceUri() const;
    VelString prefix() const;
    const VelXmlStreamAttributes &attributes() const;

    // Characters, Comment, DTD (the whole declaration), EntityReference (empty)
    VelString text() const;
    bool isCDATA() const;
    bool isWhitespace() const;
    bool isCharacters() const { return tokenType() == Characters; }

    // ProcessingInstruction
    VelString processingInstructionTarget() const;
    VelString processingInstructionData() const;

    // Statistics for tests and benchmarks: bytes consumed so far.
    std::int64_t bytesConsumed() const;

private:
    friend VEL_CORE_EXPORT void velSetTokenSink(VelXmlStreamReader *reader, VelXmlTokenSink *sink);
    friend VEL_CORE_EXPORT void velMarkInputComplete(VelXmlStreamReader *reader);
    struct Private;
    std::unique_ptr<Private> d;
};
