// VelDomImplementation: the feature test, two factories and the invalid-data policy.
#pragma once

#include <veldom/veldomnode.h>

class VEL_DOM_EXPORT VelDomImplementation {
public:
    enum InvalidDataPolicy { AcceptInvalidData = 0, DropInvalidData = 1, RejectInvalidData = 2 };

    VelDomImplementation() noexcept = default;
    VelDomImplementation(const VelDomImplementation &other) noexcept;
    explicit VelDomImplementation(VelDomImplementationPrivate *record) noexcept;
    VelDomImplementation &operator=(const VelDomImplementation &other) noexcept;
    ~VelDomImplementation();
    bool operator==(const VelDomImplementation &other) const noexcept { return impl == other.impl; }
    bool operator!=(const VelDomImplementation &other) const noexcept { return impl != other.impl; }

    bool hasFeature(const VelString &feature, const VelString &version) const;
    VelDomDocumentType createDocumentType(const VelString &qualifiedName, const VelString &publicId,
                                          const VelString &systemId);
    VelDomDocument createDocument(const VelString &namespaceURI, const VelString &qualifiedName,
                                  const VelDomDocumentType &doctype);

    static InvalidDataPolicy invalidDataPolicy();
    static void setInvalidDataPolicy(InvalidDataPolicy policy);

    bool isNull() const noexcept { return impl == nullptr; }

private:
    VelDomImplementationPrivate *impl = nullptr;
};
