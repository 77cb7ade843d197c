// VelDomNodeListPrivate: a live list cached against the owner document's stamp.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomnodelist.h>

#include <atomic>
#include <cstdint>
#include <vector>

class VelDomNodeListPrivate {
public:
    VelDomNodeListPrivate(VelDomNodePrivate *root);                           // children list
    VelDomNodeListPrivate(VelDomNodePrivate *root, const VelString &tagName); // tag-name list
    VelDomNodeListPrivate(VelDomNodePrivate *root, const VelString &nsURI, const VelString &localName);
    ~VelDomNodeListPrivate();
    VelDomNodeListPrivate(const VelDomNodeListPrivate &) = delete;
    VelDomNodeListPrivate &operator=(const VelDomNodeListPrivate &) = delete;

    void ref() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
    bool deref() noexcept { return refCount.fetch_sub(1, std::memory_order_acq_rel) != 1; }
    static void release(VelDomNodeListPrivate *list) noexcept;

    void refreshIfStale() const;
    void rebuild() const;
    VelDomNodePrivate *item(int index) const;
    int length() const;
    bool equals(const VelDomNodeListPrivate &other) const;

    std::atomic<int> refCount{1};
    VelDomNodePrivate *root = nullptr; // counted
    VelString tagName;
    VelString namespaceURI;
    mutable std::vector<VelDomNodePrivate *> cachedNodes;
    mutable std::int64_t cacheStamp = 0;
    // The implementation record of the document the cache was built in. Each document has its
    // own, so a stamp is only compared with the document it was read from; the counted
    // reference keeps the address from being reused by a later document (whose stamp could
    // happen to be equal) while the list may still compare with it.
    mutable VelDomImplementationPrivate *cacheImplementation = nullptr;
};
