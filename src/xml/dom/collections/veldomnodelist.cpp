// Live node lists: the record, the handle, and the operations that make lists.
#include "veldomnodelist_p.h"

#include <veldom/veldomdocument.h>
#include <veldom/veldomelement.h>

#include <climits>

namespace {

// Drops one reference and deletes the implementation once deref() reports that none remain. Null
// is accepted, since a list that was never refreshed holds no implementation.
void releaseImplementation(VelDomImplementationPrivate *implementation)
{
    if (implementation && !implementation->deref())
        delete implementation;
}

} // namespace

VelDomNodeListPrivate::VelDomNodeListPrivate(VelDomNodePrivate *r) : root(r)
{
    // The counted reference keeps the root alive as long as the list. A null root is allowed and
    // makes a list that stays empty.
    if (root)
        root->ref();
}

VelDomNodeListPrivate::VelDomNodeListPrivate(VelDomNodePrivate *r, const VelString &name) : root(r), tagName(name)
{
    if (root)
        root->ref();
}

VelDomNodeListPrivate::VelDomNodeListPrivate(VelDomNodePrivate *r, const VelString &nsURI, const VelString &localName)
    : root(r), tagName(localName), namespaceURI(nsURI)
{
    if (root)
        root->ref();
}

// Gives back the reference the constructor took on the root and the one refreshIfStale() took on
// the cached implementation.
VelDomNodeListPrivate::~VelDomNodeListPrivate()
{
    releaseImplementation(cacheImplementation);
    VelDomNodePrivate::release(root);
}

void VelDomNodeListPrivate::release(VelDomNodeListPrivate *list) noexcept
{
    if (list && !list->deref())
        delete list;
}

// Keeps the list live: item() and length() call this first, and it walks the tree again only if
// the document's stamp or implementation differs from the cached pair. Without an implementation
// to compare, each call rebuilds.
void VelDomNodeListPrivate::refreshIfStale() const
{
    if (!root)
        return;
    const VelDomDocumentRoot *document = root->ownerDocument();
    VelDomImplementationPrivate *implementation = document ? document->implementation : nullptr;
    if (implementation && implementation == cacheImplementation && document->modificationStamp == cacheStamp)
        return;
    if (implementation != cacheImplementation) {
        // The cached implementation is held by a counted reference, so its address cannot be
        // reused by another one and make the pointer comparison above match wrongly.
        if (implementation)
            implementation->ref();
        releaseImplementation(cacheImplementation);
        cacheImplementation = implementation;
    }
    if (document)
        cacheStamp = document->modificationStamp;
    rebuild();
}

void VelDomNodeListPrivate::rebuild() const
{
    cachedNodes.clear();
    if (!root)
        return;
    // A null tag name selects the direct children, whatever their node type. Otherwise the whole
    // subtree is searched, for elements only.
    if (tagName.isNull()) {
        root->ensureChildren();
        for (VelDomNodePrivate *c = root->firstChild; c; c = c->nextSibling)
            cachedNodes.push_back(c);
        return;
    }
    // With a null namespace URI, the name alone decides a match.
    const bool withNamespace = !namespaceURI.isNull();
    // Pre-order walk below root, climbing through parent links instead of recursing.
    VelDomNodePrivate *p = root->firstChild;
    // The walk starts below root, so root itself is never listed. For root with children a and c,
    // where a holds b, it visits a, b, c.
    while (p && p != root) {
        if (p->nodeType() == VelDomNode::ELEMENT_NODE && p->name == tagName &&
            (!withNamespace || p->namespaceURI == namespaceURI))
            cachedNodes.push_back(p);
        if (p->firstChild) {
            p = p->firstChild;
        } else if (p->nextSibling) {
            p = p->nextSibling;
        } else {
            // At a leaf without a next sibling, climb to the nearest ancestor that has one.
            // Reaching root leaves p null and ends the walk, so root's own siblings are not
            // entered.
            VelDomNodePrivate *q = p->parent();
            p = nullptr;
            while (q && q != root) {
                if (q->nextSibling) {
                    p = q->nextSibling;
                    break;
                }
                q = q->parent();
            }
        }
    }
}

VelDomNodePrivate *VelDomNodeListPrivate::item(int index) const
{
    refreshIfStale();
    // The range is checked after the refresh, because the tree may have shrunk since the caller
    // asked for the length.
    if (index < 0 || std::size_t(index) >= cachedNodes.size())
        return nullptr;
    return cachedNodes[std::size_t(index)];
}

int VelDomNodeListPrivate::length() const
{
    refreshIfStale();
    // Clamped, as a larger size would not fit the int result.
    return cachedNodes.size() > std::size_t(INT_MAX) ? INT_MAX : int(cachedNodes.size());
}

bool VelDomNodeListPrivate::equals(const VelDomNodeListPrivate &other) const
{
    return root == other.root && tagName == other.tagName;
}

// ---- the handle ----

VelDomNodeList::VelDomNodeList(VelDomNodeListPrivate *record) noexcept : impl(record) {}

VelDomNodeList::VelDomNodeList(const VelDomNodeList &other) noexcept : impl(other.impl)
{
    if (impl)
        impl->ref();
}

VelDomNodeList &VelDomNodeList::operator=(const VelDomNodeList &other) noexcept
{
    // Taking the new reference before releasing the old one keeps self-assignment from deleting a
    // record whose only reference is this handle.
    if (other.impl)
        other.impl->ref();
    VelDomNodeListPrivate::release(impl);
    impl = other.impl;
    return *this;
}

VelDomNodeList::~VelDomNodeList()
{
    VelDomNodeListPrivate::release(impl);
}

bool VelDomNodeList::operator==(const VelDomNodeList &other) const
{
    // Also covers two null handles, which compare equal.
    if (impl == other.impl)
        return true;
    if (!impl || !other.impl)
        return false;
    return impl->equals(*other.impl);
}

VelDomNode VelDomNodeList::item(int index) const
{
    return impl ? VelDomNode(impl->item(index)) : VelDomNode();
}

int VelDomNodeList::length() const
{
    return impl ? impl->length() : 0;
}

// ---- list-making operations ----

VelDomNodeList VelDomNode::childNodes() const
{
    if (!impl)
        return VelDomNodeList();
    // The handle takes over the new record without calling ref(); its destructor releases it.
    return VelDomNodeList(new VelDomNodeListPrivate(impl));
}

// The name-taking forms do not test their handle: a null one gives an empty, non-null list.
VelDomNodeList VelDomElement::elementsByTagName(const VelString &tagName) const
{
    return VelDomNodeList(new VelDomNodeListPrivate(impl, tagName));
}

VelDomNodeList VelDomElement::elementsByTagNameNS(const VelString &nsURI, const VelString &localName) const
{
    return VelDomNodeList(new VelDomNodeListPrivate(impl, nsURI, localName));
}

VelDomNodeList VelDomDocument::elementsByTagName(const VelString &tagName) const
{
    // The root here is the document's own record, so the search covers the whole tree.
    return VelDomNodeList(new VelDomNodeListPrivate(impl, tagName));
}

VelDomNodeList VelDomDocument::elementsByTagNameNS(const VelString &nsURI, const VelString &localName)
{
    return VelDomNodeList(new VelDomNodeListPrivate(impl, nsURI, localName));
}
