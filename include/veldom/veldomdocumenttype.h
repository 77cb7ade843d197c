// Document type, entities and notations.
#pragma once

#include <veldom/veldomnamednodemap.h>
#include <veldom/veldomnode.h>

// A handle on the document type. A null handle answers null strings and null maps.
class VEL_DOM_EXPORT VelDomDocumentType : public VelDomNode {
public:
    // A null handle.
    VelDomDocumentType() noexcept = default;
    // Another handle on the same node.
    VelDomDocumentType(const VelDomDocumentType &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomDocumentType(VelDomDocumentTypePrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomDocumentType &operator=(const VelDomDocumentType &other) noexcept = default;

    // The name after <!DOCTYPE.
    VelString name() const;
    // The entities the internal subset declares, by name.
    VelDomNamedNodeMap entities() const;
    // The notations the internal subset declares, by name.
    VelDomNamedNodeMap notations() const;
    // The public identifier; null when there is none.
    VelString publicId() const;
    // The system identifier; null when there is none.
    VelString systemId() const;
    // The internal subset as the document type keeps it (regenerated, not kept, by a save).
    VelString internalSubset() const;
};

// A handle on a declared entity. A null handle answers null strings.
class VEL_DOM_EXPORT VelDomEntity : public VelDomNode {
public:
    // A null handle.
    VelDomEntity() noexcept = default;
    // Another handle on the same node.
    VelDomEntity(const VelDomEntity &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomEntity(VelDomEntityPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomEntity &operator=(const VelDomEntity &other) noexcept = default;

    // The public identifier; null when there is none.
    VelString publicId() const;
    // The system identifier; null when there is none.
    VelString systemId() const;
    // The notation of an unparsed entity; null for a parsed one.
    VelString notationName() const;
};

// A handle on a declared notation. A null handle answers null strings.
class VEL_DOM_EXPORT VelDomNotation : public VelDomNode {
public:
    // A null handle.
    VelDomNotation() noexcept = default;
    // Another handle on the same node.
    VelDomNotation(const VelDomNotation &other) noexcept = default;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomNotation(VelDomNotationPrivate *record) noexcept;
    // Names the other's node from now on.
    VelDomNotation &operator=(const VelDomNotation &other) noexcept = default;

    // The public identifier; null when there is none.
    VelString publicId() const;
    // The system identifier; null when there is none.
    VelString systemId() const;
};
