// VelDomImplementation: the feature test, two factories and the invalid-data policy.
#pragma once

#include <veldom/veldomnode.h>

// The implementation a document belongs to: a feature test, two factories, the invalid-data policy.
class VEL_DOM_EXPORT VelDomImplementation {
public:
    // What the factories do with a name or data that is not valid XML: keep it, repair it, or refuse (a null handle).
    enum InvalidDataPolicy { AcceptInvalidData = 0, DropInvalidData = 1, RejectInvalidData = 2 };

    // A null handle; its factories still work.
    VelDomImplementation() noexcept = default;
    // Another handle on the same implementation.
    VelDomImplementation(const VelDomImplementation &other) noexcept;
    // A handle on a record of the library's own (for the library's own code).
    explicit VelDomImplementation(VelDomImplementationPrivate *record) noexcept;
    // Names the other's implementation from now on.
    VelDomImplementation &operator=(const VelDomImplementation &other) noexcept;
    // Drops this handle's reference.
    ~VelDomImplementation();
    // True when both name the same implementation (or both are null).
    bool operator==(const VelDomImplementation &other) const noexcept { return impl == other.impl; }
    // Not operator==.
    bool operator!=(const VelDomImplementation &other) const noexcept { return impl != other.impl; }

    // True for feature "XML" with version "1.0" or none; false otherwise; the same for a null handle.
    bool hasFeature(const VelString &feature, const VelString &version) const;
    // A document type in no document; a null handle when the name or an identifier is refused.
    VelDomDocumentType createDocumentType(const VelString &qualifiedName, const VelString &publicId,
                                          const VelString &systemId);
    // A new document with doctype and a document element made as createElementNS makes it; a null
    // handle when createElementNS refuses that name.
    VelDomDocument createDocument(const VelString &namespaceURI, const VelString &qualifiedName,
                                  const VelDomDocumentType &doctype);

    // The policy of the whole process; AcceptInvalidData at start.
    static InvalidDataPolicy invalidDataPolicy();
    // Sets the policy for the whole process.
    static void setInvalidDataPolicy(InvalidDataPolicy policy);

    // True when the handle names no implementation.
    bool isNull() const noexcept { return impl == nullptr; }

private:
    VelDomImplementationPrivate *impl = nullptr;
};
