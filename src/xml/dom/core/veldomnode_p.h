// VelDomNodePrivate: the record every node kind extends, with the tree operations.
#pragma once

#include "veldomslab_p.h"

#include <veldom/veldomnode.h>

#include <atomic>
#include <cstdint>

class VelDomNodePrivate;
class VelDomDocumentRoot;

// A link between records: reads like the pointer it holds; only the node record's own code
// (the tree primitives) can assign it, so no kind, collection or document sets a link.
template <typename T> class VelDomLink {
public:
    VelDomLink() noexcept = default;
    VelDomLink(const VelDomLink &) = delete;
    operator T *() const noexcept { return p; }
    T *operator->() const noexcept { return p; }
    T *get() const noexcept { return p; }

private:
    friend class VelDomNodePrivate;
    friend struct VelDomTreeInternals;
    VelDomLink &operator=(T *v) noexcept
    {
        p = v;
        return *this;
    }
    VelDomLink &operator=(const VelDomLink &other) noexcept
    {
        p = other.p;
        return *this;
    }
    T *p = nullptr;
};

// A string field of a record: reads like the string it holds; every change goes through here,
// so that a record in a parse's arena marks it changed (the arena counts the references its
// records hold to the heap strings the parse made: see VelDomSlab::Arena).
class VelDomField {
public:
    VelDomField() noexcept = default;
    VelDomField(const VelString &v) noexcept : s(v) {}
    VelDomField(VelString &&v) noexcept : s(std::move(v)) {}
    VelDomField(const VelDomField &) = delete;

    operator const VelString &() const noexcept { return s; }
    const VelString &get() const noexcept { return s; }

    VelDomField &operator=(const VelDomField &v) noexcept { return *this = v.s; }
    VelDomField &operator=(const VelString &v) noexcept
    {
        VelDomSlab::markChanged(this);
        s = v;
        return *this;
    }
    VelDomField &operator=(VelString &&v) noexcept
    {
        VelDomSlab::markChanged(this);
        s = std::move(v);
        return *this;
    }
    // The string to change in place.
    VelString &edit() noexcept
    {
        VelDomSlab::markChanged(this);
        return s;
    }

    bool isNull() const noexcept { return s.isNull(); }
    bool isEmpty() const noexcept { return s.isEmpty(); }
    std::int64_t size() const noexcept { return s.size(); }
    std::int64_t length() const noexcept { return s.size(); }
    char16_t at(std::int64_t i) const noexcept { return s.at(i); }
    const char16_t *utf16() const noexcept { return s.utf16(); }
    const char16_t *constData() const noexcept { return s.constData(); }
    const char16_t *begin() const noexcept { return s.begin(); }
    const char16_t *end() const noexcept { return s.end(); }
    std::u16string_view view() const noexcept { return s.view(); }
    std::int64_t indexOf(const VelString &t, std::int64_t from = 0) const noexcept { return s.indexOf(t, from); }
    std::int64_t indexOf(char16_t c, std::int64_t from = 0) const noexcept { return s.indexOf(c, from); }
    bool contains(char16_t c) const noexcept { return s.contains(c); }
    bool contains(const VelString &t) const noexcept { return s.contains(t); }
    bool startsWith(const VelString &t) const noexcept { return s.startsWith(t); }
    int compare(const VelString &t) const noexcept { return s.compare(t); }
    VelString left(std::int64_t n) const { return s.left(n); }
    VelString mid(std::int64_t pos, std::int64_t n = -1) const { return s.mid(pos, n); }
    bool isSharedWith(const VelString &t) const noexcept { return s.isSharedWith(t); }
    std::string toStdString() const { return s.toStdString(); }

    friend bool operator==(const VelDomField &a, const VelString &b) noexcept { return a.s == b; }
    friend bool operator==(const VelDomField &a, const VelDomField &b) noexcept { return a.s == b.s; }
    friend bool operator==(const VelDomField &a, const char *b) noexcept { return a.s == b; }

private:
    friend class VelDomNodePrivate;
    friend struct VelDomTreeInternals;
    VelString s;
};

class VelDomNodePrivate {
    // State private to the tree primitives, laid out with the public fields so that the record
    // stays packed: the count and the flags first, then links and strings.
    std::atomic<int> m_refCount{1};

public:
    int lineNumber = -1;
    int columnNumber = -1;

private:
    bool m_ownerIsParent : 1 = false;
    // Set while the record is a free node holding a counted reference on its owner document,
    // so that the document outlives the free nodes made for it.
    bool m_holdsOwnerDocument : 1 = false;
    // Set on an attribute that keeps a counted reference on the element it was removed from.
    bool m_holdsOwnerElement : 1 = false;
    // Set on a document while it is being destroyed: no link may reach it any more.
    bool m_dying : 1 = false;
    // Set once any record named this one as its parent (a child, an attribute, a document
    // type). A record without it cannot be an ancestor of anything: inserting it needs no cycle
    // check, and moving it changes no other record's way up to its document.
    bool m_hasBeenParent : 1 = false;
    // Set once the record's owner document was remembered by a thread's lookup cache.
    bool m_inOwnerCache : 1 = false;
    bool m_valueChildPending : 1 = false;

public:
    bool namespaceUnaware : 1 = true;

private:
    // Set on document records (the owner-document walk tests it instead of a virtual call). Not
    // a bit beside the others: release() reads it on whatever thread drops a handle, while the
    // death of an owner on another thread may be rewriting those bits.
    bool m_isDocumentRecord = false;
    // Number of entries of non-forwarding maps (attribute maps) that hold the record
    // (storedInMap/unstoredFromMap); stays at the maximum once reached. A record held by such a
    // map holds nothing itself, so no reference cycle can form through a map (document ->
    // element -> map -> node -> document).
    std::uint16_t m_mapEntries = 0;

public:
    // A record starts with one reference, which its creator gives up (handOver) when it hands
    // the record over with count zero.
    VelDomNodePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent = nullptr);
    // The same, with the name and value the kind gives the record.
    VelDomNodePrivate(VelDomDocumentRoot *document, VelDomNodePrivate *parent, const VelString &name,
                      const VelString &value);
    VelDomNodePrivate(VelDomNodePrivate *source, bool deep); // copy construction for cloneNode
    // For the records the tree builder makes: a child of `parent` (never null) with its name, and
    // the value, prefix and namespace URI a kind gives it, each set once. Inline, so that a
    // parsed record is made in one pass over its fields.
    struct ParsedChild {};
    VelDomNodePrivate(ParsedChild, VelDomNodePrivate *parent, const VelString &nodeName) noexcept : name(nodeName)
    {
        adoptParent(parent);
    }
    VelDomNodePrivate(ParsedChild, VelDomNodePrivate *parent, const VelString &nodeName, VelString &&nodeValue) noexcept
        : name(nodeName), value(std::move(nodeValue))
    {
        adoptParent(parent);
    }
    VelDomNodePrivate(ParsedChild, VelDomNodePrivate *parent, VelString &&localName, VelString &&namePrefix,
                      const VelString &nsURI) noexcept
        : namespaceUnaware(false), name(std::move(localName)), prefix(std::move(namePrefix)), namespaceURI(nsURI)
    {
        adoptParent(parent);
    }
    // Inline, so that each kind's destructor runs it without a call: most records die holding
    // nothing (no children: a tree that dies whole is given up from the top, see
    // tearDownChildren; no counted owner) and lying on nobody's remembered way up.
    virtual ~VelDomNodePrivate()
    {
        if (firstChild || m_holdsOwnerDocument || m_holdsOwnerElement || m_hasBeenParent || m_inOwnerCache)
            dying();
        // A parsed value lies in a slab and is mostly this record's alone.
        VelDomSlab::dropSoleString(value.s);
    }

    VelDomNodePrivate(const VelDomNodePrivate &) = delete;
    VelDomNodePrivate &operator=(const VelDomNodePrivate &) = delete;

    // Every kind's records: from the slabs of an open VelDomSlab::Scope (a parse), else the heap.
    static void *operator new(std::size_t size) { return VelDomSlab::allocate(size); }
    static void operator delete(void *p, std::size_t size) noexcept { VelDomSlab::deallocate(p, size); }

    // Virtual operations, in slot order.
    virtual void setNodeValue(const VelString &value);
    virtual VelDomNodePrivate *insertBefore(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild);
    virtual VelDomNodePrivate *insertAfter(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild);
    virtual VelDomNodePrivate *replaceChild(VelDomNodePrivate *newChild, VelDomNodePrivate *oldChild);
    virtual VelDomNodePrivate *removeChild(VelDomNodePrivate *oldChild);
    virtual VelDomNodePrivate *appendChild(VelDomNodePrivate *newChild);
    virtual VelDomNodePrivate *cloneNode(bool deep = true);
    virtual void normalize();
    virtual void clear();
    virtual VelDomNode::NodeType nodeType() const { return VelDomNode::BASE_NODE; }
    virtual void save(VelTextStream &stream, int depth, int indent) const;

    // The owner document (a document is its own); null when there is none.
    VelDomDocumentRoot *ownerDocument() const;
    VelDomNodePrivate *parent() const { return m_ownerIsParent ? owner.get() : nullptr; }
    void setSourcePosition(int line, int column)
    {
        lineNumber = line;
        columnNumber = column;
    }

    // Reference counting: a holder (a handle, a list, a map) takes a counted reference with
    // ref() and gives it up with release().
    // In a slab, the count passing from one to two and back moves the arena's share counter: a
    // parsed record has one reference (its parent's), so any other holder shows there.
    void ref() noexcept { VelDomSlab::takeCounted(m_refCount, this); }
    // Releases one reference and destroys the record when none is left. Destruction never
    // recurses: records are queued and the outermost call (or ReleaseScope) deletes them.
    static void release(VelDomNodePrivate *record) noexcept;
    // Destroys a record that nobody holds (count zero), e.g. one handed over by a removal.
    static void destroyIfUnreferenced(VelDomNodePrivate *record) noexcept;

    // While a ReleaseScope lives on a thread, records whose count reaches zero are destroyed only
    // when the outermost scope ends, so an operation never loses a record it still touches.
    class ReleaseScope {
    public:
        ReleaseScope() noexcept;
        ~ReleaseScope();
        ReleaseScope(const ReleaseScope &) = delete;
        ReleaseScope &operator=(const ReleaseScope &) = delete;
    };

    // --- primitives: the only code that changes links, counts and the flags that follow them ---
    //
    // Owner links. Every change of the owner link goes through one of these two, so that the
    // counted references follow the link: a free node keeps its document alive, a removed
    // attribute keeps its element alive.
    //
    // linkToParent: `parent` becomes the owner as parent, without entering its child list (an
    // attribute stored by its element, a document's own document type); the references held so
    // far are dropped.
    void linkToParent(VelDomNodePrivate *parent) noexcept;
    // linkToDocument: the record becomes free, owned by `document` (null allowed), which it
    // keeps alive from then on; a document being destroyed is not linked (owner null).
    void linkToDocument(VelDomDocumentRoot *document) noexcept;

    // Detaches the record from its parent's child list without any check: it becomes a free
    // node of `document` (its document so far) and is handed over with the parent's reference
    // given up, even at zero.
    void detachFromParent(VelDomDocumentRoot *document) noexcept;

    // For the tree builder: appends a record fresh from one of `document`'s factories (free,
    // no children, nothing naming it as parent) as last child, where `document` is this
    // record's owner document. Same result as appendChild, without the checks and without
    // walking up the tree.
    // False when it could not be placed (the record is then left as it was).
    bool adoptFreshChild(VelDomNodePrivate *child, VelDomDocumentRoot *document) noexcept;
    // For the tree builder: appends `child`, a record just constructed with this one as its parent
    // (no children, not in any list, count one: its creator's reference, which the child list
    // takes over), as last child. No count changes, and the document's stamp does not move: the
    // builder moves it once for the whole parse.
    void adoptConstructedChild(VelDomNodePrivate *child) noexcept
    {
        VelDomNodePrivate *prev = lastChild;
        child->previousSibling = prev;
        if (prev)
            prev->nextSibling = child;
        else
            firstChild = child;
        lastChild = child;
    }
    // Appends a record nobody else holds (count zero, free, of no other parent) as last child,
    // without the checks of a public insertion: a kind filling its own children.
    void adoptOwnChild(VelDomNodePrivate *child) noexcept;

    // Hands over the creator's reference: the count drops by one and may reach zero, when the
    // receiver takes the record over. Returns the record.
    template <typename T> static T *handOver(T *record) noexcept
    {
        record->deref();
        return record;
    }

    // Attribute maps (non-forwarding): VelDomNamedNodeMapPrivate calls these for every entry.
    // storedInMap: after `node` was stored in the map of `holder` (its element, or null once the
    // element is gone), as the operation's last step. unstoredFromMap: after `node` left the
    // map, before the map gives up its reference on it. They count the map entries holding a
    // node; an attribute that left the map of the element it names, and is in no other map,
    // keeps that element alive, so ownerElement() never reaches a destroyed element; storing it
    // back drops the reference. A free attribute stored through the map becomes the holder's.
    static void storedInMap(VelDomNodePrivate *holder, VelDomNodePrivate *node) noexcept;
    static void unstoredFromMap(VelDomNodePrivate *holder, VelDomNodePrivate *node) noexcept;
    // False when storing `node` in the map of `holder` would make a reference cycle (the node is
    // the holder or one of its ancestors) or break the kinds' rules (only attributes go in an
    // attribute map).
    static bool storableInMap(const VelDomNodePrivate *holder, const VelDomNodePrivate *node) noexcept;
    // The document is being destroyed: no link may reach it any more.
    void markDying() noexcept { m_dying = true; }

    // --- read-only accessors -------------------------------------------------------------------
    int referenceCount() const noexcept { return m_refCount.load(std::memory_order_acquire); }
    bool ownerIsParent() const noexcept { return m_ownerIsParent; }
    bool isDocumentRecord() const noexcept { return m_isDocumentRecord; }
    bool isDying() const noexcept { return m_dying; }
    // Whether the record names `parent` as parent without being in its child list.
    bool isPropertyOf(const VelDomNodePrivate *parent) const noexcept
    {
        return parent && m_ownerIsParent && owner == parent && !inChildList();
    }
    bool inChildList() const noexcept
    {
        return m_ownerIsParent && owner && (previousSibling || nextSibling || owner->firstChild == this);
    }
    bool valueChildPending() const noexcept { return m_valueChildPending; }

    struct SplitName {
        VelString prefix;
        VelString localName;
    };
    static SplitName splitQualifiedName(const VelString &qualifiedName, bool hasNamespaceURI);
    // Names a namespace-aware record (element or attribute) from its qualified name.
    void setNameNS(const VelString &nsURI, const VelString &qualifiedName)
    {
        SplitName split = splitQualifiedName(qualifiedName, !nsURI.isNull());
        prefix = std::move(split.prefix);
        name = std::move(split.localName);
        namespaceURI = nsURI;
        namespaceUnaware = false;
    }

    // Makes the pending child of a record (an attribute's text, see deferValueChild) before
    // anything reads or changes the child list.
    void ensureChildren()
    {
        if (m_valueChildPending)
            makeValueChild();
    }
    bool hasChildren() const { return firstChild || m_valueChildPending; }

    bool isTextLike() const
    {
        const auto t = nodeType();
        return t == VelDomNode::TEXT_NODE || t == VelDomNode::CDATA_SECTION_NODE;
    }

    // Links: read by everyone, set only by the primitives above.
    VelDomLink<VelDomNodePrivate> previousSibling;
    VelDomLink<VelDomNodePrivate> nextSibling;
    VelDomLink<VelDomNodePrivate> owner;
    VelDomLink<VelDomNodePrivate> firstChild;
    VelDomLink<VelDomNodePrivate> lastChild;

    VelDomField name;
    VelDomField value;
    VelDomField prefix;
    VelDomField namespaceURI;

protected:
    // Marks a document record (set by its constructor): it is its own owner document.
    void becomeDocumentRecord() noexcept { m_isDocumentRecord = true; }
    // The record (an attribute) has one child, a text record holding `value`, not made yet: it
    // has no children until something asks for them (ensureChildren), then makePendingChild
    // makes it.
    void deferValueChild() noexcept { m_valueChildPending = true; }
    void dropPendingChild() noexcept { m_valueChildPending = false; }
    // The pending child, made with count one (its parent's reference); null when the kind has
    // none.
    virtual VelDomNodePrivate *makePendingChild() { return nullptr; }
    // Called on a copy under construction for each child its deep copy linked (a document type
    // enters entities and notations in its maps).
    virtual void copiedChildLinked(VelDomNodePrivate *) {}

private:
    // Whether `child` may go in this record's child list (W3C hierarchy rules: kinds, one
    // document element, one document type, no text at document level). `replaced`, when
    // given, is the child the insertion takes the place of.
    bool allowsChild(const VelDomNodePrivate *child, const VelDomNodePrivate *replaced) const;
    // Shared by insertBefore/insertAfter/replaceChild: refuses a null child, this record and its
    // ancestors, and what the hierarchy rules forbid; on success *document is this record's
    // owner document.
    bool acceptsChild(VelDomNodePrivate *newChild, const VelDomNodePrivate *replaced,
                      VelDomDocumentRoot **document) const;
    // The one insertion, once acceptsChild said yes: `newChild` (a fragment's children, in
    // order) goes before `refChild` (first when null) or, with `after`, after it (last when
    // null). `document` is this record's owner document. Returns what insertBefore and
    // insertAfter return.
    VelDomNodePrivate *insertChecked(VelDomNodePrivate *newChild, VelDomNodePrivate *refChild, bool after,
                                     VelDomDocumentRoot *document);
    // The link surgery: splices the chain first..last (linked by their sibling links, owners
    // already set) into the child list before `before` (null: at the end).
    void spliceChildren(VelDomNodePrivate *first, VelDomNodePrivate *last, VelDomNodePrivate *before) noexcept;
    // Takes `child` out of the child list (sibling links cleared); nothing else changes.
    void unlinkChild(VelDomNodePrivate *child) noexcept;
    // The owner link of linkToParent, without moving the ancestry epoch when `sameDocument`
    // (records whose way up passes through this one still reach the same document).
    void setParentLink(VelDomNodePrivate *parent, bool sameDocument) noexcept;
    void setDocumentLink(VelDomDocumentRoot *document, bool sameDocument) noexcept;
    // False when the count reached zero.
    bool deref() noexcept { return VelDomSlab::giveCounted(m_refCount, this); }
    // Gives up this record's reference on a child that is leaving (clear, destruction).
    // parentDying: called by the destructor, which may destroy a leaf at once.
    static void dropChild(VelDomNodePrivate *child, VelDomDocumentRoot *survivorDocument,
                          bool parentDying = false) noexcept;
    void linkLast(VelDomNodePrivate *child) noexcept;
    // The destructor's part for a record that may lie on a remembered way up, or still holds
    // children or its owner.
    void dying() noexcept;
    // The part for a record that still holds children or its owner.
    [[gnu::noinline]] void giveUpHeld() noexcept;
    void makeValueChild();
    void cloneChildrenFrom(VelDomNodePrivate *source);
    // The owner link of a parsed record, made as `parent`'s child.
    void adoptParent(VelDomNodePrivate *parent) noexcept
    {
        owner = parent;
        m_ownerIsParent = true;
        parent->m_hasBeenParent = true;
    }
    // The release queue and the owner-document lookup (veldomnode.cpp).
    friend struct VelDomTreeInternals;
};

// The implementation record of a document: a new one is installed whenever the document's content
// is replaced wholesale, so a cache keyed on it (a node list) knows the old content is gone.
class VelDomImplementationPrivate {
public:
    std::atomic<int> refCount{1};
    void ref() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
    bool deref() noexcept { return refCount.fetch_sub(1, std::memory_order_acq_rel) != 1; }

    // The process-wide invalid-data policy (a plain integer, read by every factory call).
    static int policy;
};

// The part of a document record that the layers below the document use: the stamp that every
// change of the tree moves, the implementation record, and the document type it holds.
class VelDomDocumentRoot : public VelDomNodePrivate {
public:
    using VelDomNodePrivate::VelDomNodePrivate;

    // The document type this document holds with a counted reference; null when none.
    virtual const VelDomNodePrivate *heldDocumentType() const noexcept = 0;

    VelDomImplementationPrivate *implementation = nullptr;
    std::int64_t modificationStamp = 1;

    // The arena the parse built the tree in (its slabs), kept by a parse that succeeded; null
    // when there is none. sealArena: the parse is over. releaseArena: the document lets go of its
    // tree's arena (it dies, or its content is replaced); where the tree is still exactly as the
    // parse left it and nothing outside holds anything in it, its child links are forgotten and
    // every slab goes back at once, without a record being read (true). Otherwise (false) the
    // tree is there to be walked as always.
    VelDomSlab::Arena *arena = nullptr;
    void sealArena() noexcept;
    bool releaseArena() noexcept;

private:
    std::int64_t sealedStamp = 0;
};
