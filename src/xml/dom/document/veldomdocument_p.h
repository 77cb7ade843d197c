// VelDomDocumentPrivate and VelDomImplementationPrivate, with the record-level factories.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomdocument.h>
#include <veldom/veldomimplementation.h>

#include <atomic>
#include <cstdint>

class VelDomImplementationPrivate {
public:
    std::atomic<int> refCount{1};
    void ref() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
    bool deref() noexcept { return refCount.fetch_sub(1, std::memory_order_acq_rel) != 1; }

    // The process-wide invalid-data policy (a plain integer, read by every factory call).
    static int policy;
};

class VelDomDocumentPrivate : public VelDomNodePrivate {
public:
    VelDomDocumentPrivate();
    explicit VelDomDocumentPrivate(const VelString &doctypeName);
    explicit VelDomDocumentPrivate(VelDomDocumentTypePrivate *doctype);
    VelDomDocumentPrivate(VelDomDocumentPrivate *source, bool deep);
    ~VelDomDocumentPrivate() override;

    VelDomNodePrivate *cloneNode(bool deep = true) override;
    void clear() override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::DOCUMENT_NODE; }

    // Record-level factories: the new record with count zero, or null when validation refuses.
    VelDomElementPrivate *createElement(const VelString &tagName);
    VelDomElementPrivate *createElementNS(const VelString &nsURI, const VelString &qualifiedName);
    // For the tree builder: createElement, and createElementNS given the name split by
    // splitQualifiedName(qualifiedName, !nsURI.isNull()); the elements make their attribute map
    // on first use.
    VelDomElementPrivate *createParsedElement(const VelString &tagName);
    VelDomElementPrivate *createElementNS(const VelString &nsURI, const VelString &qualifiedName, SplitName &&split);
    VelDomAttrPrivate *createAttribute(const VelString &name);
    VelDomAttrPrivate *createAttributeNS(const VelString &nsURI, const VelString &qualifiedName);
    VelDomTextPrivate *createTextNode(const VelString &data);
    VelDomCommentPrivate *createComment(const VelString &data);
    VelDomCDATASectionPrivate *createCDATASection(const VelString &data);
    VelDomProcessingInstructionPrivate *createProcessingInstruction(const VelString &target, const VelString &data);
    VelDomEntityReferencePrivate *createEntityReference(const VelString &name);
    VelDomDocumentFragmentPrivate *createDocumentFragment();
    VelDomNodePrivate *importNode(VelDomNodePrivate *importedNode, bool deep);

    // The document's prolog and children (the save driver).
    void writeDocument(VelTextStream &stream, int indent, VelDomNode::EncodingPolicy encodingPolicy) const;

    // Installs a new implementation record and a new empty document type owned by this document.
    void resetForParse();

    VelDomImplementationPrivate *implementation = nullptr;
    VelDomDocumentTypePrivate *doctype = nullptr;
    std::int64_t modificationStamp = 1;

private:
    void releaseDoctype();
};
