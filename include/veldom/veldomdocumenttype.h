// Document type, entities and notations.
#pragma once

#include <veldom/veldomnamednodemap.h>
#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomDocumentType : public VelDomNode {
public:
    VelDomDocumentType() noexcept = default;
    VelDomDocumentType(const VelDomDocumentType &other) noexcept = default;
    explicit VelDomDocumentType(VelDomDocumentTypePrivate *record) noexcept;
    VelDomDocumentType &operator=(const VelDomDocumentType &other) noexcept = default;

    VelString name() const;
    VelDomNamedNodeMap entities() const;
    VelDomNamedNodeMap notations() const;
    VelString publicId() const;
    VelString systemId() const;
    VelString internalSubset() const;
};

class VEL_DOM_EXPORT VelDomEntity : public VelDomNode {
public:
    VelDomEntity() noexcept = default;
    VelDomEntity(const VelDomEntity &other) noexcept = default;
    explicit VelDomEntity(VelDomEntityPrivate *record) noexcept;
    VelDomEntity &operator=(const VelDomEntity &other) noexcept = default;

    VelString publicId() const;
    VelString systemId() const;
    VelString notationName() const;
};

class VEL_DOM_EXPORT VelDomNotation : public VelDomNode {
public:
    VelDomNotation() noexcept = default;
    VelDomNotation(const VelDomNotation &other) noexcept = default;
    explicit VelDomNotation(VelDomNotationPrivate *record) noexcept;
    VelDomNotation &operator=(const VelDomNotation &other) noexcept = default;

    VelString publicId() const;
    VelString systemId() const;
};
