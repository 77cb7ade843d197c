// VelDomDocumentPrivate and VelDomImplementationPrivate, with the record-level factories.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomdocument.h>
#include <veldom/veldomimplementation.h>

#include <atomic>
#include <cstdint>

class VelDomDocumentPrivate : public VelDomDocumentRoot {
public:
    VelDomDocumentPrivate();
    explicit VelDomDocumentPrivate(const VelString &doctypeName);
    explicit VelDomDocumentPrivate(VelDomDocumentTypePrivate *doctype);
    VelDomDocumentPrivate(VelDomDocumentPrivate *source, bool deep);
    ~VelDomDocumentPrivate() override;
    // Heap storage, never a slab's, even if made while a parse is under way: a document is not
    // part of the arena of the tree it holds.
    static void *operator new(std::size_t size) { return ::operator new(size); }
    static void operator delete(void *p) noexcept { ::operator delete(p); }

    VelDomNodePrivate *cloneNode(bool deep = true) override;
    void clear() override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::DOCUMENT_NODE; }

    // Record-level factories: the new record with count zero, or null when validation refuses.
    VelDomElementPrivate *createElement(const VelString &tagName);
    VelDomElementPrivate *createElementNS(const VelString &nsURI, const VelString &qualifiedName);
    // For the tree builder: createElement, and createElementNS given the name split by
    // splitQualifiedName(qualifiedName, !nsURI.isNull()), and the character data factories, each
    // record made as a child of `parent`, with count one, for parent->adoptConstructedChild; the
    // elements make their attribute map on first use.
    VelDomElementPrivate *createParsedElement(const VelString &tagName, VelDomNodePrivate *parent);
    VelDomElementPrivate *createElementNS(const VelString &nsURI, const VelString &qualifiedName, SplitName &&split,
                                          VelDomNodePrivate *parent);
    VelDomNodePrivate *createParsedText(const VelString &data, bool cdata, VelDomNodePrivate *parent);
    VelDomNodePrivate *createParsedComment(const VelString &data, VelDomNodePrivate *parent);
    VelDomNodePrivate *createParsedInstruction(const VelString &target, const VelString &data,
                                               VelDomNodePrivate *parent);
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

    const VelDomNodePrivate *heldDocumentType() const noexcept override;
    // The record that owns a document's nodes, seen from the layers below as its root.
    static VelDomDocumentPrivate *of(VelDomDocumentRoot *root) noexcept
    {
        return static_cast<VelDomDocumentPrivate *>(root);
    }

    VelDomDocumentTypePrivate *doctype = nullptr;

private:
    void releaseDoctype();
};
