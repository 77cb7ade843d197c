// VelDomNamedNodeMapPrivate: a multi-map of nodes keyed by name, in a deterministic order.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomnamednodemap.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class VelDomNamedNodeMapPrivate {
public:
    explicit VelDomNamedNodeMapPrivate(VelDomNodePrivate *holder);
    ~VelDomNamedNodeMapPrivate();
    VelDomNamedNodeMapPrivate(const VelDomNamedNodeMapPrivate &) = delete;
    VelDomNamedNodeMapPrivate &operator=(const VelDomNamedNodeMapPrivate &) = delete;

    void ref() noexcept { refCount.fetch_add(1, std::memory_order_relaxed); }
    bool deref() noexcept { return refCount.fetch_sub(1, std::memory_order_acq_rel) != 1; }
    static void release(VelDomNamedNodeMapPrivate *map) noexcept;

    VelDomNodePrivate *namedItem(const VelString &name) const;
    VelDomNodePrivate *namedItemNS(const VelString &nsURI, const VelString &localName) const;
    VelDomNodePrivate *setNamedItem(VelDomNodePrivate *node);
    VelDomNodePrivate *setNamedItemNS(VelDomNodePrivate *node);
    VelDomNodePrivate *removeNamedItem(const VelString &name);
    VelDomNodePrivate *removeNamedItemNS(const VelString &nsURI, const VelString &localName);
    VelDomNodePrivate *item(int index) const;
    int length() const;
    bool contains(const VelString &name) const;

    VelDomNamedNodeMapPrivate *cloneFor(VelDomNodePrivate *newHolder);
    void releaseAll();
    // Store and drop entries without touching any reference count (document type maps).
    void insertEntry(const VelString &name, VelDomNodePrivate *node);
    void removeEntries(const VelString &name);

    // Visits every entry in iteration order: f(VelDomNodePrivate *).
    template <typename F> void forEach(F &&f) const;

    std::atomic<int> refCount{1};
    VelDomNodePrivate *holder = nullptr;
    bool writeProtected = false;
    bool forwardsToParent = false;

    // Entries in iteration order: groups in the order their names first entered the map,
    // most recently stored first within a group. Small maps are scanned; large ones indexed.
    struct Index;
    std::vector<VelDomNodePrivate *> entries;
    std::vector<VelString> keys;   // keys[i] is the name entries[i] was stored under
    std::unique_ptr<Index> index;
};

template <typename F> void VelDomNamedNodeMapPrivate::forEach(F &&f) const
{
    for (VelDomNodePrivate *n : entries)
        f(n);
}
