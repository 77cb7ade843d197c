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
    setNameNS(nsURI, qualifiedName);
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
    if (valueChildPending) {
        // The child nobody has seen is replaced by one nobody has seen: it stays pending.
        value = v;
        return;
    }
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
    // Nothing can observe this record yet (no handle, no list): the text child that setNodeValue
    // would link is made only when the child list is first used.
    value = v;
    valueChildPending = true;
}

void VelDomNodePrivate::makeValueChild()
{
    valueChildPending = false;
    auto *text = new VelDomTextPrivate(nullptr, this, value); // its initial reference is ours
    firstChild = lastChild = text;
}

namespace {

constexpr std::uint16_t MapEntriesUnknown = 0xFFFF;   // too many to count: never "unstored" again

inline bool inChildList(const VelDomNodePrivate *n)
{
    return n->ownerIsParent && n->owner
           && (n->previousSibling || n->nextSibling || n->owner->firstChild == n);
}

inline bool namesAsHolder(const VelDomNodePrivate *n, const VelDomNodePrivate *holder)
{
    return holder && n->ownerIsParent && n->owner == holder && !inChildList(n);
}

} // namespace

// A record held by an attribute map holds nothing and names either the element of a map that
// holds it, or a parent whose child list holds it, or nothing: whatever it names outlives it
// or unlinks it when it dies. Only a record held by no map may hold what it names.
void VelDomAttrPrivate::attributeStored(VelDomNamedNodeMapPrivate *map, VelDomNodePrivate *node) noexcept
{
    if (!map || !node)
        return;
    const bool first = node->mapEntries == 0;
    if (node->mapEntries != MapEntriesUnknown)
        ++node->mapEntries;
    VelDomNodePrivate *holder = map->holder;
    if (namesAsHolder(node, holder)) {
        // Back in the map of its element: the element must not be kept by it (a cycle).
        if (node->holdsOwnerElement) {
            node->holdsOwnerElement = false;
            VelDomNodePrivate::release(holder);
        }
        return;
    }
    if (!first || inChildList(node))
        return;
    // A free or removed record entering its first map: an attribute now belongs to the map's
    // element; any other kind, or a map that outlived its element, leaves it unlinked.
    if (holder && node->nodeType() == VelDomNode::ATTRIBUTE_NODE)
        node->linkToParent(holder);
    else
        node->linkToDocument(nullptr);
}

bool VelDomAttrPrivate::storable(const VelDomNamedNodeMapPrivate *map, const VelDomNodePrivate *node) noexcept
{
    if (!map || !node || !map->holder)
        return node != nullptr;
    if (node == map->holder)
        return false;
    if (!node->hasBeenParent)
        return true;   // nobody's ancestor
    if (map->holder->ownerIsParent && map->holder->owner == node)
        return false;
    // A node whose children are all leaves (an attribute and its text) is the ancestor of none
    // but them: no walk up the holder's ancestors, which would make parsing deep trees quadratic.
    bool leavesOnly = true;
    for (const VelDomNodePrivate *c = node->firstChild; c; c = c->nextSibling) {
        if (c->firstChild) {
            leavesOnly = false;
            break;
        }
    }
    if (leavesOnly)
        return true;
    for (const VelDomNodePrivate *r = map->holder; r->ownerIsParent && r->owner; r = r->owner) {
        if (r->owner == node)
            return false;
    }
    return true;
}

void VelDomAttrPrivate::attributeUnstored(VelDomNamedNodeMapPrivate *map, VelDomNodePrivate *node) noexcept
{
    if (!map || !node)
        return;
    if (node->mapEntries != MapEntriesUnknown && node->mapEntries > 0)
        --node->mapEntries;
    if (!namesAsHolder(node, map->holder) || node->holdsOwnerElement)
        return;
    if (node->mapEntries == 0) {
        // Removed: it keeps reporting its element, which it now keeps alive.
        node->owner->ref();
        node->holdsOwnerElement = true;
    } else {
        // Still held by another element's map, which it does not name: it may not keep this
        // element alive (that element may hold the other one), so it lets go of the link.
        node->linkToDocument(nullptr);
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
