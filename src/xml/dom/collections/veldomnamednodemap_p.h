// VelDomNamedNodeMapPrivate: a multi-map of nodes keyed by name, in a deterministic order.
#pragma once

#include "../core/veldomnode_p.h"

#include <veldom/veldomnamednodemap.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <unordered_map>
#include <utility>
#include <vector>

class VelDomNamedNodeMapPrivate {
public:
    explicit VelDomNamedNodeMapPrivate(VelDomNodePrivate *holder);
    // Inline: every element of a parsed tree that dies ends its map this way, most of them
    // holding only waiting strings in the room after the record.
    ~VelDomNamedNodeMapPrivate()
    {
        if (stored) {
            destroyStored();
            return;
        }
        VelString *const items = pendingItems();
        const std::uint32_t count = pendingCount;
        for (std::uint32_t i = 0; i < count; ++i)
            items[i].~VelString();
    }
    // A map for an element fresh from a factory whose start tag brings `attributes` attributes
    // with distinct names (local names, with namespaces): their strings wait (see reservePending)
    // in the same allocation as the record, n times name(i) and value(i) (moved from), or with
    // namespaces local(i), value(i), prefix(i) and uri(i). Count one.
    template <typename Name, typename Value>
    static VelDomNamedNodeMapPrivate *createWithPending(VelDomNodePrivate *holder, std::size_t n, Name &&name,
                                                        Value &&value);
    template <typename Uri, typename Prefix, typename Local, typename Value>
    static VelDomNamedNodeMapPrivate *createWithPendingNS(VelDomNodePrivate *holder, std::size_t n, Uri &&uri,
                                                          Prefix &&prefix, Local &&local, Value &&value);
    // Every map, made by new or by createForParsed, goes back the same way; maps made during a
    // parse share the slabs of its records.
    static void *operator new(std::size_t size) { return VelDomSlab::allocate(size); }
    static void operator delete(void *p) noexcept { VelDomSlab::deallocate(p); }
    VelDomNamedNodeMapPrivate(const VelDomNamedNodeMapPrivate &) = delete;
    VelDomNamedNodeMapPrivate &operator=(const VelDomNamedNodeMapPrivate &) = delete;

    // As a record's: in a slab, the count passing from one to two and back moves the arena's
    // share counter.
    void ref() noexcept { VelDomSlab::takeCounted(refCount, this); }
    bool deref() noexcept { return VelDomSlab::giveCounted(refCount, this); }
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

    // Deep copy for a new holder; returned with a count of zero.
    VelDomNamedNodeMapPrivate *cloneFor(VelDomNodePrivate *newHolder);
    void releaseAll();
    // Store and drop entries without touching any reference count (document type maps).
    void insertEntry(const VelString &name, VelDomNodePrivate *node);
    void removeEntries(const VelString &name);

    // For the tree builder, which knows how many attributes a start tag brings.
    void reserveGroups(std::size_t n)
    {
        std::vector<Group> &groups = storedPart().groups;
        groups.reserve(groups.size() + n);
    }
    // Stores a fresh attribute of the holder, which already counts the map's reference on it,
    // as setNamedItem would. newName: no entry has its name yet, so none is looked up.
    void storeParsed(VelDomNodePrivate *node, bool newName);

    // Parsed attributes can wait as strings: the records that the element's setAttribute or
    // setAttributeNS would have stored are made, in the same order, when the map is first used
    // for anything but its length. Only for a map of an element fresh from a factory, and only
    // for names (local names, with namespaces) that no entry has yet.
    void reservePending(std::size_t attributes, bool namespaces);
    bool hasPending() const { return pendingStride != 0; }
    // Whether any attribute (or other node) is stored as a record.
    bool holdsRecords() const { return stored && !stored->groups.empty(); }
    // Makes the waiting records; every operation but length() and releaseAll() starts with it.
    void ensureRecords() const
    {
        if (pendingStride)
            makePendingRecords();
    }
    // Forgets the waiting attributes (the holder is going and nothing else holds the map).
    void dropPending();

    // Visits every entry in iteration order: f(VelDomNodePrivate *). f must not change the map.
    template <typename F> void forEach(F &&f) const;
    // The same without making the waiting records, for readers that only need their strings:
    // record(const VelDomNodePrivate *) for each record, then waiting(const VelString *strings,
    // std::size_t stride) for each waiting attribute (the layout of createWithPending and createWithPendingNS),
    // which iteration order puts after the records.
    template <typename R, typename W> void forEachAsStored(R &&record, W &&waiting) const;

    // (The flags sit next to the count: every element has a map, so its size counts.)
    std::atomic<int> refCount{1};
    // Bits in one word beside the count: every element with attributes has a map, so its size
    // counts.
    bool writeProtected : 1 = false;
    bool forwardsToParent : 1 = false;
    // Set once an element was stored: setTagName may have changed its name since, so a lookup
    // by (namespace, local name) cannot trust the keys and looks at every entry.
    bool mayHoldRenamed : 1 = false;

    // A start tag's attributes wait as strings only up to this many (see createWithPending).
    static constexpr std::size_t maxPendingAttributes = 16;

private:
    // Waiting attributes (see createWithPending): name and value, or local name, value, prefix and
    // namespace URI, for each; pendingStride is the number of strings per attribute, 0 for none.
    std::uint32_t pendingStride : 3 = 0;
    // Whether their strings sit in the room after the record (else in an array of their own).
    std::uint32_t pendingInPlace : 1 = false;
    // The strings in the room after the record: at most one start tag's (or a copy of them).
    std::uint32_t roomInPlace : 7 = 0;
    std::uint32_t pendingCount : 17 = 0;

public:
    // The element or document type that owns the map; its destructor clears this link.
    VelDomNodePrivate *holder = nullptr;

private:
    struct KeyHasher {
        std::size_t operator()(const VelString &s) const noexcept;
    };

    // What a group needs beyond its newest node; most groups hold one node and have none.
    struct GroupExtra {
        std::vector<VelDomNodePrivate *> older; // oldest first: older.back() follows the newest
        // Once the group is large: its nodes by namespace URI, oldest first, so that a lookup by
        // (namespace, local name) does not scan a group of thousands of same-named attributes.
        bool byNamespaceBuilt = false;
        std::unordered_map<VelString, std::vector<VelDomNodePrivate *>, KeyHasher> byNamespace;
    };

    // All nodes stored under one name. A group with a null newest node has been removed and
    // waits for compaction (indexed maps only).
    struct Group {
        VelString key;
        VelDomNodePrivate *newest = nullptr;
        std::unique_ptr<GroupExtra> extra;
        std::size_t hash = 0; // valid while the map is indexed

        std::int64_t size() const { return newest ? 1 + (extra ? std::int64_t(extra->older.size()) : 0) : 0; }
    };

    static constexpr std::uint32_t NoGroup = 0xffffffffu;
    static constexpr std::uint32_t Removed = 0xfffffffeu;

    // For createForParsed: `room` waiting strings, `stride` to an attribute, after the record
    // (counted: the caller constructs them).
    VelDomNamedNodeMapPrivate(VelDomNodePrivate *h, std::uint32_t stride, std::size_t room) noexcept
        : pendingStride(stride), pendingInPlace(true), roomInPlace(std::uint32_t(room)),
          pendingCount(std::uint32_t(room)), holder(h)
    {
    }
    // The map for createWithPending(NS), counted as holding the strings its caller constructs at
    // `room` before anything else can see the map (what it constructs them with cannot throw).
    // Inline: one for every parsed element with attributes.
    static VelDomNamedNodeMapPrivate *createForParsed(VelDomNodePrivate *holder, std::size_t attributes,
                                                      bool namespaces, VelString *&room)
    {
        const std::size_t strings = attributes * (namespaces ? 4 : 2);
        if (strings > maxPendingAttributes * 4)
            return createWideForParsed(holder, attributes, namespaces, room);
        void *raw =
            VelDomNamedNodeMapPrivate::operator new(sizeof(VelDomNamedNodeMapPrivate) + strings * sizeof(VelString));
        VelDomNamedNodeMapPrivate *map = ::new (raw) VelDomNamedNodeMapPrivate(holder, namespaces ? 4 : 2, strings);
        room = reinterpret_cast<VelString *>(map + 1);
        return map;
    }
    // createForParsed for more attributes than wait in the room after the record.
    static VelDomNamedNodeMapPrivate *createWideForParsed(VelDomNodePrivate *holder, std::size_t attributes,
                                                          bool namespaces, VelString *&room);
    void makePendingRecords() const;
    // The attribute record for one waiting entry (name, value, and with `namespaced` the
    // prefix and namespace URI after them), with its value and the map's reference: what
    // setAttribute(NS) would have made. Defined by the attribute kind, which the map sits below.
    static VelDomNodePrivate *makePendingAttribute(VelDomNodePrivate *holder, VelString *entry, bool namespaced);
    static VelDomNodePrivate *firstMatchNS(const Group &group, const VelString &nsURI, const VelString &localName);
    template <typename F> void forEachRecord(F &f) const;

    static std::size_t hashKey(const VelString &key) noexcept;
    std::uint32_t findGroup(const VelString &key) const;
    VelDomNodePrivate *store(const VelString &key, VelDomNodePrivate *node);
    void appendGroup(const VelString &key, VelDomNodePrivate *node);
    void addToGroup(Group &group, VelDomNodePrivate *node);
    std::unique_ptr<GroupExtra> eraseGroup(std::uint32_t index);
    void insertIntoTable(std::uint32_t index);
    void rebuildIndex();
    void changed()
    {
        if (stored)
            stored->flatValid = false;
    }

    // What only a map holding records needs. Most maps of a parsed tree only ever hold waiting
    // strings, so this part is made when the first record is stored.
    struct Stored {
        // Groups in the order in which their names entered the map. Small maps are scanned;
        // above a few groups a hash table over the group positions takes over.
        std::vector<Group> groups;
        std::vector<std::uint32_t> table; // open addressing, linear probing; empty when not indexed
        std::uint32_t removedGroups = 0;  // groups marked removed, and as many Removed slots
        bool flatValid = false;
        // Every entry in iteration order, made on demand, for item() on maps with duplicates.
        std::vector<VelDomNodePrivate *> flat;
        std::int64_t recordCount = 0; // entries stored as records
        // The waiting strings once they outgrew the room after the record.
        VelString *pendingArray = nullptr;
        std::size_t pendingCapacity = 0;
    };
    Stored &storedPart()
    {
        if (!stored) {
            VelDomSlab::markChanged(this); // heap storage the arena does not know
            stored = std::make_unique<Stored>();
        }
        return *stored;
    }
    // The strings of the waiting attributes: in the room after the record, or in the stored
    // part's array.
    VelString *pendingItems() const noexcept
    {
        if (pendingInPlace)
            return reinterpret_cast<VelString *>(const_cast<VelDomNamedNodeMapPrivate *>(this) + 1);
        return stored ? stored->pendingArray : nullptr;
    }
    // Entries, waiting ones included.
    std::int64_t entryCount() const noexcept
    {
        return (pendingStride ? std::int64_t(pendingCount / pendingStride) : 0) + (stored ? stored->recordCount : 0);
    }
    std::unique_ptr<Stored> stored;
    std::size_t pendingCapacity() const noexcept
    {
        return pendingInPlace ? roomInPlace : stored ? stored->pendingCapacity : 0;
    }
    void reservePendingStrings(std::size_t n)
    {
        if (pendingCount + n > pendingCapacity())
            growPendingStrings(n);
    }
    void growPendingStrings(std::size_t n);
    void appendPending(VelString &&s);
    void clearPendingStrings() noexcept;
    // The destructor's part for a map that holds records or has outgrown its room.
    void destroyStored() noexcept;
};

template <typename Name, typename Value>
VelDomNamedNodeMapPrivate *VelDomNamedNodeMapPrivate::createWithPending(VelDomNodePrivate *holder, std::size_t n,
                                                                        Name &&name, Value &&value)
{
    VelString *at;
    VelDomNamedNodeMapPrivate *map = createForParsed(holder, n, false, at);
    for (std::size_t i = 0; i < n; ++i, at += 2) {
        ::new (at) VelString(name(i));
        ::new (at + 1) VelString(std::move(value(i)));
    }
    return map;
}

template <typename Uri, typename Prefix, typename Local, typename Value>
VelDomNamedNodeMapPrivate *VelDomNamedNodeMapPrivate::createWithPendingNS(VelDomNodePrivate *holder, std::size_t n,
                                                                          Uri &&uri, Prefix &&prefix, Local &&local,
                                                                          Value &&value)
{
    VelString *at;
    VelDomNamedNodeMapPrivate *map = createForParsed(holder, n, true, at);
    for (std::size_t i = 0; i < n; ++i, at += 4) {
        ::new (at) VelString(local(i));
        ::new (at + 1) VelString(std::move(value(i)));
        ::new (at + 2) VelString(prefix(i));
        ::new (at + 3) VelString(uri(i));
    }
    return map;
}

template <typename F> void VelDomNamedNodeMapPrivate::forEach(F &&f) const
{
    ensureRecords();
    forEachRecord(f);
}

template <typename R, typename W> void VelDomNamedNodeMapPrivate::forEachAsStored(R &&record, W &&waiting) const
{
    forEachRecord(record);
    for (std::size_t i = 0; pendingStride != 0 && i < pendingCount; i += pendingStride)
        waiting(pendingItems() + i, std::size_t(pendingStride));
}

template <typename F> void VelDomNamedNodeMapPrivate::forEachRecord(F &f) const
{
    if (!stored)
        return;
    for (const Group &g : stored->groups) {
        if (!g.newest)
            continue;
        f(g.newest);
        if (g.extra) {
            for (auto it = g.extra->older.rbegin(); it != g.extra->older.rend(); ++it)
                f(*it);
        }
    }
}
