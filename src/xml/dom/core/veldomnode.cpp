// VelDomNodePrivate: links, reference counting, tree operations, cloning and destruction.
#include "veldomnode_p.h"

#include <vector>

namespace {

// A document reference that dying free nodes of this thread dropped, not yet applied.
struct PendingDocument {
    VelDomDocumentRoot *document;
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
    int depth = 0; // > 0 while draining or inside a ReleaseScope
    // Set while descendants are copied for a deep clone: their owner link is replaced by the
    // parent copy at once, so the owner-document walk of the source is skipped.
    bool copyingDescendants = false;
    bool draining = false;
    bool changedWhileDraining = false;

    // The last owner-document lookup: valid while the ancestry epoch has not moved. A lookup
    // that meets the remembered record on its way up stops there, so walking down a tree (or
    // building one top-down) costs one step per operation instead of a walk to the document.
    const VelDomNodePrivate *cachedRecord = nullptr;
    VelDomDocumentRoot *cachedDocument = nullptr;
    std::uint64_t cachedEpoch = 0;
};
// Initial-exec: the library is linked, not loaded late, and every tree operation touches this.
constinit thread_local ReleaseQueue releaseQueue __attribute__((tls_model("initial-exec")));

// Moves whenever a record that may lie on some remembered way up to a document gets a new owner
// link or dies (shared by all threads: a document may pass from one thread to another).
std::atomic<std::uint64_t> ancestryEpoch{1};

inline VelDomDocumentRoot *asDocument(VelDomNodePrivate *record) noexcept
{
    return static_cast<VelDomDocumentRoot *>(record);
}

} // namespace

// The release queue and the owner-document walk: the part of the tree primitives that works on
// records other than `this`.
struct VelDomTreeInternals {
    static void ancestryChanged(const VelDomNodePrivate *record) noexcept
    {
        if (!record->m_hasBeenParent && !record->m_inOwnerCache)
            return; // nobody's way up passes through it
        if (releaseQueue.draining)
            releaseQueue.changedWhileDraining = true; // one move for the whole drain
        else
            ancestryEpoch.fetch_add(1, std::memory_order_relaxed);
    }

    static const VelDomNodePrivate *rawOwnerDocument(const VelDomNodePrivate *r, const VelDomNodePrivate *stopAt,
                                                     VelDomDocumentRoot *stopDocument, VelDomDocumentRoot **out)
    {
        for (;;) {
            if (r == stopAt) {
                *out = stopDocument;
                return r;
            }
            if (r->m_isDocumentRecord) {
                *out = static_cast<VelDomDocumentRoot *>(const_cast<VelDomNodePrivate *>(r));
                return r;
            }
            if (!r->m_ownerIsParent) {
                *out = static_cast<VelDomDocumentRoot *>(r->owner.get());
                return r;
            }
            if (!r->owner) {
                *out = nullptr;
                return r;
            }
            r = r->owner;
        }
    }

    static void enqueue(VelDomNodePrivate *record) noexcept
    {
        record->previousSibling = nullptr;
        record->nextSibling = releaseQueue.doomed;
        releaseQueue.doomed = record;
    }

    static void drain() noexcept
    {
        ReleaseQueue &q = releaseQueue;
        ++q.depth;
        q.draining = true;
        // Records mostly die in the order they were placed: one count change per slab run.
        VelDomSlab::Batching batching;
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
            if (p.document->m_refCount.fetch_sub(p.releases, std::memory_order_acq_rel) == p.releases)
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

    static void drainIfOutermost() noexcept
    {
        if (releaseQueue.depth == 0 &&
            (releaseQueue.doomed || releaseQueue.documentCount || releaseQueue.moreDocuments))
            drain();
    }

    // The children of `top`, a record being destroyed in a drain, given up as dropChild would
    // give them up one by one. An element among them that nobody else holds is not queued: its
    // children are given up in turn, walking down the tree and back up along the links, and it
    // is deleted once it has none left, so a tree that dies whole costs no queue traffic and no
    // destructor walks any children. Only elements are walked into: no element destructor looks
    // at its children, while other kinds (a document type's maps) may. No recursion, no memory.
    static void tearDownChildren(VelDomNodePrivate *top, VelDomDocumentRoot *survivorDocument) noexcept
    {
        VelDomNodePrivate *node = top->firstChild;
        bool returning = false; // node's children are gone and its count is zero already
        while (node) {
            if (!returning) {
                // A large tree no longer lies in the cache: start the loads of what comes next
                // (the next sibling, the value's header) while this one is dealt with.
                prefetchNext(node);
                // A count of one is this parent's reference alone: nobody else can take one
                // (that needs a holder), so the record dies without an atomic change.
                if (node->m_refCount.load(std::memory_order_acquire) != 1) {
                    // Held elsewhere: it survives as a free node. Unlinked while this parent's
                    // reference still keeps it: once that goes, another thread's holder may
                    // free it at any moment.
                    VelDomNodePrivate *const next = node->nextSibling;
                    VelDomNodePrivate *const parent = node->owner;
                    node->previousSibling = nullptr;
                    node->nextSibling = nullptr;
                    node->linkToDocument(survivorDocument);
                    if (!node->deref()) {
                        // The other holder let go meanwhile: it dies as a free node.
                        enqueue(node);
                        drainIfOutermost();
                    }
                    node = step(top, parent, next, &returning);
                    continue;
                }
                // (Tested leaf first: most records of a tree are leaves. A pending child is an
                // attribute's alone, and no attribute is in a child list.)
                if (node->firstChild && node->nodeType() != VelDomNode::ELEMENT_NODE) {
                    // Its own destructor gives up its children: it waits in the queue.
                    VelDomNodePrivate *const next = node->nextSibling;
                    VelDomNodePrivate *const parent = node->owner;
                    node->previousSibling = nullptr;
                    node->nextSibling = nullptr;
                    ancestryChanged(node);
                    node->owner = static_cast<VelDomNodePrivate *>(survivorDocument);
                    node->m_ownerIsParent = false;
                    enqueue(node);
                    node = step(top, parent, next, &returning);
                    continue;
                }
                if (node->firstChild) {
                    node = node->firstChild; // an element nobody holds: its children first
                    continue;
                }
            }
            // Count zero and no children left: nothing its destruction does reaches its parent,
            // and no destructor reads its own sibling links. A leaf's child links are null
            // already; an element's still name its dead children.
            VelDomNodePrivate *const next = node->nextSibling;
            VelDomNodePrivate *const parent = node->owner;
            if (returning) {
                node->firstChild = nullptr;
                node->lastChild = nullptr;
            }
            delete node;
            node = step(top, parent, next, &returning);
        }
    }

    static void prefetchNext(const VelDomNodePrivate *node) noexcept
    {
        __builtin_prefetch(node->nextSibling.get());
        __builtin_prefetch(VelPrivate::StringAccess::data(const_cast<VelString &>(node->value.s)));
    }

    // After a child of `parent` is dealt with: its next sibling, or back up to `parent` (whose
    // children are then gone), or done once `top`'s children are.
    static VelDomNodePrivate *step(VelDomNodePrivate *top, VelDomNodePrivate *parent, VelDomNodePrivate *next,
                                   bool *returning) noexcept
    {
        if (next) {
            *returning = false;
            return next;
        }
        *returning = true;
        return parent == top ? nullptr : parent;
    }

    // A document whose tree goes with its arena: nothing of it is read again.
    static void forgetChildren(VelDomNodePrivate *document) noexcept
    {
        document->firstChild = nullptr;
        document->lastChild = nullptr;
    }

    // Drops one reference on a document after the queued records are gone.
    static void releaseDocumentLater(VelDomDocumentRoot *document) noexcept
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
    static void dropOwnerReferences(VelDomNodePrivate *oldOwner, bool document, bool element) noexcept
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
    static VelDomDocumentRoot *documentHoldingType(VelDomDocumentRoot *document,
                                                   const VelDomNodePrivate *doctype) noexcept
    {
        while (document) {
            const VelDomNodePrivate *type = document->heldDocumentType();
            if (type == doctype)
                return document;
            if (!type || !type->m_holdsOwnerDocument)
                return nullptr;
            document = asDocument(type->owner);
        }
        return nullptr;
    }
};

using Tree = VelDomTreeInternals;

// --- the arena of a parsed tree -----------------------------------------------------------------

void VelDomDocumentRoot::sealArena() noexcept
{
    if (!arena)
        return;
    sealedStamp = modificationStamp;
    VelDomSlab::seal(arena);
}

bool VelDomDocumentRoot::releaseArena() noexcept
{
    VelDomSlab::Arena *const kept = arena;
    if (!kept)
        return false;
    arena = nullptr;
    // The stamp shows every link changed since the seal; the counter every reference held
    // from outside (once this thread's deferred gives are on it); the arena's mark every other
    // change.
    VelPrivate::flushShares();
    if (modificationStamp != sealedStamp || !VelDomSlab::intact(kept)) {
        VelDomSlab::letGo(kept);
        return false;
    }
    Tree::forgetChildren(this);
    // Records of the tree may be remembered by some thread's owner-document lookup: their
    // addresses are about to be reused.
    ancestryEpoch.fetch_add(1, std::memory_order_relaxed);
    VelDomSlab::freeWhole(kept);
    return true;
}

static_assert(sizeof(VelDomNodePrivate) <= 96, "the node record stays packed");
static_assert(alignof(VelDomNodePrivate) <= 8, "records are placed at 8-byte boundaries in slabs");

// --- reference counting ---------------------------------------------------------------------

void VelDomNodePrivate::release(VelDomNodePrivate *record) noexcept
{
    if (!record)
        return;
    if (record->m_isDocumentRecord && releaseQueue.depth > 0) {
        // Documents die after every queued record (which may still name them).
        Tree::releaseDocumentLater(asDocument(record));
        return;
    }
    if (record->deref())
        return;
    Tree::enqueue(record);
    Tree::drainIfOutermost();
}

void VelDomNodePrivate::destroyIfUnreferenced(VelDomNodePrivate *record) noexcept
{
    if (!record || record->m_refCount.load(std::memory_order_acquire) != 0)
        return;
    Tree::enqueue(record);
    Tree::drainIfOutermost();
}

VelDomNodePrivate::ReleaseScope::ReleaseScope() noexcept
{
    ++releaseQueue.depth;
}

VelDomNodePrivate::ReleaseScope::~ReleaseScope()
{
    --releaseQueue.depth;
    Tree::drainIfOutermost();
}

// --- owner links ----------------------------------------------------------------------------

void VelDomNodePrivate::linkToParent(VelDomNodePrivate *parent) noexcept
{
    setParentLink(parent, false);
}

void VelDomNodePrivate::linkToDocument(VelDomDocumentRoot *document) noexcept
{
    setDocumentLink(document, false);
}

void VelDomNodePrivate::setParentLink(VelDomNodePrivate *parent, bool sameDocument) noexcept
{
    if (!parent) {
        setDocumentLink(nullptr, false);
        return;
    }
    if (!sameDocument)
        Tree::ancestryChanged(this);
    parent->m_hasBeenParent = true;
    VelDomNodePrivate *old = owner;
    const bool dropDocument = m_holdsOwnerDocument;
    const bool dropElement = m_holdsOwnerElement;
    m_holdsOwnerDocument = false;
    m_holdsOwnerElement = false;
    owner = parent;
    m_ownerIsParent = true;
    Tree::dropOwnerReferences(old, dropDocument, dropElement);
}

void VelDomNodePrivate::setDocumentLink(VelDomDocumentRoot *document, bool sameDocument) noexcept
{
    // A document has no owner document; a dying one takes no new reference; a record held by an
    // attribute map must hold nothing (the map's element may belong to that document).
    VelDomDocumentRoot *const requested = document;
    if (m_isDocumentRecord || m_mapEntries || (document && document->m_dying))
        document = nullptr;
    VelDomNodePrivate *old = owner;
    const bool dropDocument = m_holdsOwnerDocument;
    const bool dropElement = m_holdsOwnerElement;
    // A document type held by `document`, or by a document that `document` keeps alive, must not
    // hold `document` back: that would be a cycle of counted references. It names its holder
    // instead, uncounted; the holder unlinks it when it lets it go (releaseDoctype).
    VelDomDocumentRoot *holder = Tree::documentHoldingType(document, this);
    const bool hold = document && !holder;
    VelDomDocumentRoot *const named = holder ? holder : document;
    // Records whose way up passes through this one reach the document it now names.
    if (!sameDocument || named != requested)
        Tree::ancestryChanged(this);
    if (hold)
        document->ref();
    owner = named;
    m_ownerIsParent = false;
    m_holdsOwnerDocument = hold;
    m_holdsOwnerElement = false;
    Tree::dropOwnerReferences(old, dropDocument, dropElement);
}

// --- link surgery ---------------------------------------------------------------------------

void VelDomNodePrivate::spliceChildren(VelDomNodePrivate *first, VelDomNodePrivate *last,
                                       VelDomNodePrivate *before) noexcept
{
    VelDomNodePrivate *prev = before ? before->previousSibling.get() : lastChild.get();
    first->previousSibling = prev;
    last->nextSibling = before;
    if (prev)
        prev->nextSibling = first;
    else
        firstChild = first;
    if (before)
        before->previousSibling = last;
    else
        lastChild = last;
}

void VelDomNodePrivate::unlinkChild(VelDomNodePrivate *child) noexcept
{
    VelDomNodePrivate *prev = child->previousSibling;
    VelDomNodePrivate *next = child->nextSibling;
    if (next)
        next->previousSibling = prev;
    else
        lastChild = prev;
    if (prev)
        prev->nextSibling = next;
    else
        firstChild = next;
    child->previousSibling = nullptr;
    child->nextSibling = nullptr;
}

void VelDomNodePrivate::detachFromParent(VelDomDocumentRoot *document) noexcept
{
    owner->unlinkChild(this);
    setDocumentLink(document, true);
    deref(); // handed to the caller, even at zero
}

void VelDomNodePrivate::linkLast(VelDomNodePrivate *child) noexcept
{
    child->ref();
    child->setParentLink(this, false);
    spliceChildren(child, child, nullptr);
}

void VelDomNodePrivate::adoptOwnChild(VelDomNodePrivate *child) noexcept
{
    VelDomDocumentRoot *document = ownerDocument();
    if (document)
        ++document->modificationStamp;
    ReleaseScope scope;
    const bool sameDocument = child->m_ownerIsParent ? child->owner == this : child->owner == document;
    child->ref();
    child->setParentLink(this, sameDocument);
    spliceChildren(child, child, nullptr);
}

bool VelDomNodePrivate::adoptFreshChild(VelDomNodePrivate *child, VelDomDocumentRoot *document) noexcept
{
    if (!child)
        return false;
    if (child->m_ownerIsParent || child->firstChild || child == this ||
        child->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE)
        return appendChild(child) != nullptr;
    if (document)
        ++document->modificationStamp;
    if (child->m_holdsOwnerDocument && child->owner == document && document) {
        // The usual case: the reference the fresh record held on the document becomes nobody's;
        // the builder's caller holds the document, so this never destroys it. Its way up still
        // ends at `document`: no remembered lookup changes.
        child->ref();
        child->m_holdsOwnerDocument = false;
        child->owner = this;
        child->m_ownerIsParent = true;
        m_hasBeenParent = true;
        spliceChildren(child, child, nullptr);
        if (document->m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            Tree::enqueue(document);
            Tree::drainIfOutermost();
        }
        return true;
    }
    ReleaseScope scope;
    linkLast(child);
    return true;
}

// --- construction and destruction -----------------------------------------------------------

VelDomNodePrivate::VelDomNodePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent)
{
    if (parent) {
        owner = parent;
        m_ownerIsParent = true;
        parent->m_hasBeenParent = true;
    } else if (document && !document->m_dying) {
        document->ref();
        owner = document;
        m_holdsOwnerDocument = true;
    }
}

VelDomNodePrivate::VelDomNodePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &nodeName,
                                     const VelString &nodeValue)
    : name(nodeName), value(nodeValue)
{
    if (parent) {
        owner = parent;
        m_ownerIsParent = true;
        parent->m_hasBeenParent = true;
    } else if (document && !document->m_dying) {
        document->ref();
        owner = document;
        m_holdsOwnerDocument = true;
    }
}

VelDomNodePrivate::VelDomNodePrivate(VelDomNodePrivate *source, bool deep)
    : name(source->name.get()), value(source->value.get()), prefix(source->prefix.get()),
      namespaceURI(source->namespaceURI.get())
{
    namespaceUnaware = source->namespaceUnaware;
    if (!source->m_isDocumentRecord && !releaseQueue.copyingDescendants) {
        if (VelDomDocumentRoot *document = source->ownerDocument(); document && !document->m_dying) {
            document->ref();
            owner = document;
            m_holdsOwnerDocument = true;
        }
    }
    if (deep) {
        if (source->m_valueChildPending)
            m_valueChildPending = true; // the copy of a child nobody has seen
        else
            cloneChildrenFrom(source);
    }
}

void VelDomNodePrivate::dying() noexcept
{
    Tree::ancestryChanged(this); // the address may be reused
    if (firstChild || m_holdsOwnerDocument || m_holdsOwnerElement)
        giveUpHeld();
}

void VelDomNodePrivate::giveUpHeld() noexcept
{
    ReleaseQueue &q = releaseQueue;
    ++q.depth;
    if (firstChild) {
        // Survivors are detached into the document that owned this record; the children of a
        // document (or of a record of a dying one) are left without a document. A record that
        // is not a document's child names its document directly (its way up is one step).
        VelDomDocumentRoot *survivorDocument = m_isDocumentRecord ? nullptr
                                               : m_ownerIsParent  ? ownerDocument()
                                                                  : asDocument(owner.get());
        if (survivorDocument && survivorDocument->m_dying)
            survivorDocument = nullptr;
        if (q.draining) {
            Tree::tearDownChildren(this, survivorDocument);
        } else {
            for (VelDomNodePrivate *c = firstChild; c;) {
                VelDomNodePrivate *next = c->nextSibling;
                dropChild(c, survivorDocument, true);
                c = next;
            }
        }
        firstChild = nullptr;
        lastChild = nullptr;
    }
    Tree::dropOwnerReferences(owner, m_holdsOwnerDocument, m_holdsOwnerElement);
    m_holdsOwnerDocument = m_holdsOwnerElement = false;
    --q.depth;
    Tree::drainIfOutermost();
}

void VelDomNodePrivate::dropChild(VelDomNodePrivate *child, VelDomDocumentRoot *survivorDocument,
                                  bool parentDying) noexcept
{
    child->previousSibling = nullptr;
    child->nextSibling = nullptr;
    // Held elsewhere too: linked to the survivor while this reference still keeps it (once it
    // goes, another thread's holder may free it at any moment).
    if (child->m_refCount.load(std::memory_order_acquire) != 1) {
        child->linkToDocument(survivorDocument);
        if (child->deref())
            return;
    } else if (child->deref()) {
        return;
    }
    {
        if (parentDying && releaseQueue.draining && !child->firstChild && !child->m_valueChildPending) {
            // A leaf of a record being destroyed (so in a drain, where no operation is under
            // way): its destruction reaches no other record of the tree (what it releases is
            // queued while the depth is held up), so it dies at once.
            delete child;
            return;
        }
        // Doomed: it must not name this record (about to be freed) while it waits in the queue.
        // The document stays alive until the queue is empty (documents die last).
        Tree::ancestryChanged(child);
        child->owner = child->m_isDocumentRecord ? nullptr : static_cast<VelDomNodePrivate *>(survivorDocument);
        child->m_ownerIsParent = false;
        Tree::enqueue(child);
    }
}

// --- lookups --------------------------------------------------------------------------------

VelDomDocumentRoot *VelDomNodePrivate::ownerDocument() const
{
    ReleaseQueue &q = releaseQueue;
    VelDomDocumentRoot *document;
    if (q.draining) {
        // Records being destroyed are not remembered (their addresses are about to be reused).
        Tree::rawOwnerDocument(this, nullptr, nullptr, &document);
        return document;
    }
    const std::uint64_t epoch = ancestryEpoch.load(std::memory_order_relaxed);
    const VelDomNodePrivate *remembered = q.cachedEpoch == epoch ? q.cachedRecord : nullptr;
    Tree::rawOwnerDocument(this, remembered, q.cachedDocument, &document);
    const_cast<VelDomNodePrivate *>(this)->m_inOwnerCache = true;
    q.cachedRecord = this;
    q.cachedDocument = document;
    q.cachedEpoch = epoch;
    return document;
}

VelDomNodePrivate::SplitName VelDomNodePrivate::splitQualifiedName(const VelString &qualifiedName, bool hasNamespaceURI)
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

// --- checks ---------------------------------------------------------------------------------

namespace {

// Whether a record of kind `parent` takes a child of kind `child` in its child list. An attribute
// or a document is nobody's child; attributes, character data, comments and processing
// instructions take no children (an attribute's value is its own text, which a save writes:
// children appended to it would be lost); a document takes no text.
bool kindAllowed(VelDomNode::NodeType parent, VelDomNode::NodeType child)
{
    using N = VelDomNode;
    if (child == N::ATTRIBUTE_NODE || child == N::DOCUMENT_NODE)
        return false;
    switch (parent) {
    case N::DOCUMENT_NODE:
        return child != N::TEXT_NODE && child != N::CDATA_SECTION_NODE;
    case N::ATTRIBUTE_NODE:
    case N::TEXT_NODE:
    case N::CDATA_SECTION_NODE:
    case N::COMMENT_NODE:
    case N::PROCESSING_INSTRUCTION_NODE:
        return false;
    default:
        return true;
    }
}

} // namespace

bool VelDomNodePrivate::allowsChild(const VelDomNodePrivate *child, const VelDomNodePrivate *replaced) const
{
    const VelDomNode::NodeType parentType = nodeType();
    const bool fragment = child->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE;
    int elements = 0;
    int doctypes = 0;
    for (const VelDomNodePrivate *c = fragment ? child->firstChild.get() : child; c;
         c = fragment ? c->nextSibling.get() : nullptr) {
        const VelDomNode::NodeType t = c->nodeType();
        if (!kindAllowed(parentType, t))
            return false;
        elements += t == VelDomNode::ELEMENT_NODE;
        doctypes += t == VelDomNode::DOCUMENT_TYPE_NODE;
    }
    if (parentType != VelDomNode::DOCUMENT_NODE || (elements == 0 && doctypes == 0))
        return true;
    // One document element and one document type: those already in the list count, but for the
    // one being replaced and the one being moved.
    for (const VelDomNodePrivate *c = firstChild; c; c = c->nextSibling) {
        if (c == replaced || c == child)
            continue;
        const VelDomNode::NodeType t = c->nodeType();
        elements += t == VelDomNode::ELEMENT_NODE;
        doctypes += t == VelDomNode::DOCUMENT_TYPE_NODE;
    }
    return elements <= 1 && doctypes <= 1;
}

bool VelDomNodePrivate::acceptsChild(VelDomNodePrivate *newChild, const VelDomNodePrivate *replaced,
                                     VelDomDocumentRoot **document) const
{
    // A document is never a child: it holds its document type (possibly shared with the record
    // it would go under) and its free nodes hold it, so as a child it could close a cycle of
    // counted references that nothing releases.
    if (!newChild || newChild == this || newChild->m_isDocumentRecord)
        return false;
    if (!allowsChild(newChild, replaced))
        return false;
    if (!newChild->m_hasBeenParent || !newChild->firstChild) {
        // Nothing names it as parent, or only records that take no children (its attributes):
        // it cannot be an ancestor of a record that takes children, so no walk up the tree.
        *document = ownerDocument();
        return true;
    }
    // One walk up the parent chain finds both the document to stamp and whether newChild is
    // one of this record's ancestors (which would make a cycle).
    VelDomDocumentRoot *found = nullptr;
    bool haveDocument = false;
    for (const VelDomNodePrivate *r = this;;) {
        if (r == newChild)
            return false;
        if (!haveDocument && r->m_isDocumentRecord) {
            found = asDocument(const_cast<VelDomNodePrivate *>(r));
            haveDocument = true;
        }
        if (!r->m_ownerIsParent) {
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

VelDomNodePrivate *VelDomNodePrivate::insertChecked(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild,
                                                    bool after, VelDomDocumentRoot *document)
{
    ReleaseScope scope;
    if (document)
        ++document->modificationStamp;

    if (newChild->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE) {
        VelDomNodePrivate *first = newChild->firstChild;
        if (!first)
            return newChild;
        VelDomNodePrivate *last = newChild->lastChild;
        for (VelDomNodePrivate *c = first; c; c = c->nextSibling)
            c->setParentLink(this, false);
        newChild->firstChild = nullptr;
        newChild->lastChild = nullptr;
        spliceChildren(first, last,
                       after ? (refChild ? refChild->nextSibling.get() : nullptr)
                             : (refChild ? refChild : firstChild.get()));
        return newChild;
    }

    newChild->ref();
    if (newChild->m_ownerIsParent && newChild->owner)
        newChild->owner->removeChild(newChild);
    // Where it goes is read after it left its old place, which may have been in this list.
    VelDomNodePrivate *before =
        after ? (refChild ? refChild->nextSibling.get() : nullptr) : (refChild ? refChild : firstChild.get());
    newChild->setParentLink(this, !newChild->m_ownerIsParent && newChild->owner == document);
    spliceChildren(newChild, newChild, before);
    return newChild;
}

VelDomNodePrivate *VelDomNodePrivate::insertBefore(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild)
{
    ensureChildren();
    if (!newChild || newChild == refChild)
        return nullptr;
    if (refChild && !(refChild->m_ownerIsParent && refChild->owner == this && refChild->inChildList()))
        return nullptr;
    VelDomDocumentRoot *document;
    if (!acceptsChild(newChild, nullptr, &document))
        return nullptr;
    return insertChecked(newChild, refChild, false, document);
}

VelDomNodePrivate *VelDomNodePrivate::insertAfter(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild)
{
    ensureChildren();
    if (!newChild || newChild == refChild)
        return nullptr;
    if (refChild && !(refChild->m_ownerIsParent && refChild->owner == this && refChild->inChildList()))
        return nullptr;
    VelDomDocumentRoot *document;
    if (!acceptsChild(newChild, nullptr, &document))
        return nullptr;
    return insertChecked(newChild, refChild, true, document);
}

VelDomNodePrivate *VelDomNodePrivate::replaceChild(VelDomNodePrivate *newChild, VelDomNodePrivate *oldChild)
{
    ensureChildren();
    if (!newChild || !oldChild)
        return nullptr;
    if (!(oldChild->m_ownerIsParent && oldChild->owner == this) || newChild == oldChild)
        return nullptr;
    // A record that names this one as parent without being in the child list (an attribute, a
    // document's own document type) has no place to take over: refused.
    if (!oldChild->inChildList())
        return nullptr;
    VelDomDocumentRoot *document;
    if (!acceptsChild(newChild, oldChild, &document))
        return nullptr;
    ReleaseScope scope;
    if (newChild->nodeType() == VelDomNode::DOCUMENT_FRAGMENT_NODE && !newChild->firstChild) {
        // An empty fragment replaces nothing.
        if (document)
            ++document->modificationStamp;
        return newChild;
    }
    insertChecked(newChild, oldChild, false, document);
    oldChild->detachFromParent(document);
    return oldChild;
}

VelDomNodePrivate *VelDomNodePrivate::removeChild(VelDomNodePrivate *oldChild)
{
    ensureChildren();
    if (!oldChild || !(oldChild->m_ownerIsParent && oldChild->owner == this))
        return nullptr;
    VelDomDocumentRoot *document = ownerDocument();
    if (document)
        ++document->modificationStamp;
    if (!oldChild->inChildList())
        return nullptr; // names this record as parent without being in the list
    ReleaseScope scope;
    oldChild->detachFromParent(document);
    return oldChild;
}

VelDomNodePrivate *VelDomNodePrivate::appendChild(VelDomNodePrivate *newChild)
{
    return insertAfter(newChild, nullptr);
}

VelDomNodePrivate *VelDomNodePrivate::cloneNode(bool deep)
{
    return handOver(new VelDomNodePrivate(this, deep));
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
    VelDomNodePrivate *src = source->firstChild;
    while (src) {
        VelDomNodePrivate *copy = src->cloneNode(false);
        if (copy) {
            dstParent->linkLast(copy);
            ++links;
            // This record is still under construction: its own kind takes care of its children.
            if (dstParent != this)
                dstParent->copiedChildLinked(copy);
            if (src->firstChild) {
                dstParent = copy;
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
        }
    }
    q.copyingDescendants = wasCopying;
    // Each link is an insertion into a free record of the owner document.
    if (links && !m_ownerIsParent && owner)
        asDocument(owner)->modificationStamp += links;
}

void VelDomNodePrivate::makeValueChild()
{
    VelDomSlab::markChanged(this); // a child made outside the arena
    m_valueChildPending = false;
    if (VelDomNodePrivate *child = makePendingChild()) { // its initial reference is ours
        firstChild = child;
        lastChild = child;
    }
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
                run->value.edit().append(c->value);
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
    m_valueChildPending = false; // the child would go with the others
    ReleaseScope scope;
    VelDomDocumentRoot *document = ownerDocument();
    VelDomDocumentRoot *survivorDocument = document && !document->m_dying ? document : nullptr;
    for (VelDomNodePrivate *c = firstChild; c;) {
        VelDomNodePrivate *next = c->nextSibling;
        dropChild(c, survivorDocument);
        c = next;
    }
    firstChild = nullptr;
    lastChild = nullptr;
    if (document)
        ++document->modificationStamp;
}

// --- attribute maps -------------------------------------------------------------------------

namespace {

constexpr std::uint16_t MapEntriesUnknown = 0xFFFF; // too many to count: never "unstored" again

} // namespace

// A record held by an attribute map holds nothing and names either the element of a map that
// holds it, or a parent whose child list holds it, or nothing: whatever it names outlives it
// or unlinks it when it dies. Only a record held by no map may hold what it names.
void VelDomNodePrivate::storedInMap(VelDomNodePrivate *holder, VelDomNodePrivate *node) noexcept
{
    if (!node)
        return;
    const bool first = node->m_mapEntries == 0;
    if (node->m_mapEntries != MapEntriesUnknown)
        ++node->m_mapEntries;
    if (node->isPropertyOf(holder)) {
        // Back in the map of its element: the element must not be kept by it (a cycle).
        if (node->m_holdsOwnerElement) {
            node->m_holdsOwnerElement = false;
            release(holder);
        }
        return;
    }
    if (!first || node->inChildList())
        return;
    // A free or removed record entering its first map: an attribute now belongs to the map's
    // element; any other kind, or a map that outlived its element, leaves it unlinked.
    if (holder && node->nodeType() == VelDomNode::ATTRIBUTE_NODE)
        node->linkToParent(holder);
    else
        node->linkToDocument(nullptr);
}

bool VelDomNodePrivate::storableInMap(const VelDomNodePrivate *holder, const VelDomNodePrivate *node) noexcept
{
    if (!node || node->nodeType() != VelDomNode::ATTRIBUTE_NODE)
        return false; // an attribute map holds attributes
    if (!holder)
        return true;
    if (!node->m_hasBeenParent)
        return true; // nobody's ancestor
    if (holder->m_ownerIsParent && holder->owner == node)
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
    for (const VelDomNodePrivate *r = holder; r->m_ownerIsParent && r->owner; r = r->owner) {
        if (r->owner == node)
            return false;
    }
    return true;
}

void VelDomNodePrivate::unstoredFromMap(VelDomNodePrivate *holder, VelDomNodePrivate *node) noexcept
{
    if (!node)
        return;
    if (node->m_mapEntries != MapEntriesUnknown && node->m_mapEntries > 0)
        --node->m_mapEntries;
    if (!node->isPropertyOf(holder) || node->m_holdsOwnerElement)
        return;
    if (node->m_mapEntries == 0) {
        // Removed: it keeps reporting its element, which it now keeps alive.
        node->owner->ref();
        node->m_holdsOwnerElement = true;
    } else {
        // Still held by another element's map, which it does not name: it may not keep this
        // element alive (that element may hold the other one), so it lets go of the link.
        node->linkToDocument(nullptr);
    }
}
