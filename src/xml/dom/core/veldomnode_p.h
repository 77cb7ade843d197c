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
    // Releases one reference and destroys the record when none is left.
    static void release(VelDomNodePrivate *record) noexcept;

    struct SplitName {
        VelString prefix;
        VelString localName;
    };
    static SplitName splitQualifiedName(const VelString &qualifiedName, bool hasNamespaceURI);

    bool isTextLike() const
    {
        const auto t = nodeType();
        return t == VelDomNode::TEXT_NODE || t == VelDomNode::CDATA_SECTION_NODE;
    }

    // Fields (packed: the counts and flags first, then links and strings).
    std::atomic<int> refCount{1};
    int lineNumber = -1;
    int columnNumber = -1;
    bool namespaceUnaware : 1;
    bool ownerIsParent : 1;
    // Set while the record is a free node holding a counted reference on its owner document,
    // so that the document outlives the free nodes made for it.
    bool holdsOwnerDocument : 1;
    // Set on an attribute that keeps a counted reference on the element it was removed from.
    bool holdsOwnerElement : 1;
    // Set on a document while it is being destroyed: no link may reach it any more.
    bool dying : 1;

    VelDomNodePrivate *previousSibling = nullptr;
    VelDomNodePrivate *nextSibling = nullptr;
    VelDomNodePrivate *owner = nullptr;
    VelDomNodePrivate *firstChild = nullptr;
    VelDomNodePrivate *lastChild = nullptr;

    VelString name;
    VelString value;
    VelString prefix;
    VelString namespaceURI;
};
