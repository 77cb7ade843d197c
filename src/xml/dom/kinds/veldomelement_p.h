// VelDomElementPrivate and VelDomAttrPrivate.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomelement.h>

class VelDomElementPrivate : public VelDomNodePrivate {
public:
    VelDomElementPrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent, const VelString &tagName);
    VelDomElementPrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent, const VelString &nsURI,
                         const VelString &qualifiedName);
    VelDomElementPrivate(VelDomElementPrivate *source, bool deep);
    ~VelDomElementPrivate() override;

    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::ELEMENT_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    void setAttribute(const VelString &name, const VelString &value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, const VelString &value);
    void removeAttribute(const VelString &name);
    VelString text() const;

    VelDomNamedNodeMapPrivate *attributes = nullptr;   // never null; one reference held
};

class VelDomAttrPrivate : public VelDomNodePrivate {
public:
    VelDomAttrPrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent, const VelString &name);
    VelDomAttrPrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent, const VelString &nsURI,
                      const VelString &qualifiedName);
    VelDomAttrPrivate(VelDomAttrPrivate *source, bool deep);
    ~VelDomAttrPrivate() override;

    void setNodeValue(const VelString &value) override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::ATTRIBUTE_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    bool specified = false;
};
