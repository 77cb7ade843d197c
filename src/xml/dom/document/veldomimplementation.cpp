// VelDomImplementation: the feature test, the invalid-data policy, document types and documents.
#include "veldomdocument_p.h"

#include "../kinds/veldomvalidation_p.h"

#include "../kinds/veldomdocumenttype_p.h"
#include "../kinds/veldomelement_p.h"

// Implements a reference-counted handle and the creation of document types and documents. The
// invalid-data policy is a static of the record class, so it is shared by all handles and does not
// depend on impl. Both create methods give up the creator's reference with handOver(), so the
// returned handle decides how long the record lives.
VelDomImplementation::VelDomImplementation(const VelDomImplementation &other) noexcept : impl(other.impl)
{
    if (impl)
        impl->ref();
}

VelDomImplementation::VelDomImplementation(VelDomImplementationPrivate *record) noexcept : impl(record)
{
    if (impl)
        impl->ref();
}

VelDomImplementation &VelDomImplementation::operator=(const VelDomImplementation &other) noexcept
{
    // The new record is counted before the old one is released. On self-assignment with a count of
    // 1 the count goes 1, 2, 1; in the other order it would reach 0 and delete the record being
    // assigned.
    if (other.impl)
        other.impl->ref();
    if (impl && !impl->deref())
        delete impl;
    impl = other.impl;
    return *this;
}

VelDomImplementation::~VelDomImplementation()
{
    if (impl && !impl->deref())
        delete impl;
}

bool VelDomImplementation::hasFeature(const VelString &feature, const VelString &version) const
{
    // An empty version matches too: "XML" with "" or "1.0" is true, "XML" with "2.0" is false.
    return feature == "XML" && (version.isEmpty() || version == "1.0");
}

VelDomImplementation::InvalidDataPolicy VelDomImplementation::invalidDataPolicy()
{
    return static_cast<InvalidDataPolicy>(VelDomImplementationPrivate::policy);
}

void VelDomImplementation::setInvalidDataPolicy(InvalidDataPolicy policy)
{
    VelDomImplementationPrivate::policy = policy;
}

VelDomDocumentType VelDomImplementation::createDocumentType(const VelString &qualifiedName, const VelString &publicId,
                                                            const VelString &systemId)
{
    VelString checkedName, checkedPublic, checkedSystem;
    // Checked under every policy: the name is written into the declaration as it is.
    if (!velDomValidatedName(qualifiedName, true, checkedName) || !velDomIsQualifiedName(checkedName))
        return VelDomDocumentType();
    // Both identifiers are checked even if neither is stored later, so a refused public identifier
    // fails the call also when systemId is null.
    if (!velDomValidatedPublicId(publicId, checkedPublic) || !velDomValidatedSystemId(systemId, checkedSystem))
        return VelDomDocumentType();
    auto *dt = new VelDomDocumentTypePrivate(nullptr, nullptr);
    dt->name = checkedName;
    // Without a system identifier there is no external subset to name, not even publicly.
    if (!systemId.isNull()) {
        dt->publicId = checkedPublic;
        dt->systemId = checkedSystem;
    }
    // The creator's reference goes first; the handle built next takes its own.
    VelDomNodePrivate::handOver(dt);
    return VelDomDocumentType(dt);
}

VelDomDocument VelDomImplementation::createDocument(const VelString &namespaceURI, const VelString &qualifiedName,
                                                    const VelDomDocumentType &doctype)
{
    auto *record = new VelDomDocumentPrivate(static_cast<VelDomDocumentTypePrivate *>(doctype.record()));
    VelDomDocument document(record);
    VelDomNodePrivate::handOver(record); // the handle's reference is the only one
    VelDomElementPrivate *root = record->createElementNS(namespaceURI, qualifiedName);
    // On a refused root name the local handle goes out of scope and takes the new record with it.
    if (!root)
        return VelDomDocument();
    record->appendChild(root);
    return document;
}
