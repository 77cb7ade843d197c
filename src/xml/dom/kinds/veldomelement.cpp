// VelDomElementPrivate and the VelDomElement handle: attribute operations and text().
#include "veldomelement_p.h"

#include "../collections/veldomnamednodemap_p.h"
#include "veldomvalidation_p.h"

// --- record ---------------------------------------------------------------------------------

VelDomElementPrivate::VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                           const VelString &tagName)
    : VelDomNodePrivate(document, parent, tagName, VelString())
{
    attributes = new VelDomNamedNodeMapPrivate(this);
}

VelDomElementPrivate::VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                           const VelString &nsURI, const VelString &qualifiedName)
    : VelDomNodePrivate(document, parent)
{
    setNameNS(nsURI, qualifiedName);
    attributes = new VelDomNamedNodeMapPrivate(this);
}

VelDomElementPrivate::VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                           const VelString &tagName, ParsedTag)
    : VelDomNodePrivate(document, parent, tagName, VelString())
{
}

VelDomElementPrivate::VelDomElementPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                           const VelString &nsURI, SplitName &&split, ParsedTag)
    : VelDomNodePrivate(document, parent)
{
    prefix = std::move(split.prefix);
    name = std::move(split.localName);
    namespaceURI = nsURI;
    namespaceUnaware = false;
}

VelDomElementPrivate::VelDomElementPrivate(VelDomElementPrivate *source, bool deep) : VelDomNodePrivate(source, deep)
{
    // The attributes are always copied, deeply; a source without a map yet has none to copy.
    if (source->attributes) {
        attributes = source->attributes->cloneFor(this);
        attributes->ref();
    }
}

VelDomNamedNodeMapPrivate *VelDomElementPrivate::attributeMap()
{
    if (!attributes) {
        VelDomSlab::markChanged(this); // a map the arena does not hold
        attributes = new VelDomNamedNodeMapPrivate(this);
    }
    return attributes;
}

VelDomElementPrivate::~VelDomElementPrivate()
{
    if (!attributes)
        return;
    if (!attributes->holdsRecords() && attributes->refCount.load(std::memory_order_relaxed) == 1) {
        // Only waiting strings, and nobody else holds the map: no attribute names this element.
        delete attributes;
        attributes = nullptr;
        return;
    }
    ReleaseScope scope;
    // Attributes still waiting as strings become records only when a map handle keeps the map.
    if (attributes->hasPending() && attributes->refCount.load(std::memory_order_relaxed) == 1)
        attributes->dropPending();
    // Attributes that outlive this element (held by a handle, another map or a map handle) must
    // not name it any more.
    attributes->forEach([this](VelDomNodePrivate *a) {
        if (a->isPropertyOf(this))
            a->linkToDocument(nullptr);
    });
    attributes->holder = nullptr;
    VelDomNamedNodeMapPrivate::release(attributes);
    attributes = nullptr;
}

VelDomNodePrivate *VelDomElementPrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomElementPrivate(this, deep);
    VelDomNodePrivate::handOver(copy);
    return copy;
}

void VelDomElementPrivate::setAttribute(const VelString &attrName, const VelString &attrValue)
{
    ReleaseScope scope;
    VelDomNamedNodeMapPrivate *map = attributeMap();
    if (VelDomNodePrivate *found = map->namedItem(attrName)) {
        found->setNodeValue(attrValue);
        return;
    }
    // With this element as parent the attribute needs no document of its own.
    auto *attr = new VelDomAttrPrivate(nullptr, this, attrName);
    attr->initValue(attrValue);
    VelDomNodePrivate::handOver(attr);
    map->setNamedItem(attr);
}

void VelDomElementPrivate::setAttributeNS(const VelString &nsURI, const VelString &qualifiedName,
                                          const VelString &attrValue)
{
    ReleaseScope scope;
    SplitName split = splitQualifiedName(qualifiedName, true);
    VelDomNamedNodeMapPrivate *map = attributeMap();
    if (VelDomNodePrivate *found = map->namedItemNS(nsURI, split.localName)) {
        found->setNodeValue(attrValue);
        found->prefix = std::move(split.prefix);
        return;
    }
    // The record splits as the namespace-aware constructor does: without a URI and without a
    // colon there is no prefix at all (the lookup above treated it as empty).
    if (nsURI.isNull() && split.localName.size() == qualifiedName.size())
        split.prefix = VelString();
    auto *attr = new VelDomAttrPrivate(this, nsURI, std::move(split));
    attr->initValue(attrValue);
    VelDomNodePrivate::handOver(attr);
    map->setNamedItem(attr);
}

void VelDomElementPrivate::removeAttribute(const VelString &attrName)
{
    if (!attributes)
        return;
    ReleaseScope scope;
    // The map's removal keeps the counts right (see VelDomNodePrivate::unstoredFromMap).
    destroyIfUnreferenced(attributes->removeNamedItem(attrName));
}

VelDomNodePrivate *VelDomElementPrivate::setAttributeNode(VelDomAttrPrivate *newAttr, bool namespaceAware)
{
    // Refused as the map refuses it: naming this element would also close a loop of parents.
    VelDomNamedNodeMapPrivate *map = attributeMap();
    if (!newAttr || !storableInMap(this, newAttr))
        return nullptr;
    ReleaseScope scope;
    // An attribute inserted as somebody's child leaves that list: it is going to name this
    // element, and a child list holds only records that name its parent.
    VelDomNodePrivate *listParent = newAttr->parent();
    if (listParent && newAttr->inChildList())
        listParent->removeChild(newAttr); // the caller's handle still holds it
    VelDomNodePrivate *previous;
    if (!namespaceAware)
        previous = map->namedItem(newAttr->name);
    else
        previous = newAttr->prefix.isNull() ? nullptr : map->namedItemNS(newAttr->namespaceURI, newAttr->name);
    map->setNamedItem(newAttr);
    newAttr->linkToParent(this);
    return previous;
}

VelDomNodePrivate *VelDomElementPrivate::removeAttributeNode(VelDomAttrPrivate *oldAttr)
{
    if (!oldAttr || !attributes)
        return nullptr;
    ReleaseScope scope;
    return attributes->removeNamedItem(oldAttr->name);
}

VelString VelDomElementPrivate::text() const
{
    VelString out = VelString::empty();
    // Pre-order walk that descends into elements only.
    for (const VelDomNodePrivate *c = firstChild; c;) {
        const auto t = c->nodeType();
        if (t == VelDomNode::TEXT_NODE || t == VelDomNode::CDATA_SECTION_NODE) {
            out.append(c->value);
        } else if (t == VelDomNode::ELEMENT_NODE && c->firstChild) {
            c = c->firstChild;
            continue;
        }
        while (!c->nextSibling) {
            c = c->owner;
            if (c == this || !c)
                return out;
        }
        c = c->nextSibling;
    }
    return out;
}

// --- handle ---------------------------------------------------------------------------------

namespace {

inline VelDomElementPrivate *element(VelDomNodePrivate *r)
{
    return static_cast<VelDomElementPrivate *>(r);
}

// Attribute maps may hold other kinds when an application stored them through the map handle.
inline VelDomAttr attrHandle(VelDomNodePrivate *r)
{
    if (!r || r->nodeType() != VelDomNode::ATTRIBUTE_NODE)
        return VelDomAttr();
    return VelDomAttr(static_cast<VelDomAttrPrivate *>(r));
}

} // namespace

VelDomElement::VelDomElement(VelDomElementPrivate *record) noexcept : VelDomNode(record) {}

VelString VelDomElement::tagName() const
{
    return impl ? impl->name.get() : VelString();
}

void VelDomElement::setTagName(const VelString &name)
{
    // The factory's check under the current policy; a refused name changes nothing.
    VelString checked;
    if (impl && velDomValidatedName(name, false, checked) && !checked.isEmpty())
        impl->name = checked;
}

VelString VelDomElement::attribute(const VelString &name, const VelString &defaultValue) const
{
    if (!impl)
        return defaultValue;
    const VelDomNamedNodeMapPrivate *map = element(impl)->attributes;
    VelDomNodePrivate *found = map ? map->namedItem(name) : nullptr;
    return found ? found->value.get() : defaultValue;
}

VelString VelDomElement::attributeNS(const VelString &nsURI, const VelString &localName,
                                     const VelString &defaultValue) const
{
    if (!impl)
        return defaultValue;
    const VelDomNamedNodeMapPrivate *map = element(impl)->attributes;
    VelDomNodePrivate *found = map ? map->namedItemNS(nsURI, localName) : nullptr;
    return found ? found->value.get() : defaultValue;
}

bool VelDomElement::hasAttribute(const VelString &name) const
{
    return impl && element(impl)->attributes && element(impl)->attributes->contains(name);
}

bool VelDomElement::hasAttributeNS(const VelString &nsURI, const VelString &localName) const
{
    return impl && element(impl)->attributes && element(impl)->attributes->namedItemNS(nsURI, localName);
}

VelDomAttr VelDomElement::attributeNode(const VelString &name)
{
    return impl ? attrHandle(element(impl)->attributeMap()->namedItem(name)) : VelDomAttr();
}

VelDomAttr VelDomElement::attributeNodeNS(const VelString &nsURI, const VelString &localName)
{
    return impl ? attrHandle(element(impl)->attributeMap()->namedItemNS(nsURI, localName)) : VelDomAttr();
}

namespace {

// The attribute factory's checks under the policy, and then, whatever the policy, a name that is
// an XML name: anything else would be written into the start tag as markup.
bool checkedName(const VelString &name, bool qualified, VelString *checked)
{
    return velDomValidatedName(name, qualified, *checked) &&
           (qualified ? velDomIsQualifiedName(*checked) : velDomIsXmlName(*checked));
}

bool checkedValue(const VelString &value, VelString *checked)
{
    if (!velDomValidatedCharData(value, *checked))
        return false;
    if (checked->isNull() && !value.isNull())
        *checked = VelString::empty(); // everything dropped: an empty value, not none
    return true;
}

} // namespace

void VelDomElement::setAttribute(const VelString &name, const VelString &value)
{
    VelString n, v;
    if (impl && checkedName(name, false, &n) && checkedValue(value, &v))
        element(impl)->setAttribute(n, v);
}

void VelDomElement::setAttribute(const VelString &name, long long value)
{
    if (VelString n; impl && checkedName(name, false, &n))
        element(impl)->setAttribute(n, VelString::number(value));
}

void VelDomElement::setAttribute(const VelString &name, unsigned long long value)
{
    if (VelString n; impl && checkedName(name, false, &n))
        element(impl)->setAttribute(n, VelString::number(value));
}

void VelDomElement::setAttribute(const VelString &name, float value)
{
    if (VelString n; impl && checkedName(name, false, &n))
        element(impl)->setAttribute(n, VelString::number(double(value), 'g', 8));
}

void VelDomElement::setAttribute(const VelString &name, double value)
{
    if (VelString n; impl && checkedName(name, false, &n))
        element(impl)->setAttribute(n, VelString::number(value, 'g', 17));
}

void VelDomElement::setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, const VelString &value)
{
    VelString n, v;
    if (impl && velDomNamespaceAllows(nsURI, qualifiedName, false) && checkedName(qualifiedName, true, &n) &&
        checkedValue(value, &v))
        element(impl)->setAttributeNS(nsURI, n, v);
}

void VelDomElement::setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, long long value)
{
    if (VelString n; impl && velDomNamespaceAllows(nsURI, qualifiedName, false) && checkedName(qualifiedName, true, &n))
        element(impl)->setAttributeNS(nsURI, n, VelString::number(value));
}

void VelDomElement::setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, unsigned long long value)
{
    if (VelString n; impl && velDomNamespaceAllows(nsURI, qualifiedName, false) && checkedName(qualifiedName, true, &n))
        element(impl)->setAttributeNS(nsURI, n, VelString::number(value));
}

void VelDomElement::setAttributeNS(const VelString &nsURI, const VelString &qualifiedName, double value)
{
    if (VelString n; impl && velDomNamespaceAllows(nsURI, qualifiedName, false) && checkedName(qualifiedName, true, &n))
        element(impl)->setAttributeNS(nsURI, n, VelString::number(value, 'g', 17));
}

void VelDomElement::removeAttribute(const VelString &name)
{
    if (impl)
        element(impl)->removeAttribute(name);
}

void VelDomElement::removeAttributeNS(const VelString &nsURI, const VelString &localName)
{
    if (!impl)
        return;
    VelDomElementPrivate *e = element(impl);
    if (VelDomNodePrivate *match = e->attributeMap()->namedItemNS(nsURI, localName)) {
        const VelString matchName = match->name; // the record may go with the removal
        e->removeAttribute(matchName);
    }
}

VelDomAttr VelDomElement::removeAttributeNode(const VelDomAttr &oldAttr)
{
    if (!impl || oldAttr.isNull())
        return VelDomAttr();
    auto *attr = static_cast<VelDomAttrPrivate *>(oldAttr.record());
    VelDomNodePrivate *removed = element(impl)->removeAttributeNode(attr);
    VelDomAttr result = attrHandle(removed);
    if (result.isNull())
        VelDomNodePrivate::destroyIfUnreferenced(removed); // handed over, but not handed on
    return result;
}

VelDomAttr VelDomElement::setAttributeNode(const VelDomAttr &newAttr)
{
    if (!impl || newAttr.isNull())
        return VelDomAttr();
    return attrHandle(element(impl)->setAttributeNode(static_cast<VelDomAttrPrivate *>(newAttr.record()), false));
}

VelDomAttr VelDomElement::setAttributeNodeNS(const VelDomAttr &newAttr)
{
    if (!impl || newAttr.isNull())
        return VelDomAttr();
    return attrHandle(element(impl)->setAttributeNode(static_cast<VelDomAttrPrivate *>(newAttr.record()), true));
}

VelString VelDomElement::text() const
{
    return impl ? element(impl)->text() : VelString();
}

// ---- node accessors that hand out attribute maps ----

VelDomNamedNodeMap VelDomNode::attributes() const
{
    if (!impl || impl->nodeType() != ELEMENT_NODE)
        return VelDomNamedNodeMap();
    return VelDomNamedNodeMap(static_cast<VelDomElementPrivate *>(impl)->attributeMap());
}

bool VelDomNode::hasAttributes() const
{
    if (!impl || impl->nodeType() != ELEMENT_NODE)
        return false;
    const VelDomNamedNodeMapPrivate *map = static_cast<VelDomElementPrivate *>(impl)->attributes;
    return map && map->length() > 0;
}

VelDomNamedNodeMap VelDomElement::attributes() const
{
    if (!impl)
        return VelDomNamedNodeMap();
    return VelDomNamedNodeMap(static_cast<VelDomElementPrivate *>(impl)->attributeMap());
}
