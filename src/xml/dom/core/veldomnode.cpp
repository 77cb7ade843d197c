// VelDomNodePrivate: links, reference counting, tree operations, cloning and destruction.
#include "veldomnode_p.h"

#include "../collections/veldomnamednodemap_p.h"
#include "../document/veldomdocument_p.h"
#include "../kinds/veldomdocumenttype_p.h"

#include <vector>

namespace {

// A document reference that dying free nodes of this thread dropped, not yet applied.
struct PendingDocument {
    VelDomDocumentPrivate *document;
    int releases;
};
constexpr int inlinePendingDocuments = 8;

// Records whose count reached zero wait here (linked through nextSibling) until the outermost
// release on this thread deletes them one by one: destruction never recurses on the depth of a
// tree. References that dying free nodes held on their documents wait in `documents` and are
// dropped only when no record is left in `doomed`, so a record being destroyed never reaches a
// document that is already gone.
struct ReleaseQueue {
    VelDomNodePrivate *doomed = nullptr;
    // Kept here and not in the documents: several threads may drop references to one document
    // at once. Past the inline entries (many documents at once) the rest go to the heap.
    PendingDocument documents[inlinePendingDocuments] = {};
    int documentCount = 0;
    std::vector<PendingDocument> *moreDocuments = nullptr;
    int depth = 0;   // > 0 while draining or inside a ReleaseScope
    // Set while descendants are copied for a deep clone: their owner link is replaced by the
    // parent copy at once, so the owner-document walk of the source is skipped.
    bool copyingDescendants = false;
    bool draining = false;
    bool changedWhileDraining = false;

    // The last owner-document lookup: valid while the ancestry epoch has not moved. A lookup
    // that meets the remembered record on its way up stops there, so walking down a tree (or
    // building one top-down) costs one step per operation instead of a walk to the document.
    const VelDomNodePrivate *cachedRecord = nullptr;
    VelDomDocumentPrivate *cachedDocument = nullptr;
    std::uint64_t cachedEpoch = 0;
};
// Initial-exec: the library is linked, not loaded late, and every tree operation touches this.
constinit thread_local ReleaseQueue releaseQueue __attribute__((tls_model("initial-exec")));

// Moves whenever a record that may lie on some remembered way up to a document gets a new owner
// link or dies (shared by all threads: a document may pass from one thread to another).
std::atomic<std::uint64_t> ancestryEpoch{1};

inline void ancestryChanged(const VelDomNodePrivate *record) noexcept
{
    if (!record->hasBeenParent && !record->inOwnerCache)
        return;   // nobody's way up passes through it
    if (releaseQueue.draining)
        releaseQueue.changedWhileDraining = true;   // one move for the whole drain
    else
        ancestryEpoch.fetch_add(1, std::memory_order_relaxed);
}

const VelDomNodePrivate *rawOwnerDocument(const VelDomNodePrivate *r, const VelDomNodePrivate *stopAt,
                                          VelDomDocumentPrivate *stopDocument, VelDomDocumentPrivate **out)
{
    for (;;) {
        if (r == stopAt) {
            *out = stopDocument;
            return r;
        }
        if (r->isDocumentRecord) {
            *out = static_cast<VelDomDocumentPrivate *>(const_cast<VelDomNodePrivate *>(r));
            return r;
        }
        if (!r->ownerIsParent) {
            *out = static_cast<VelDomDocumentPrivate *>(r->owner);
            return r;
        }
        if (!r->owner) {
            *out = nullptr;
            return r;
        }
        r = r->owner;
    }
}

inline VelDomDocumentPrivate *asDocument(VelDomNodePrivate *record) noexcept
{
    return static_cast<VelDomDocumentPrivate *>(record);
}

inline void enqueue(VelDomNodePrivate *record) noexcept
{
    record->previousSibling = nullptr;
    record->nextSibling = releaseQueue.doomed;
    releaseQueue.doomed = record;
}

void drain() noexcept
{
    ReleaseQueue &q = releaseQueue;
    ++q.depth;
    q.draining = true;
    for (;;) {
        while (VelDomNodePrivate *r = q.doomed) {
            q.doomed = r->nextSibling;
            r->nextSibling = nullptr;
            delete r;
        }
        PendingDocument p;
        if (q.moreDocuments && !q.moreDocuments->empty()) {
            p = q.moreDocuments->back();
            q.moreDocuments->pop_back();
        } else if (q.documentCount > 0) {
            p = q.documents[--q.documentCount];
        } else {
            break;
        }
        if (p.document->refCount.fetch_sub(p.releases, std::memory_order_acq_rel) == p.releases)
            enqueue(p.document);
    }
    delete q.moreDocuments;
    q.moreDocuments = nullptr;
    q.draining = false;
    if (q.changedWhileDraining) {
        q.changedWhileDraining = false;
        ancestryEpoch.fetch_add(1, std::memory_order_relaxed);
    }
    --q.depth;
}

inline void drainIfOutermost() noexcept
{
    if (releaseQueue.depth == 0 && (releaseQueue.doomed || releaseQueue.documentCount || releaseQueue.moreDocuments))
        drain();
}

// Drops one reference on a document after the queued records are gone.
void releaseDocumentLater(VelDomDocumentPrivate *document) noexcept
{
    ReleaseQueue &q = releaseQueue;
    int i = q.documentCount;
    while (i > 0 && q.documents[i - 1].document != document)
        --i;
    if (i > 0) {
        ++q.documents[i - 1].releases;
    } else if (q.documentCount < inlinePendingDocuments) {
        q.documents[q.documentCount++] = {document, 1};
    } else {
        // Not searched: each entry is applied on its own, in linear time however many.
        if (!q.moreDocuments)
            q.moreDocuments = new std::vector<PendingDocument>;
        q.moreDocuments->push_back({document, 1});
    }
    drainIfOutermost();
}

// Drops the references a record holds through its owner link (before the link changes).
inline void dropOwnerReferences(VelDomNodePrivate *oldOwner, bool document, bool element) noexcept
{
    if (document)
        releaseDocumentLater(asDocument(oldOwner));
    if (element)
        VelDomNodePrivate::release(oldOwner);
}

// The document that holds `doctype` as its document type, among `document` and the documents
// it keeps alive: a document holds its document type, and a free document type may hold its own
// document, so following those two links from `document` finds every document it reaches.
// Null when none of them holds `doctype`. The chain has no loop (linkToDocument never closes
// one), and is one step long but for document types shared between documents.
VelDomDocumentPrivate *documentHoldingType(VelDomDocumentPrivate *document, const VelDomNodePrivate *doctype) noexcept
{
    while (document) {
        const VelDomNodePrivate *type = document->doctype;
        if (type == doctype)
            return document;
        if (!type || !type->holdsOwnerDocument)
            return nullptr;
        document = asDocument(type->owner);
    }
    return nullptr;
}

} // namespace

static_assert(sizeof(VelDomNodePrivate) <= 96, "the node record stays packed");

// --- reference counting ---------------------------------------------------------------------

void VelDomNodePrivate::release(VelDomNodePrivate *record) noexcept
{
    if (!record)
        return;
    if (record->isDocumentRecord && releaseQueue.depth > 0) {
        // Documents die after every queued record (which may still name them).
        releaseDocumentLater(asDocument(record));
        return;
    }
    if (record->deref())
        return;
    enqueue(record);
    drainIfOutermost();
}

void VelDomNodePrivate::destroyIfUnreferenced(VelDomNodePrivate *record) noexcept
{
    if (!record || record->refCount.load(std::memory_order_acquire) != 0)
        return;
    enqueue(record);
    drainIfOutermost();
}

VelDomNodePrivate::ReleaseScope::ReleaseScope() noexcept
{
    ++releaseQueue.depth;
}

VelDomNodePrivate::ReleaseScope::~ReleaseScope()
{
    --releaseQueue.depth;
    drainIfOutermost();
}

// --- owner links ----------------------------------------------------------------------------

void VelDomNodePrivate::linkToParent(VelDomNodePrivate *parent) noexcept
{
    if (!parent) {
        linkToDocument(nullptr);
        return;
    }
    ancestryChanged(this);
    parent->hasBeenParent = true;
    VelDomNodePrivate *old = owner;
    const bool dropDocument = holdsOwnerDocument;
    const bool dropElement = holdsOwnerElement;
    holdsOwnerDocument = false;
    holdsOwnerElement = false;
    owner = parent;
    ownerIsParent = true;
    dropOwnerReferences(old, dropDocument, dropElement);
}

void VelDomNodePrivate::linkToDocument(VelDomDocumentPrivate *document) noexcept
{
    // A document has no owner document; a dying one takes no new reference; a record held by an
    // attribute map must hold nothing (the map's element may belong to that document).
    if (isDocumentRecord || mapEntries || (document && document->dying))
        document = nullptr;
    ancestryChanged(this);
    VelDomNodePrivate *old = owner;
    const bool dropDocument = holdsOwnerDocument;
    const bool dropElement = holdsOwnerElement;
    // A document type held by `document`, or by a document that `document` keeps alive, must not
    // hold `document` back: that would be a cycle of counted references. It names its holder
    // instead, uncounted; the holder unlinks it when it lets it go (releaseDoctype).
    VelDomDocumentPrivate *holder = documentHoldingType(document, this);
    const bool hold = document && !holder;
    if (hold)
        document->ref();
    owner = holder ? holder : document;
    ownerIsParent = false;
    holdsOwnerDocument = hold;
    holdsOwnerElement = false;
    dropOwnerReferences(old, dropDocument, dropElement);
}

// --- construction and destruction -----------------------------------------------------------

VelDomNodePrivate::VelDomNodePrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent)
{
    if (parent) {
        owner = parent;
        ownerIsParent = true;
        parent->hasBeenParent = true;
    } else if (document && !document->dying) {
        document->ref();
        owner = document;
        holdsOwnerDocument = true;
    }
}

VelDomNodePrivate::VelDomNodePrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent,
                                     const VelString &nodeName, const VelString &nodeValue)
    : name(nodeName), value(nodeValue)
{
    if (parent) {
        owner = parent;
        ownerIsParent = true;
        parent->hasBeenParent = true;
    } else if (document && !document->dying) {
        document->ref();
        owner = document;
        holdsOwnerDocument = true;
    }
}

VelDomNodePrivate::VelDomNodePrivate(VelDomNodePrivate *source, bool deep)
    : name(source->name), value(source->value), prefix(source->prefix), namespaceURI(source->namespaceURI)
{
    namespaceUnaware = source->namespaceUnaware;
    if (!source->isDocumentRecord && !releaseQueue.copyingDescendants) {
        if (VelDomDocumentPrivate *document = source->ownerDocument(); document && !document->dying) {
            document->ref();
            owner = document;
            holdsOwnerDocument = true;
        }
    }
    if (deep) {
        if (source->valueChildPending)
            valueChildPending = true; // the copy of a child nobody has seen
        else
            cloneChildrenFrom(source);
    }
}

VelDomNodePrivate::~VelDomNodePrivate()
{
    ReleaseQueue &q = releaseQueue;
    ++q.depth;
    ancestryChanged(this);   // the address may be reused
    if (firstChild) {
        // Survivors are detached into the document that owned this record; the children of a
        // document (or of a record of a dying one) are left without a document.
        VelDomDocumentPrivate *survivorDocument = isDocumentRecord ? nullptr : ownerDocument();
        if (survivorDocument && survivorDocument->dying)
            survivorDocument = nullptr;
        for (VelDomNodePrivate *c = firstChild; c;) {
            VelDomNodePrivate *next = c->nextSibling;
            dropChild(c, survivorDocument);
            c = next;
        }
        firstChild = lastChild = nullptr;
    }
    dropOwnerReferences(owner, holdsOwnerDocument, holdsOwnerElement);
    holdsOwnerDocument = holdsOwnerElement = false;
    --q.depth;
    drainIfOutermost();
}

void VelDomNodePrivate::dropChild(VelDomNodePrivate *child, VelDomDocumentPrivate *survivorDocument) noexcept
{
    child->previousSibling = nullptr;
    child->nextSibling = nullptr;
    if (!child->deref()) {
        // Doomed: it must not name this record (about to be freed) while it waits in the queue.
        // The document stays alive until the queue is empty (documents die last).
        ancestryChanged(child);
        child->owner = child->isDocumentRecord ? nullptr : survivorDocument;
        child->ownerIsParent = false;
        enqueue(child);
    } else {
        child->linkToDocument(survivorDocument);
    }
}

// --- lookups --------------------------------------------------------------------------------

VelDomDocumentPrivate *VelDomNodePrivate::ownerDocument() const
{
    ReleaseQueue &q = releaseQueue;
    VelDomDocumentPrivate *document;
    if (q.draining) {
        // Records being destroyed are not remembered (their addresses are about to be reused).
        rawOwnerDocument(this, nullptr, nullptr, &document);
        return document;
    }
    const std::uint64_t epoch = ancestryEpoch.load(std::memory_order_relaxed);
    const VelDomNodePrivate *remembered = q.cachedEpoch == epoch ? q.cachedRecord : nullptr;
    rawOwnerDocument(this, remembered, q.cachedDocument, &document);
    const_cast<VelDomNodePrivate *>(this)->inOwnerCache = true;
    q.cachedRecord = this;
    q.cachedDocument = document;
    q.cachedEpoch = epoch;
    return document;
}

VelDomNodePrivate::SplitName VelDomNodePrivate::splitQualifiedName(const VelString &qualifiedName,
                                                                  bool hasNamespaceURI)
{
    const std::int64_t colon = qualifiedName.indexOf(u':');
    if (colon < 0)
        return {hasNamespaceURI ? VelString::empty() : VelString(), qualifiedName};
    SplitName split{qualifiedName.left(colon), qualifiedName.mid(colon + 1)};
    if (split.prefix.isNull())
        split.prefix = VelString::empty();
    if (split.localName.isNull())
        split.localName = VelString::empty();
    return split;
}

bool VelDomNodePrivate::acceptsChild(VelDomNodePrivate *newChild, VelDomDocumentPrivate **document) const
{
    // A document is never a child: it holds its document type (possibly shared with the record
    // it would go under) and its free nodes hold it, so as a child it could close a cycle of
    // counted references that nothing releases.
    if (!newChild || newChild == this || newChild->isDocumentRecord)
        return false;
    if (!newChild->hasBeenParent) {
        // Nothing names it as parent: it is nobody's ancestor.
        *document = ownerDocument();
        return true;
    }
    // One walk up the parent chain finds both the document to stamp and whether newChild is
    // one of this record's ancestors (which would make a cycle).
    VelDomDocumentPrivate *found = nullptr;
    bool haveDocument = false;
    for (const VelDomNodePrivate *r = this;;) {
        if (r == newChild)
            return false;
        if (!haveDocument && r->isDocumentRecord) {
            found = asDocument(const_cast<VelDomNodePrivate *>(r));
            haveDocument = true;
        }
        if (!r->ownerIsParent) {
            if (!haveDocument)
                found = asDocument(r->owner);
            break;
        }
        if (!r->owner)
            break;
        r = r->owner;
    }
    *document = found;
    return true;
}

// --- tree operations ------------------------------------------------------------------------

void VelDomNodePrivate::setNodeValue(const VelString &v)
{
    value = v;
}

VelDomNodePrivate *VelDomNodePrivate::insertBefore(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild)
{
    ensureChildren();
    if (!newChild || newChild == refChild)
        return nullptr;
    if (refChild && !(refChild->ownerIsParent && refChild->owner == this))
        return nullptr;
    VelDomDocumentPrivate *document;
    if (!acceptsChild(newChild, &document))
        return nullptr;
    ReleaseScope scope;
    if (document)
        ++document->modificationStamp;

    if (newChild->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE) {
        VelDomNodePrivate *first = newChild->firstChild;
        if (!first)
            return newChild;
        VelDomNodePrivate *last = newChild->lastChild;
        for (VelDomNodePrivate *c = first; c; c = c->nextSibling)
            c->linkToParent(this);
        if (refChild && refChild->previousSibling) {
            VelDomNodePrivate *p = refChild->previousSibling;
            p->nextSibling = first;
            first->previousSibling = p;
            last->nextSibling = refChild;
            refChild->previousSibling = last;
        } else {
            first->previousSibling = nullptr;
            last->nextSibling = firstChild;
            if (firstChild)
                firstChild->previousSibling = last;
            else
                lastChild = last;
            firstChild = first;
        }
        newChild->firstChild = newChild->lastChild = nullptr;
        return newChild;
    }

    newChild->ref();
    if (newChild->ownerIsParent && newChild->owner)
        newChild->owner->removeChild(newChild);
    newChild->linkToParent(this);
    if (refChild && refChild->previousSibling) {
        VelDomNodePrivate *p = refChild->previousSibling;
        newChild->previousSibling = p;
        newChild->nextSibling = refChild;
        p->nextSibling = newChild;
        refChild->previousSibling = newChild;
    } else {
        newChild->previousSibling = nullptr;
        newChild->nextSibling = firstChild;
        if (firstChild)
            firstChild->previousSibling = newChild;
        else
            lastChild = newChild;
        firstChild = newChild;
    }
    return newChild;
}

VelDomNodePrivate *VelDomNodePrivate::insertAfter(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild)
{
    ensureChildren();
    if (!newChild || newChild == refChild)
        return nullptr;
    if (refChild && !(refChild->ownerIsParent && refChild->owner == this))
        return nullptr;
    VelDomDocumentPrivate *document;
    if (!acceptsChild(newChild, &document))
        return nullptr;
    ReleaseScope scope;
    if (document)
        ++document->modificationStamp;

    if (newChild->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE) {
        VelDomNodePrivate *first = newChild->firstChild;
        if (!first)
            return newChild;
        VelDomNodePrivate *last = newChild->lastChild;
        for (VelDomNodePrivate *c = first; c; c = c->nextSibling)
            c->linkToParent(this);
        if (refChild && refChild->nextSibling) {
            VelDomNodePrivate *n = refChild->nextSibling;
            refChild->nextSibling = first;
            first->previousSibling = refChild;
            last->nextSibling = n;
            n->previousSibling = last;
        } else {
            last->nextSibling = nullptr;
            first->previousSibling = lastChild;
            if (lastChild)
                lastChild->nextSibling = first;
            else
                firstChild = first;
            lastChild = last;
        }
        newChild->firstChild = newChild->lastChild = nullptr;
        return newChild;
    }

    newChild->ref();
    if (newChild->ownerIsParent && newChild->owner)
        newChild->owner->removeChild(newChild);
    newChild->linkToParent(this);
    if (refChild && refChild->nextSibling) {
        VelDomNodePrivate *n = refChild->nextSibling;
        newChild->previousSibling = refChild;
        newChild->nextSibling = n;
        refChild->nextSibling = newChild;
        n->previousSibling = newChild;
    } else {
        newChild->nextSibling = nullptr;
        newChild->previousSibling = lastChild;
        if (lastChild)
            lastChild->nextSibling = newChild;
        else
            firstChild = newChild;
        lastChild = newChild;
    }
    return newChild;
}

VelDomNodePrivate *VelDomNodePrivate::replaceChild(VelDomNodePrivate *newChild, VelDomNodePrivate *oldChild)
{
    ensureChildren();
    if (!newChild || !oldChild)
        return nullptr;
    if (!(oldChild->ownerIsParent && oldChild->owner == this) || newChild == oldChild)
        return nullptr;
    // A record that names this one as parent without being in the child list (an attribute, a
    // document's own document type) has no place to take over: refused.
    if (!oldChild->previousSibling && !oldChild->nextSibling && firstChild != oldChild)
        return nullptr;
    VelDomDocumentPrivate *document;
    if (!acceptsChild(newChild, &document))
        return nullptr;
    ReleaseScope scope;
    if (document)
        ++document->modificationStamp;

    if (newChild->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE) {
        VelDomNodePrivate *first = newChild->firstChild;
        if (!first)
            return newChild;
        VelDomNodePrivate *last = newChild->lastChild;
        for (VelDomNodePrivate *c = first; c; c = c->nextSibling)
            c->linkToParent(this);
        VelDomNodePrivate *prev = oldChild->previousSibling;
        VelDomNodePrivate *next = oldChild->nextSibling;
        first->previousSibling = prev;
        last->nextSibling = next;
        if (prev)
            prev->nextSibling = first;
        else
            firstChild = first;
        if (next)
            next->previousSibling = last;
        else
            lastChild = last;
        newChild->firstChild = newChild->lastChild = nullptr;
    } else {
        newChild->ref();
        if (newChild->ownerIsParent && newChild->owner)
            newChild->owner->removeChild(newChild);
        newChild->linkToParent(this);
        VelDomNodePrivate *prev = oldChild->previousSibling;
        VelDomNodePrivate *next = oldChild->nextSibling;
        newChild->previousSibling = prev;
        newChild->nextSibling = next;
        if (prev)
            prev->nextSibling = newChild;
        else
            firstChild = newChild;
        if (next)
            next->previousSibling = newChild;
        else
            lastChild = newChild;
    }
    oldChild->previousSibling = oldChild->nextSibling = nullptr;
    oldChild->linkToDocument(document);
    oldChild->deref();   // handed to the caller, even at zero
    return oldChild;
}

VelDomNodePrivate *VelDomNodePrivate::removeChild(VelDomNodePrivate *oldChild)
{
    ensureChildren();
    if (!oldChild || !(oldChild->ownerIsParent && oldChild->owner == this))
        return nullptr;
    VelDomDocumentPrivate *document = ownerDocument();
    if (document)
        ++document->modificationStamp;
    if (!oldChild->previousSibling && !oldChild->nextSibling && firstChild != oldChild)
        return nullptr;   // names this record as parent without being in the list
    ReleaseScope scope;
    VelDomNodePrivate *prev = oldChild->previousSibling;
    VelDomNodePrivate *next = oldChild->nextSibling;
    if (next)
        next->previousSibling = prev;
    else
        lastChild = prev;
    if (prev)
        prev->nextSibling = next;
    else
        firstChild = next;
    oldChild->previousSibling = oldChild->nextSibling = nullptr;
    oldChild->linkToDocument(document);
    oldChild->deref();   // handed to the caller, even at zero
    return oldChild;
}

VelDomNodePrivate *VelDomNodePrivate::appendChild(VelDomNodePrivate *newChild)
{
    return insertAfter(newChild, nullptr);
}

void VelDomNodePrivate::linkLast(VelDomNodePrivate *child) noexcept
{
    child->ref();
    child->linkToParent(this);
    child->nextSibling = nullptr;
    child->previousSibling = lastChild;
    if (lastChild)
        lastChild->nextSibling = child;
    else
        firstChild = child;
    lastChild = child;
}

void VelDomNodePrivate::appendFreshChild(VelDomNodePrivate *child, VelDomDocumentPrivate *document) noexcept
{
    if (!child)
        return;
    if (child->ownerIsParent || child->hasBeenParent || child == this
        || child->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE) {
        appendChild(child);
        return;
    }
    if (document)
        ++document->modificationStamp;
    if (child->holdsOwnerDocument && child->owner == document && document) {
        // The usual case: the reference the fresh record held on the document becomes nobody's;
        // the builder's caller holds the document, so this never destroys it.
        ancestryChanged(child);
        child->ref();
        child->holdsOwnerDocument = false;
        child->owner = this;
        child->ownerIsParent = true;
        hasBeenParent = true;
        child->nextSibling = nullptr;
        child->previousSibling = lastChild;
        if (lastChild)
            lastChild->nextSibling = child;
        else
            firstChild = child;
        lastChild = child;
        if (document->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            enqueue(document);
            drainIfOutermost();
        }
        return;
    }
    ReleaseScope scope;
    linkLast(child);
}

VelDomNodePrivate *VelDomNodePrivate::cloneNode(bool deep)
{
    auto *copy = new VelDomNodePrivate(this, deep);
    copy->refCount.store(0, std::memory_order_relaxed);
    return copy;
}

void VelDomNodePrivate::cloneChildrenFrom(VelDomNodePrivate *source)
{
    // Pre-order walk of the source subtree with the copy built alongside: each descendant is
    // copied shallowly and linked as the last child of its parent's copy (no recursion).
    ReleaseQueue &q = releaseQueue;
    const bool wasCopying = q.copyingDescendants;
    q.copyingDescendants = true;
    std::int64_t links = 0;
    VelDomNodePrivate *dstParent = this;
    bool dstIsDoctype = false;   // this record is still under construction: its kind fills its maps
    VelDomNodePrivate *src = source->firstChild;
    while (src) {
        VelDomNodePrivate *copy = src->cloneNode(false);
        if (copy) {
            dstParent->linkLast(copy);
            ++links;
            if (dstIsDoctype) {
                auto *dt = static_cast<VelDomDocumentTypePrivate *>(dstParent);
                const auto t = copy->nodeType();
                if (t == VelDomNode::ENTITY_NODE)
                    dt->entities->insertEntry(copy->name, copy);
                else if (t == VelDomNode::NOTATION_NODE)
                    dt->notations->insertEntry(copy->name, copy);
            }
            if (src->firstChild) {
                dstParent = copy;
                dstIsDoctype = copy->nodeType() == VelDomNode::DOCUMENT_TYPE_NODE;
                src = src->firstChild;
                continue;
            }
        }
        for (;;) {
            if (src->nextSibling) {
                src = src->nextSibling;
                break;
            }
            VelDomNodePrivate *up = src->owner;
            if (up == source || !up) {
                src = nullptr;
                break;
            }
            src = up;
            dstParent = dstParent->owner;
            dstIsDoctype = dstParent != this && dstParent->nodeType() == VelDomNode::DOCUMENT_TYPE_NODE;
        }
    }
    q.copyingDescendants = wasCopying;
    // Each link is an insertion into a free record of the owner document.
    if (links && !ownerIsParent && owner)
        asDocument(owner)->modificationStamp += links;
}

void VelDomNodePrivate::normalize()
{
    ReleaseScope scope;
    VelDomNodePrivate *run = nullptr;
    for (VelDomNodePrivate *c = firstChild; c;) {
        VelDomNodePrivate *next = c->nextSibling;
        if (c->isTextLike()) {
            if (!run) {
                run = c;
            } else {
                run->value.append(c->value);
                destroyIfUnreferenced(removeChild(c));
            }
        } else {
            run = nullptr;
        }
        c = next;
    }
}

void VelDomNodePrivate::clear()
{
    valueChildPending = false; // the child would go with the others
    ReleaseScope scope;
    VelDomDocumentPrivate *document = ownerDocument();
    VelDomDocumentPrivate *survivorDocument = document && !document->dying ? document : nullptr;
    for (VelDomNodePrivate *c = firstChild; c;) {
        VelDomNodePrivate *next = c->nextSibling;
        dropChild(c, survivorDocument);
        c = next;
    }
    firstChild = lastChild = nullptr;
    if (document)
        ++document->modificationStamp;
}
