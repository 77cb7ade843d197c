// Document type, entity and notation records and handles.
#include "veldomdocumenttype_p.h"

#include "../collections/veldomnamednodemap_p.h"

namespace {

// The reference from creation belongs to the document type, which gives it back through
// dropForwardingMap(). The flag marks the map as one that forwards to its holder.
VelDomNamedNodeMapPrivate *newForwardingMap(VelDomNodePrivate *holder)
{
    auto *map = new VelDomNamedNodeMapPrivate(holder);
    map->forwardsToParent = true;
    return map;
}

// The map holds no references; the children it points at go with the document type, so a map
// that a handle keeps alive must not point at them any more.
void dropForwardingMap(VelDomNamedNodeMapPrivate *map)
{
    if (!map)
        return;
    // The holder link is cut and the entries are dropped while the map is certain to exist; the
    // release comes last because it may free the map.
    map->holder = nullptr;
    map->releaseAll();
    VelDomNamedNodeMapPrivate::release(map);
}

// Accepts null and answers false, so the insert and replace methods can ask before the base method
// has judged newChild.
bool isFragment(const VelDomNodePrivate *node)
{
    return node && node->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE;
}

} // namespace

// ---- document type ----

VelDomDocumentTypePrivate::VelDomDocumentTypePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent)
    : VelDomNodePrivate(document, parent), entities(newForwardingMap(this)), notations(newForwardingMap(this))
{
}

// The identifiers and the internal subset are not copied; the maps are refilled from the
// copied children, later children under one name in front of earlier ones.
VelDomDocumentTypePrivate::VelDomDocumentTypePrivate(VelDomDocumentTypePrivate *source, bool deep)
    : VelDomNodePrivate(source, deep), entities(newForwardingMap(this)), notations(newForwardingMap(this))
{
    // Walks the children of this copy, not those of the source, so the maps point at the copied
    // entities and notations.
    for (VelDomNodePrivate *c = firstChild; c; c = c->nextSibling)
        enterInMap(c);
}

VelDomDocumentTypePrivate::~VelDomDocumentTypePrivate()
{
    // This body runs before the base destructor, so the maps let go of the children while the
    // children still exist.
    dropForwardingMap(entities);
    dropForwardingMap(notations);
    entities = nullptr;
    notations = nullptr;
}

// Files an entity or a notation under its name. Other kinds are ignored, so callers can pass any
// child without testing it.
void VelDomDocumentTypePrivate::enterInMap(VelDomNodePrivate *child)
{
    switch (child->nodeType()) {
    case VelDomNode::ENTITY_NODE:
        entities->insertEntry(child->name, child);
        break;
    case VelDomNode::NOTATION_NODE:
        notations->insertEntry(child->name, child);
        break;
    default:
        break;
    }
}

// The counterpart of enterInMap(). Entries are found by the child's name, which therefore has to
// be the name it was entered under.
void VelDomDocumentTypePrivate::forgetInMap(VelDomNodePrivate *child)
{
    switch (child->nodeType()) {
    case VelDomNode::ENTITY_NODE:
        entities->removeEntries(child->name);
        break;
    case VelDomNode::NOTATION_NODE:
        notations->removeEntries(child->name);
        break;
    default:
        break;
    }
}

// A fragment's children, once moved in, are entered one by one: the maps follow every entity
// and notation that becomes a child, however it arrives.
VelDomNodePrivate *VelDomDocumentTypePrivate::insertBefore(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild)
{
    ReleaseScope scope; // the insertion may drop the last reference on this record's document
    // Both ends are noted before the insertion, because the fragment gives its children away and
    // can no longer be asked for them afterwards.
    VelDomNodePrivate *first = isFragment(newChild) ? newChild->firstChild.get() : nullptr;
    VelDomNodePrivate *last = first ? newChild->lastChild.get() : nullptr;
    VelDomNodePrivate *inserted = VelDomNodePrivate::insertBefore(newChild, refChild);
    // A refused insertion leaves the maps as they were.
    if (!inserted)
        return nullptr;
    if (first) {
        // The moved children lie side by side, but last usually has a successor, so the loop ends
        // on last and not on null. With children A, B and a fragment X, Y inserted before B, it
        // enters X and Y and stops short of B, which is in the map already.
        for (VelDomNodePrivate *c = first;; c = c->nextSibling) {
            enterInMap(c);
            if (c == last)
                break;
        }
    } else {
        // Reached for a single node and also for an empty fragment; enterInMap() ignores the
        // fragment kind, so nothing is entered then.
        enterInMap(inserted);
    }
    return inserted;
}

// Follows the same steps as insertBefore(): note the ends of a fragment, let the base insert, then
// enter what arrived.
VelDomNodePrivate *VelDomDocumentTypePrivate::insertAfter(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild)
{
    ReleaseScope scope; // the insertion may drop the last reference on this record's document
    VelDomNodePrivate *first = isFragment(newChild) ? newChild->firstChild.get() : nullptr;
    VelDomNodePrivate *last = first ? newChild->lastChild.get() : nullptr;
    VelDomNodePrivate *inserted = VelDomNodePrivate::insertAfter(newChild, refChild);
    if (!inserted)
        return nullptr;
    if (first) {
        // With children A, B and a fragment X, Y inserted after A, the walk covers X and Y and
        // ends before B.
        for (VelDomNodePrivate *c = first;; c = c->nextSibling) {
            enterInMap(c);
            if (c == last)
                break;
        }
    } else {
        enterInMap(inserted);
    }
    return inserted;
}

// On success the base returns the old child, and the maps are changed only in that case.
VelDomNodePrivate *VelDomDocumentTypePrivate::replaceChild(VelDomNodePrivate *newChild, VelDomNodePrivate *oldChild)
{
    ReleaseScope scope;
    // Noted before the replacement, while the fragment still has its children.
    VelDomNodePrivate *first = isFragment(newChild) ? newChild->firstChild.get() : nullptr;
    VelDomNodePrivate *last = first ? newChild->lastChild.get() : nullptr;
    VelDomNodePrivate *replaced = VelDomNodePrivate::replaceChild(newChild, oldChild);
    // An empty fragment replaces nothing: the old child stays, and so does its entry.
    if (!replaced || replaced != oldChild)
        return replaced;
    // The old entry goes before new ones come in. Removal works by name, so if an entity "a"
    // replaced another "a" and were entered first, its fresh entry would be removed as well.
    forgetInMap(oldChild);
    if (first) {
        for (VelDomNodePrivate *c = first;; c = c->nextSibling) {
            enterInMap(c);
            if (c == last)
                break;
        }
    } else {
        // The new child is entered here, not the return value, which is the child that was
        // replaced.
        enterInMap(newChild);
    }
    return replaced;
}

// The base removes first and the map follows only if that worked, so a refused removal keeps both
// the child and its entry.
VelDomNodePrivate *VelDomDocumentTypePrivate::removeChild(VelDomNodePrivate *oldChild)
{
    ReleaseScope scope;
    VelDomNodePrivate *removed = VelDomNodePrivate::removeChild(oldChild);
    if (removed)
        forgetInMap(removed);
    return removed;
}

void VelDomDocumentTypePrivate::clear()
{
    // The maps are emptied before the base clears the children, so they do not point at records
    // that are already gone.
    entities->releaseAll();
    notations->releaseAll();
    VelDomNodePrivate::clear();
}

// With the copied children in place the copy constructor fills the new maps; the source's maps are
// not shared.
VelDomNodePrivate *VelDomDocumentTypePrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomDocumentTypePrivate(this, deep);
    VelDomNodePrivate::handOver(copy);
    return copy;
}

// ---- entity ----

VelDomEntityPrivate::VelDomEntityPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &n,
                                         const VelString &pub, const VelString &sys, const VelString &notation)
    : VelDomNodePrivate(document, parent)
{
    // The base constructor used here takes no name, so it is set in the body.
    name = n;
    publicId = pub;
    systemId = sys;
    notationName = notation;
}

// The identifiers and the notation name are copied here, unlike in the copy of a document type,
// which leaves its identifiers out.
VelDomEntityPrivate::VelDomEntityPrivate(VelDomEntityPrivate *source, bool deep)
    : VelDomNodePrivate(source, deep), systemId(source->systemId), publicId(source->publicId),
      notationName(source->notationName)
{
}

VelDomEntityPrivate::~VelDomEntityPrivate() = default;

// As with the other kinds, the copy is returned without the creator's reference.
VelDomNodePrivate *VelDomEntityPrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomEntityPrivate(this, deep);
    VelDomNodePrivate::handOver(copy);
    return copy;
}

// ---- notation ----

VelDomNotationPrivate::VelDomNotationPrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent,
                                             const VelString &n, const VelString &pub, const VelString &sys)
    : VelDomNodePrivate(document, parent)
{
    name = n;
    publicId = pub;
    systemId = sys;
}

// Both identifiers come along with the copy; the name is left to the base copy constructor.
VelDomNotationPrivate::VelDomNotationPrivate(VelDomNotationPrivate *source, bool deep)
    : VelDomNodePrivate(source, deep), systemId(source->systemId), publicId(source->publicId)
{
}

VelDomNotationPrivate::~VelDomNotationPrivate() = default;

VelDomNodePrivate *VelDomNotationPrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomNotationPrivate(this, deep);
    VelDomNodePrivate::handOver(copy);
    return copy;
}

// ---- handles ----

VelDomDocumentType::VelDomDocumentType(VelDomDocumentTypePrivate *record) noexcept : VelDomNode(record) {}

VelString VelDomDocumentType::name() const
{
    return impl ? impl->name.get() : VelString();
}

// Wraps the document type's own map, not a snapshot: entities added or removed later show through
// a handle obtained earlier. If that handle outlives the document type, it finds the map emptied.
VelDomNamedNodeMap VelDomDocumentType::entities() const
{
    return impl ? VelDomNamedNodeMap(static_cast<VelDomDocumentTypePrivate *>(impl)->entities) : VelDomNamedNodeMap();
}

// Follows the same rule as entities(), on the separate map for notations.
VelDomNamedNodeMap VelDomDocumentType::notations() const
{
    return impl ? VelDomNamedNodeMap(static_cast<VelDomDocumentTypePrivate *>(impl)->notations) : VelDomNamedNodeMap();
}

VelString VelDomDocumentType::publicId() const
{
    return impl ? static_cast<VelDomDocumentTypePrivate *>(impl)->publicId : VelString();
}

// Stays unset for a type made by createDocumentType() with a null system identifier; the public
// one is then unset as well.
VelString VelDomDocumentType::systemId() const
{
    return impl ? static_cast<VelDomDocumentTypePrivate *>(impl)->systemId : VelString();
}

// Not carried over by cloneNode(), so a copy does not report the subset of its source.
VelString VelDomDocumentType::internalSubset() const
{
    return impl ? static_cast<VelDomDocumentTypePrivate *>(impl)->internalSubset : VelString();
}

VelDomEntity::VelDomEntity(VelDomEntityPrivate *record) noexcept : VelDomNode(record) {}

VelString VelDomEntity::publicId() const
{
    return impl ? static_cast<VelDomEntityPrivate *>(impl)->publicId : VelString();
}

VelString VelDomEntity::systemId() const
{
    return impl ? static_cast<VelDomEntityPrivate *>(impl)->systemId : VelString();
}

// The name as given to the constructor; no notation record is looked up here.
VelString VelDomEntity::notationName() const
{
    return impl ? static_cast<VelDomEntityPrivate *>(impl)->notationName : VelString();
}

VelDomNotation::VelDomNotation(VelDomNotationPrivate *record) noexcept : VelDomNode(record) {}

VelString VelDomNotation::publicId() const
{
    return impl ? static_cast<VelDomNotationPrivate *>(impl)->publicId : VelString();
}

VelString VelDomNotation::systemId() const
{
    return impl ? static_cast<VelDomNotationPrivate *>(impl)->systemId : VelString();
}
