// VelDomAttrPrivate and the VelDomAttr handle.
#include "veldomelement_p.h"

#include "veldomcharacterdata_p.h"

#include "../collections/veldomnamednodemap_p.h"
#include "../document/veldomdocument_p.h"

// --- record ---------------------------------------------------------------------------------

VelDomAttrPrivate::VelDomAttrPrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent,
                                     const VelString &attrName)
    : VelDomNodePrivate(document, parent, attrName, VelString())
{
}

VelDomAttrPrivate::VelDomAttrPrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent,
                                     const VelString &nsURI, const VelString &qualifiedName)
    : VelDomNodePrivate(document, parent)
{
    SplitName split = splitQualifiedName(qualifiedName, !nsURI.isNull());
    prefix = std::move(split.prefix);
    name = std::move(split.localName);
    namespaceURI = nsURI;
    namespaceUnaware = false;
}

VelDomAttrPrivate::VelDomAttrPrivate(VelDomNodePrivate *parent, const VelString &nsURI, SplitName &&split)
    : VelDomNodePrivate(nullptr, parent)
{
    prefix = std::move(split.prefix);
    name = std::move(split.localName);
    namespaceURI = nsURI;
    namespaceUnaware = false;
}

VelDomAttrPrivate::VelDomAttrPrivate(VelDomAttrPrivate *source, bool deep)
    : VelDomNodePrivate(source, deep), specified(source->specified)
{
}

VelDomAttrPrivate::~VelDomAttrPrivate() = default;

VelDomNodePrivate *VelDomAttrPrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomAttrPrivate(this, deep);
    copy->refCount.store(0, std::memory_order_relaxed);
    return copy;
}

void VelDomAttrPrivate::setNodeValue(const VelString &v)
{
    ReleaseScope scope;
    value = v;
    auto *text = new VelDomTextPrivate(nullptr, this, v);
    text->refCount.store(0, std::memory_order_relaxed);
    // Only the first child is replaced.
    if (firstChild)
        destroyIfUnreferenced(removeChild(firstChild));
    appendChild(text);
}

void VelDomAttrPrivate::initValue(const VelString &v)
{
    // Nothing can observe this record yet (no handle, no list), so linking the text child
    // directly gives the same tree as setNodeValue without walking up to the document.
    value = v;
    auto *text = new VelDomTextPrivate(nullptr, this, v);   // its initial reference is ours
    firstChild = lastChild = text;
}

void VelDomAttrPrivate::attributeStored(VelDomNamedNodeMapPrivate *map, VelDomNodePrivate *node) noexcept
{
    if (!map || !node || !map->holder || !node->holdsOwnerElement)
        return;
    if (node->ownerIsParent && node->owner == map->holder && node->nodeType() == VelDomNode::ATTRIBUTE_NODE) {
        // Back in the map of its element: the map's reference keeps it, the element must not
        // be kept by it (that would be a cycle).
        VelDomNodePrivate *elementRecord = node->owner;
        node->holdsOwnerElement = false;
        VelDomNodePrivate::release(elementRecord);
    }
}

void VelDomAttrPrivate::attributeUnstored(VelDomNamedNodeMapPrivate *map, VelDomNodePrivate *node) noexcept
{
    if (!map || !node || !map->holder || node->holdsOwnerElement)
        return;
    if (node->ownerIsParent && node->owner == map->holder && node->nodeType() == VelDomNode::ATTRIBUTE_NODE) {
        node->owner->ref();
        node->holdsOwnerElement = true;
    }
}

// --- handle ---------------------------------------------------------------------------------

namespace {

inline bool isAttribute(const VelDomNodePrivate *r)
{
    return r && r->nodeType() == VelDomNode::ATTRIBUTE_NODE;
}

} // namespace

VelDomAttr::VelDomAttr(VelDomAttrPrivate *record) noexcept : VelDomNode(record) {}

VelString VelDomAttr::name() const
{
    return impl ? impl->name : VelString();
}

bool VelDomAttr::specified() const
{
    return isAttribute(impl) && static_cast<VelDomAttrPrivate *>(impl)->specified;
}

VelDomElement VelDomAttr::ownerElement() const
{
    if (!impl || !impl->ownerIsParent || !impl->owner || impl->owner->nodeType() != ELEMENT_NODE)
        return VelDomElement();
    return VelDomElement(static_cast<VelDomElementPrivate *>(impl->owner));
}

VelString VelDomAttr::value() const
{
    return impl ? impl->value : VelString();
}

void VelDomAttr::setValue(const VelString &value)
{
    if (!impl)
        return;
    impl->setNodeValue(value);
    if (isAttribute(impl))
        static_cast<VelDomAttrPrivate *>(impl)->specified = true;
}
