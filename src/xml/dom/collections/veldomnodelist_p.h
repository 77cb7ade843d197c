// VelDomNodeListPrivate: a live list cached against the owner document's stamp.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomnodelist.h>

#include <atomic>
#include <cstdint>
#include <vector>

class VelDomNodeListPrivate {
public:
    VelDomNodeListPrivate(VelDomNodePrivate *root);                                 // children list
    VelDomNodeListPrivate(VelDomNodePrivate *root, const VelString &tagName);       // tag-name list
    VelDomNodeListPrivate(VelDomNodePrivate *root, const VelString &nsURI, const VelString &localName);
    ~VelDomNodeListPrivate();

    void ref() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
    bool deref() noexcept { return refCount.fetch_sub(1, std::memory_order_acq_rel) != 1; }

    void refreshIfStale() const;
    void rebuild() const;
    VelDomNodePrivate *item(int index) const;
    int length() const;
    bool equals(const VelDomNodeListPrivate &other) const;

    std::atomic<int> refCount{1};
    VelDomNodePrivate *root = nullptr;
    VelString tagName;
    VelString namespaceURI;
    mutable std::vector<VelDomNodePrivate *> cachedNodes;
    mutable std::int64_t cacheStamp = 0;
};
