// VelDomNodePrivate: the record every node kind extends, with the tree operations.
#pragma once

#include <veldom/veldomnode.h>

#include <atomic>
#include <cstdint>

class VelDomNodePrivate {
public:
    // A record starts with one reference, which its creator gives up (ref.deref()) when it
    // hands the record over with count zero.
    VelDomNodePrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent = nullptr);
    // The same, with the name and value the kind gives the record.
    VelDomNodePrivate(VelDomDocumentPrivate *document, VelDomNodePrivate *parent, const VelString &name,
                      const VelString &value);
    VelDomNodePrivate(VelDomNodePrivate *source, bool deep);   // copy construction for cloneNode
    virtual ~VelDomNodePrivate();

    VelDomNodePrivate(const VelDomNodePrivate &) = delete;
    VelDomNodePrivate &operator=(const VelDomNodePrivate &) = delete;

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
    VelDomDocumentPrivate *ownerDocument() const;
    VelDomNodePrivate *parent() const { return ownerIsParent ? owner : nullptr; }
    void setSourcePosition(int line, int column) { lineNumber = line; columnNumber = column; }

    // Reference counting. deref() returns false when the count reached zero (the caller then
    // destroys the record or takes it over).
    void ref() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
    bool deref() noexcept { return refCount.fetch_sub(1, std::memory_order_acq_rel) != 1; }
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

    // Owner links. Every change of `owner` / `ownerIsParent` goes through one of these two, so
    // that the counted references follow the link: a free node keeps its document alive
    // (holdsOwnerDocument), a removed attribute keeps its element alive (holdsOwnerElement).
    // Do not assign the two fields directly (a lost reference keeps a document alive forever).
    //
    // linkToParent: `parent` becomes the owner with ownerIsParent set (a child, an attribute
    // stored by its element, a clone stored by cloneFor, a document's own document type); the
    // references held so far are dropped.
    void linkToParent(VelDomNodePrivate *parent) noexcept;
    // linkToDocument: the record becomes free, owned by `document` (null allowed), which it
    // keeps alive from then on; a document being destroyed is not linked (owner null).
    void linkToDocument(VelDomDocumentPrivate *document) noexcept;

    // For the tree builder: appends a record fresh from one of `document`'s factories (free,
    // no children, nothing naming it as parent) as last child, where `document` is this
    // record's owner document. Same result as appendChild, without walking up the tree.
    void appendFreshChild(VelDomNodePrivate *child, VelDomDocumentPrivate *document) noexcept;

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

    // Makes the pending text child of an attribute (valueChildPending), before anything reads
    // or changes the child list.
    void ensureChildren()
    {
        if (valueChildPending)
            makeValueChild();
    }
    bool hasChildren() const { return firstChild || valueChildPending; }

    bool isTextLike() const
    {
        const auto t = nodeType();
        return t == VelDomNode::TEXT_NODE || t == VelDomNode::CDATA_SECTION_NODE;
    }

    // Fields (packed: the counts and flags first, then links and strings).
    std::atomic<int> refCount{1};
    int lineNumber = -1;
    int columnNumber = -1;
    bool namespaceUnaware : 1 = true;
    bool ownerIsParent : 1 = false;
    // Set while the record is a free node holding a counted reference on its owner document,
    // so that the document outlives the free nodes made for it.
    bool holdsOwnerDocument : 1 = false;
    // Set on an attribute that keeps a counted reference on the element it was removed from.
    bool holdsOwnerElement : 1 = false;
    // Set on a document while it is being destroyed: no link may reach it any more.
    bool dying : 1 = false;
    // Set on document records (the owner-document walk tests it instead of a virtual call).
    bool isDocumentRecord : 1 = false;
    // Set once any record named this one as its parent (a child, an attribute, a document
    // type). A record without it cannot be an ancestor of anything: inserting it needs no cycle
    // check, and moving it changes no other record's way up to its document.
    bool hasBeenParent : 1 = false;
    // Set once the record's owner document was remembered by a thread's lookup cache.
    bool inOwnerCache : 1 = false;
    // Set on an attribute whose one child, a text record holding `value`, is not made yet: it
    // has no children until something asks for them (ensureChildren), and then gets that one.
    bool valueChildPending : 1 = false;
    // Number of entries of non-forwarding maps (attribute maps) that hold the record, kept by
    // VelDomAttrPrivate::attributeStored/attributeUnstored; stays at the maximum once reached.
    // A record held by such a map holds nothing itself, so no reference cycle can form through
    // a map (document -> element -> map -> node -> document).
    std::uint16_t mapEntries = 0;

    VelDomNodePrivate *previousSibling = nullptr;
    VelDomNodePrivate *nextSibling = nullptr;
    VelDomNodePrivate *owner = nullptr;
    VelDomNodePrivate *firstChild = nullptr;
    VelDomNodePrivate *lastChild = nullptr;

    VelString name;
    VelString value;
    VelString prefix;
    VelString namespaceURI;

private:
    friend class VelDomDocumentPrivate;
    // Shared by insertBefore/insertAfter/replaceChild: refuses a null child, this record and its
    // ancestors; on success *document is this record's owner document.
    bool acceptsChild(VelDomNodePrivate *newChild, VelDomDocumentPrivate **document) const;
    // Gives up this record's reference on a child that is leaving (clear, destruction).
    static void dropChild(VelDomNodePrivate *child, VelDomDocumentPrivate *survivorDocument) noexcept;
    void linkLast(VelDomNodePrivate *child) noexcept;
    void makeValueChild();
    void cloneChildrenFrom(VelDomNodePrivate *source);
};
