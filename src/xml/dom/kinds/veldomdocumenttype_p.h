// Document type, entity and notation records.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomdocumenttype.h>

class VelDomDocumentTypePrivate : public VelDomNodePrivate {
public:
    VelDomDocumentTypePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent = nullptr);
    VelDomDocumentTypePrivate(VelDomDocumentTypePrivate *source, bool deep);
    ~VelDomDocumentTypePrivate() override;

    VelDomNodePrivate *insertBefore(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild) override;
    VelDomNodePrivate *insertAfter(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild) override;
    VelDomNodePrivate *replaceChild(VelDomNodePrivate *newChild, VelDomNodePrivate *oldChild) override;
    VelDomNodePrivate *removeChild(VelDomNodePrivate *oldChild) override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    // Empties the maps before the children go, so that they never point at released records.
    void clear() override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::DOCUMENT_TYPE_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    // Stores an entity or notation child in its map; others change nothing.
    void enterInMap(VelDomNodePrivate *child);
    void forgetInMap(VelDomNodePrivate *child);

    VelDomNamedNodeMapPrivate *entities = nullptr;
    VelDomNamedNodeMapPrivate *notations = nullptr;
    VelString publicId;
    VelString systemId;
    VelString internalSubset;
    // How many of the document's children came before the declaration in the parsed text; -1
    // for a document type that was not parsed.
    std::int64_t childrenBefore = -1;

protected:
    // A copy made as part of a larger copy enters the entities and notations copied under it.
    void copiedChildLinked(VelDomNodePrivate *child) override { enterInMap(child); }
};

class VelDomEntityPrivate : public VelDomNodePrivate {
public:
    VelDomEntityPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &name,
                        const VelString &publicId, const VelString &systemId, const VelString &notationName);
    VelDomEntityPrivate(VelDomEntityPrivate *source, bool deep);
    ~VelDomEntityPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::ENTITY_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    VelString systemId;
    VelString publicId;
    VelString notationName;
};

class VelDomNotationPrivate : public VelDomNodePrivate {
public:
    VelDomNotationPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &name,
                          const VelString &publicId, const VelString &systemId);
    VelDomNotationPrivate(VelDomNotationPrivate *source, bool deep);
    ~VelDomNotationPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::NOTATION_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    VelString systemId;
    VelString publicId;
};
