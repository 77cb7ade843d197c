// VelDomDocumentFragmentPrivate.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomdocumentfragment.h>

// Gives a document fragment its own node kind and a cloneNode() that keeps that kind; storage,
// children and links all come from the base record.
class VelDomDocumentFragmentPrivate : public VelDomNodePrivate {
public:
    VelDomDocumentFragmentPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent);
    VelDomDocumentFragmentPrivate(VelDomDocumentFragmentPrivate *source, bool deep);
    ~VelDomDocumentFragmentPrivate() override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::DOCUMENT_FRAGMENT_NODE; }
};
