// VelDomElementPrivate and VelDomAttrPrivate.
#pragma once

#include "../collections/veldomnamednodemap_p.h"
#include "../core/veldomnode_p.h"

#include <veldom/veldomelement.h>

class VelDomElementPrivate : public VelDomNodePrivate {
public:
    VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &tagName);
    VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &nsURI,
                         const VelString &qualifiedName);
    // For the tree builder: the two constructors above, given the split name (namespace-aware)
    // or not, leaving the attribute map to attributeMap().
    struct ParsedTag {};
    VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &tagName, ParsedTag);
    VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &nsURI,
                         SplitName &&split, ParsedTag);
    // The same two as a child of `parent` (never null), inline: the builder's usual element.
    VelDomElementPrivate(ParsedChild, VelDomNodePrivate *parent, const VelString &tagName) noexcept
        : VelDomNodePrivate(ParsedChild(), parent, tagName)
    {
    }
    VelDomElementPrivate(ParsedChild, VelDomNodePrivate *parent, const VelString &nsURI, SplitName &&split) noexcept
        : VelDomNodePrivate(ParsedChild(), parent, std::move(split.localName), std::move(split.prefix), nsURI)
    {
    }
    VelDomElementPrivate(VelDomElementPrivate *source, bool deep);
    ~VelDomElementPrivate() override;

    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::ELEMENT_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    void setAttribute(const VelString &name, const VelString &value);
    void setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, const VelString &value);
    void removeAttribute(const VelString &name);
    // setAttributeNode / setAttributeNodeNS: the previously stored attribute (kept stored), or null.
    VelDomNodePrivate *setAttributeNode(VelDomAttrPrivate *newAttr, bool namespaceAware);
    // The removed attribute, handed over with the map's reference given up; null when none.
    VelDomNodePrivate *removeAttributeNode(VelDomAttrPrivate *oldAttr);
    VelString text() const;

    // The attribute map: the element holds one reference. Elements that the parser makes get it
    // on first use (attributeMap()); until then it is null and they have no attributes.
    VelDomNamedNodeMapPrivate *attributes = nullptr;
    VelDomNamedNodeMapPrivate *attributeMap();
    // For the tree builder, on an element fresh from a factory (no map yet): its map, with the n
    // attributes of its start tag waiting as strings (VelDomNamedNodeMapPrivate::createWithPending
    // and createWithPendingNS, which say what the parts are): the records setAttribute and
    // setAttributeNS would have made for names (local names) that are distinct.
    template <typename... Parts> void takeParsedAttributes(std::size_t n, Parts &&...parts)
    {
        attributes = VelDomNamedNodeMapPrivate::createWithPending(this, n, parts...);
    }
    template <typename... Parts> void takeParsedAttributesNS(std::size_t n, Parts &&...parts)
    {
        attributes = VelDomNamedNodeMapPrivate::createWithPendingNS(this, n, parts...);
    }
};

class VelDomAttrPrivate : public VelDomNodePrivate {
public:
    VelDomAttrPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &name);
    VelDomAttrPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &nsURI,
                      const VelString &qualifiedName);
    // The namespace-aware constructor for a name its caller has split already.
    VelDomAttrPrivate(VelDomNodePrivate *parent, const VelString &nsURI, SplitName &&split);
    VelDomAttrPrivate(VelDomAttrPrivate *source, bool deep);
    ~VelDomAttrPrivate() override;

    void setNodeValue(const VelString &value) override;
    VelDomNodePrivate *cloneNode(bool deep = true) override;
    VelDomNode::NodeType nodeType() const override { return VelDomNode::ATTRIBUTE_NODE; }
    void save(VelTextStream &stream, int depth, int indent) const override;

    // Gives a record made by its element (no child yet, never seen by anyone) its value and the
    // text child holding it, without the tree operations' walk up to the document.
    void initValue(const VelString &value);

    bool specified = false;

protected:
    // The text child holding the value, made when the child list is first used.
    VelDomNodePrivate *makePendingChild() override;
};
