// Named node maps: the record and the handle.
#include "veldomnamednodemap_p.h"

#include <veldom/veldomelement.h>

#include <velcore/velhash.h>

#include <algorithm>
#include <climits>
#include <new>

namespace {

// Up to this many groups a map is scanned; beyond it, a hash table over the groups is kept.
constexpr std::size_t ScanLimit = 12;
// A group larger than this indexes its nodes by namespace URI.
constexpr std::int64_t GroupScanLimit = 8;

// A null prefix rules a node out before the URI is compared, so such a node never matches, not
// even when nsURI is null as well. An empty but non-null prefix passes this test.
bool matchesNS(const VelDomNodePrivate *n, const VelString &nsURI, const VelString &localName)
{
    return !n->prefix.isNull() && n->namespaceURI == nsURI && n->name == localName;
}

} // namespace

std::size_t VelDomNamedNodeMapPrivate::KeyHasher::operator()(const VelString &s) const noexcept
{
    return hashKey(s);
}

// Hashes the code units only, so that a null and an empty name fall together as they compare.
std::size_t VelDomNamedNodeMapPrivate::hashKey(const VelString &key) noexcept
{
    // Group::hash and the probes in findGroup() must come from the same function and seed, or
    // stored groups could not be found again.
    return velHash(key.view(), VelHashSeed::globalSeed());
}

VelDomNamedNodeMapPrivate::VelDomNamedNodeMapPrivate(VelDomNodePrivate *h) : holder(h) {}

void VelDomNamedNodeMapPrivate::destroyStored() noexcept
{
    if (holdsRecords())
        releaseAll();
    clearPendingStrings();
}

// Makes a map whose attributes will wait as strings. No string is constructed here, yet
// pendingCount already covers all the slots at room, so the caller has to construct every one of
// them before anything reads, grows or destroys the map.
VelDomNamedNodeMapPrivate *VelDomNamedNodeMapPrivate::createWideForParsed(VelDomNodePrivate *holder,
                                                                          std::size_t attributes, bool namespaces,
                                                                          VelString *&room)
{
    // With the size a multiple of the string's alignment, strings can start right behind the
    // record in one block.
    static_assert(sizeof(VelDomNamedNodeMapPrivate) % alignof(VelString) == 0);
    static_assert(alignof(VelDomNamedNodeMapPrivate) <= 8, "maps are placed at 8-byte boundaries in slabs");
    static_assert(sizeof(VelDomNamedNodeMapPrivate) <= 24, "one for every element with attributes");
    auto *map = new VelDomNamedNodeMapPrivate(holder);
    map->reservePending(attributes, namespaces);
    room = map->pendingItems();
    // Three attributes with namespaces give 3 * 4 = 12 strings, without namespaces 3 * 2 = 6. This
    // must agree with the stride set by reservePending().
    map->pendingCount = std::uint32_t(attributes * (namespaces ? 4 : 2));
    return map;
}

void VelDomNamedNodeMapPrivate::growPendingStrings(std::size_t n)
{
    // At least doubling keeps repeated appends cheap. With 4 strings in a capacity of 4 and n = 1,
    // this gives max(5, 8) = 8.
    const std::size_t capacity = std::max<std::size_t>(pendingCount + n, pendingCapacity() * 2);
    auto *items = static_cast<VelString *>(::operator new(capacity * sizeof(VelString)));
    // Fetched before the array pointer and pendingInPlace change below, since the old strings
    // still have to be moved from here.
    VelString *const old = pendingItems();
    for (std::uint32_t i = 0; i < pendingCount; ++i) {
        ::new (items + i) VelString(std::move(old[i]));
        // A moved-from string is still an object, so it is destroyed before its raw storage is
        // given up.
        old[i].~VelString();
    }
    // Storage in place is not an allocation of its own and must not be freed separately.
    if (!pendingInPlace)
        ::operator delete(old);
    storedPart().pendingArray = items;
    stored->pendingCapacity = capacity;
    pendingInPlace = false;
}

void VelDomNamedNodeMapPrivate::appendPending(VelString &&s)
{
    VelDomSlab::markChanged(this);
    // May move the waiting strings to a new array, so pendingItems() is asked for only afterwards.
    reservePendingStrings(1);
    ::new (pendingItems() + pendingCount) VelString(std::move(s));
    // Raised only once the string exists, because clearPendingStrings() destroys exactly
    // pendingCount strings.
    pendingCount = pendingCount + 1;
}

void VelDomNamedNodeMapPrivate::clearPendingStrings() noexcept
{
    VelString *const items = pendingItems();
    const std::uint32_t count = pendingCount;
    for (std::uint32_t i = 0; i < count; ++i)
        items[i].~VelString();
    pendingCount = 0;
    // Only a separately allocated array is freed; storage in place stays for the map's lifetime.
    // Resetting pointer and capacity keeps a later call from using or freeing the old array.
    if (!pendingInPlace && stored) {
        ::operator delete(items);
        stored->pendingArray = nullptr;
        stored->pendingCapacity = 0;
    }
}

// deref() returning false means that the last reference is gone. Null is accepted, so the handles
// can call this without a check.
void VelDomNamedNodeMapPrivate::release(VelDomNamedNodeMapPrivate *map) noexcept
{
    if (map && !map->deref())
        delete map;
}

// Returns the index of the live group for key, or NoGroup. An empty table means the groups are
// scanned in order, otherwise the table is probed. The index holds only until a group is erased or
// the index is rebuilt.
std::uint32_t VelDomNamedNodeMapPrivate::findGroup(const VelString &key) const
{
    if (!stored)
        return NoGroup;
    const std::vector<Group> &groups = stored->groups;
    const std::vector<std::uint32_t> &table = stored->table;
    if (table.empty()) {
        for (std::size_t i = 0; i < groups.size(); ++i) {
            if (groups[i].newest && groups[i].key == key)
                return std::uint32_t(i);
        }
        return NoGroup;
    }
    const std::size_t h = hashKey(key);
    // The table size is a power of two (32, doubled as needed), so masking does the work of a
    // modulo.
    const std::size_t mask = table.size() - 1;
    // Linear probing ends at the first slot that was never used. One always exists, because
    // groups, counting removed ones, fill at most half the table.
    for (std::size_t slot = h & mask;; slot = (slot + 1) & mask) {
        const std::uint32_t g = table[slot];
        if (g == NoGroup)
            return NoGroup;
        // A Removed slot is passed over rather than ending the search, since the wanted group may
        // have been placed beyond it. Comparing hashes first avoids most string comparisons.
        if (g != Removed && groups[g].hash == h && groups[g].key == key)
            return g;
    }
}

// Expects the group's hash to be set and its key not to be in the table yet. Removed slots are not
// reused, so the used slots number exactly groups.size(), which is the figure appendGroup() checks
// the load by.
void VelDomNamedNodeMapPrivate::insertIntoTable(std::uint32_t index)
{
    std::vector<std::uint32_t> &table = stored->table;
    const std::size_t mask = table.size() - 1;
    for (std::size_t slot = stored->groups[index].hash & mask;; slot = (slot + 1) & mask) {
        if (table[slot] == NoGroup) {
            table[slot] = index;
            return;
        }
    }
}

// Drops removed groups, keeping the order of the others, and sizes the table for what is left
// (at most half full, counting the removed slots that later removals leave behind).
void VelDomNamedNodeMapPrivate::rebuildIndex()
{
    std::vector<Group> &groups = stored->groups;
    std::vector<std::uint32_t> &table = stored->table;
    std::uint32_t &removedGroups = stored->removedGroups;
    if (removedGroups) {
        // Moves later groups down to new indices, so the table cannot be kept, and references or
        // indices into groups from before the call are void.
        groups.erase(std::remove_if(groups.begin(), groups.end(), [](const Group &g) { return !g.newest; }),
                     groups.end());
        removedGroups = 0;
    }
    if (groups.size() <= ScanLimit) {
        // The empty table is itself the sign for findGroup(), appendGroup() and eraseGroup() that
        // the map is scanned.
        table.clear();
        table.shrink_to_fit();
        return;
    }
    std::size_t capacity = 32;
    // Starts the table at most a quarter full. For 13 groups, 13 * 4 = 52 takes the capacity from
    // 32 to 64, which lasts until the 33rd group.
    while (capacity < groups.size() * 4)
        capacity *= 2;
    // Hashes are not kept up while the map is scanned, so they are computed here on the change to
    // a table. With a table already there, each group has its hash.
    const bool hashed = !table.empty();
    table.assign(capacity, NoGroup);
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!hashed)
            groups[i].hash = hashKey(groups[i].key);
        insertIntoTable(std::uint32_t(i));
    }
}

// The node that was newest moves to the end of older, so older runs from oldest to newest and is
// walked backwards to get newest first.
void VelDomNamedNodeMapPrivate::addToGroup(Group &group, VelDomNodePrivate *node)
{
    if (!group.extra)
        group.extra = std::make_unique<GroupExtra>();
    GroupExtra &extra = *group.extra;
    extra.older.push_back(group.newest);
    group.newest = node;
    if (extra.byNamespaceBuilt) {
        // These lists also run from oldest to newest, so namedItemNS() reads them from the back.
        extra.byNamespace[node->namespaceURI].push_back(node);
    } else if (group.size() > GroupScanLimit) {
        // The first time the group exceeds 8 nodes, the older ones are entered before the new one
        // to keep that order. From then on each addition updates the index directly.
        for (VelDomNodePrivate *n : extra.older)
            extra.byNamespace[n->namespaceURI].push_back(n);
        extra.byNamespace[node->namespaceURI].push_back(node);
        extra.byNamespaceBuilt = true;
    }
}

// Stores node in front of the group of key (a new group goes last); returns the node that was
// first in the group before, or null.
VelDomNodePrivate *VelDomNamedNodeMapPrivate::store(const VelString &key, VelDomNodePrivate *node)
{
    changed();
    const std::uint32_t g = findGroup(key);
    // storedPart() comes before any use of stored, which may still be null here; findGroup() copes
    // with that by returning NoGroup.
    ++storedPart().recordCount;
    std::vector<Group> &groups = stored->groups;
    if (g != NoGroup) {
        // Read before addToGroup() puts the new node in its place.
        VelDomNodePrivate *previous = groups[g].newest;
        addToGroup(groups[g], node);
        return previous;
    }
    if (groups.capacity() == 0)
        groups.reserve(4); // most elements have a few attributes: one allocation for them
    appendGroup(key, node);
    return nullptr;
}

// Adds a group at the end without looking for an existing one, so the caller must know that key
// has none. It does not touch recordCount; that is left to store() and storeParsed().
void VelDomNamedNodeMapPrivate::appendGroup(const VelString &key, VelDomNodePrivate *node)
{
    std::vector<Group> &groups = storedPart().groups;
    const std::vector<std::uint32_t> &table = stored->table;
    Group &group = groups.emplace_back();
    group.key = key;
    group.newest = node;
    if (!table.empty()) {
        // Needed before either branch below: insertIntoTable() reads the hash, and rebuildIndex()
        // does not recompute it once a table exists.
        group.hash = hashKey(key);
        // A table of 64 slots takes 32 groups; the 33rd gives 66 > 64 and a rebuild. Removed
        // groups count too, as their slots are still used, and the rebuild drops them.
        if (groups.size() * 2 > table.size())
            rebuildIndex();
        else
            insertIntoTable(std::uint32_t(groups.size() - 1));
    } else if (groups.size() > ScanLimit) {
        // The 13th group switches the map from scanning to a table.
        rebuildIndex();
    }
}

// newName is the caller's promise that no group has this name, which saves the lookup. A second
// group under the same key would stay hidden from findGroup(). Unlike setNamedItem(), this takes
// no reference to the node.
void VelDomNamedNodeMapPrivate::storeParsed(VelDomNodePrivate *node, bool newName)
{
    if (newName) {
        changed();
        appendGroup(node->name, node);
        ++stored->recordCount;
    } else {
        store(node->name, node);
    }
    VelDomNodePrivate::storedInMap(holder, node);
}

// Takes the group out without touching any count; hands back its older nodes, if any.
std::unique_ptr<VelDomNamedNodeMapPrivate::GroupExtra> VelDomNamedNodeMapPrivate::eraseGroup(std::uint32_t index)
{
    changed();
    std::vector<Group> &groups = stored->groups;
    const std::vector<std::uint32_t> &table = stored->table;
    std::uint32_t &removedGroups = stored->removedGroups;
    // The whole group leaves at once, so the count drops by all its nodes, not by one.
    stored->recordCount -= groups[index].size();
    std::unique_ptr<GroupExtra> extra = std::move(groups[index].extra);
    if (table.empty()) {
        // Without a table nothing refers to groups by index, so the later ones may shift down.
        groups.erase(groups.begin() + index);
        return extra;
    }
    const std::size_t mask = table.size() - 1;
    for (std::size_t slot = groups[index].hash & mask;; slot = (slot + 1) & mask) {
        if (table[slot] == index) {
            // Marking the slot unused instead would cut the probe path to groups that were placed
            // after it.
            stored->table[slot] = Removed;
            break;
        }
    }
    Group &group = groups[index];
    // The emptied group stays as a hole so that the indices held in the table remain right. Code
    // that walks the groups has to skip those with a null newest.
    group.newest = nullptr;
    group.key = VelString();
    ++removedGroups;
    // Holes are cleared once there are more than 12 and they exceed half the groups. Of 40 groups,
    // removing the 20th leaves them (40 > 40 fails), and the 21st removal rebuilds with 19.
    if (removedGroups > ScanLimit && removedGroups * 2 > groups.size())
        rebuildIndex();
    return extra;
}

VelDomNodePrivate *VelDomNamedNodeMapPrivate::namedItem(const VelString &name) const
{
    ensureRecords();
    const std::uint32_t g = findGroup(name);
    // With several nodes under one name, the one stored last is the answer.
    return g == NoGroup ? nullptr : stored->groups[g].newest;
}

bool VelDomNamedNodeMapPrivate::contains(const VelString &name) const
{
    ensureRecords();
    return findGroup(name) != NoGroup;
}

// The group's first node in iteration order (newest first) with this namespace and local name.
VelDomNodePrivate *VelDomNamedNodeMapPrivate::firstMatchNS(const Group &group, const VelString &nsURI,
                                                           const VelString &localName)
{
    if (matchesNS(group.newest, nsURI, localName))
        return group.newest;
    if (group.extra) {
        // The newest node was tested above and is not in older; the rest follow from newest to
        // oldest.
        for (auto n = group.extra->older.rbegin(); n != group.extra->older.rend(); ++n) {
            if (matchesNS(*n, nsURI, localName))
                return *n;
        }
    }
    return nullptr;
}

// Every node that can match is stored under the local name, so only that group is searched,
// in iteration order (newest first); only a renamed element can have left its key behind.
VelDomNodePrivate *VelDomNamedNodeMapPrivate::namedItemNS(const VelString &nsURI, const VelString &localName) const
{
    ensureRecords();
    if (!stored)
        return nullptr;
    // A renamed element still sits under its old key, so neither the name lookup nor the namespace
    // index can be relied on, and every group is searched.
    if (mayHoldRenamed) {
        for (const Group &group : stored->groups) {
            // A removed group has no node, and matchesNS() would dereference null.
            if (!group.newest)
                continue;
            if (VelDomNodePrivate *found = firstMatchNS(group, nsURI, localName))
                return found;
        }
        return nullptr;
    }
    const std::uint32_t g = findGroup(localName);
    if (g == NoGroup)
        return nullptr;
    const Group &group = stored->groups[g];
    if (group.extra && group.extra->byNamespaceBuilt) {
        const auto it = group.extra->byNamespace.find(nsURI);
        if (it == group.extra->byNamespace.end())
            return nullptr;
        // The index settles only the URI. Nodes with a null prefix are listed in it too, so each
        // candidate still goes through matchesNS().
        for (auto n = it->second.rbegin(); n != it->second.rend(); ++n) {
            if (matchesNS(*n, nsURI, localName))
                return *n;
        }
        return nullptr;
    }
    return firstMatchNS(group, nsURI, localName);
}

// Adds the node in front of any others of its name without replacing them: the node returned is
// the former first one, and it stays in the map. Null can mean that the name was new or that the
// node was refused.
VelDomNodePrivate *VelDomNamedNodeMapPrivate::setNamedItem(VelDomNodePrivate *node)
{
    ensureRecords();
    if (writeProtected || !node)
        return nullptr;
    if (forwardsToParent)
        return holder ? holder->appendChild(node) : nullptr;
    // An element, or an ancestor of it, stored in its own attribute map would hold itself.
    if (!VelDomNodePrivate::storableInMap(holder, node))
        return nullptr;
    // An element can be renamed while it is stored, so from here on namedItemNS() has to search
    // all groups.
    if (node->nodeType() == VelDomNode::ELEMENT_NODE)
        mayHoldRenamed = true;
    // The map's own reference, dropped again by releaseAll() or when the name is removed.
    node->ref();
    VelDomNodePrivate *previous = store(node->name, node);
    VelDomNodePrivate::storedInMap(holder, node);
    return previous;
}

VelDomNodePrivate *VelDomNamedNodeMapPrivate::setNamedItemNS(VelDomNodePrivate *node)
{
    ensureRecords();
    if (writeProtected || !node)
        return nullptr;
    if (forwardsToParent)
        return holder ? holder->appendChild(node) : nullptr;
    if (node->prefix.isNull())
        return setNamedItem(node);
    if (!VelDomNodePrivate::storableInMap(holder, node))
        return nullptr;
    if (node->nodeType() == VelDomNode::ELEMENT_NODE)
        mayHoldRenamed = true;
    // Looked up before storing, because afterwards the new node would be the first match for its
    // own URI and name. The result can differ from what store() returns, which goes by name alone.
    VelDomNodePrivate *previous = namedItemNS(node->namespaceURI, node->name);
    node->ref();
    store(node->name, node);
    VelDomNodePrivate::storedInMap(holder, node);
    return previous;
}

// Removes every node stored under the name, not just the first. The older ones lose the map's
// reference here, while the newest is returned to the caller.
VelDomNodePrivate *VelDomNamedNodeMapPrivate::removeNamedItem(const VelString &name)
{
    ensureRecords();
    if (writeProtected)
        return nullptr;
    const std::uint32_t g = findGroup(name);
    if (g == NoGroup)
        return nullptr;
    // Read before eraseGroup(), which clears or erases the group.
    VelDomNodePrivate *first = stored->groups[g].newest;
    // In a forwarding map the nodes are the holder's children, so the holder does the removal, and
    // only for the first node.
    if (forwardsToParent)
        return holder ? holder->removeChild(first) : nullptr;
    // Take the group out before dropping references, so that nothing a destructor does can
    // meet it half removed.
    const std::unique_ptr<GroupExtra> extra = eraseGroup(g);
    VelDomNodePrivate::unstoredFromMap(holder, first);
    if (extra) {
        for (VelDomNodePrivate *n : extra->older) {
            VelDomNodePrivate::unstoredFromMap(holder, n);
            VelDomNodePrivate::release(n);
        }
    }
    // The caller takes the first node over, even when this was its last reference.
    VelDomNodePrivate::handOver(first);
    return first;
}

VelDomNodePrivate *VelDomNamedNodeMapPrivate::removeNamedItemNS(const VelString &nsURI, const VelString &localName)
{
    // Checked ahead of namedItemNS(), which makes the records, so a refused call leaves waiting
    // strings as they are.
    if (writeProtected)
        return nullptr;
    VelDomNodePrivate *match = namedItemNS(nsURI, localName);
    if (!match)
        return nullptr;
    return removeNamedItem(match->name);
}

VelDomNodePrivate *VelDomNamedNodeMapPrivate::item(int index) const
{
    ensureRecords();
    const std::int64_t entries = entryCount();
    // An empty map has 0 entries and refuses every index here, before stored is dereferenced.
    if (index < 0 || index >= entries)
        return nullptr;
    // Every entry is a record now, so the part holding them exists.
    Stored &s = *stored;
    // Without duplicates every group is one entry.
    if (s.removedGroups == 0 && std::int64_t(s.groups.size()) == entries)
        return s.groups[std::size_t(index)].newest;
    // With duplicates, an index no longer equals a group number. Storing a1, b, a2 under the names
    // a, b, a gives two groups but three entries, in the order a2, a1, b. The flat list is filled
    // once and then serves further calls directly.
    if (!s.flatValid) {
        s.flat.clear();
        s.flat.reserve(std::size_t(entries));
        forEach([&s](VelDomNodePrivate *n) { s.flat.push_back(n); });
        s.flatValid = true;
    }
    return s.flat[std::size_t(index)];
}

// Makes no records, so asking for the length leaves waiting strings as they are. Larger counts are
// capped at INT_MAX.
int VelDomNamedNodeMapPrivate::length() const
{
    const std::int64_t entries = entryCount();
    return entries > INT_MAX ? INT_MAX : int(entries);
}

// Enters the node under the given name, which need not be its own. It takes no reference and
// ignores write protection, unlike setNamedItem().
void VelDomNamedNodeMapPrivate::insertEntry(const VelString &name, VelDomNodePrivate *node)
{
    ensureRecords();
    if (!node)
        return;
    store(name, node);
    if (!forwardsToParent)
        VelDomNodePrivate::storedInMap(holder, node);
}

// The counterpart of insertEntry(): takes out all nodes under the name without releasing any, so
// references remain the caller's concern.
void VelDomNamedNodeMapPrivate::removeEntries(const VelString &name)
{
    ensureRecords();
    const std::uint32_t g = findGroup(name);
    if (g == NoGroup)
        return;
    VelDomNodePrivate *first = stored->groups[g].newest;
    const std::unique_ptr<GroupExtra> extra = eraseGroup(g);
    if (forwardsToParent)
        return;
    VelDomNodePrivate::unstoredFromMap(holder, first);
    if (extra) {
        for (VelDomNodePrivate *n : extra->older)
            VelDomNodePrivate::unstoredFromMap(holder, n);
    }
}

void VelDomNamedNodeMapPrivate::releaseAll()
{
    // Both calls need to come before stored is moved out, because the pointer to an outgrown
    // string array is kept in it.
    dropPending();
    clearPendingStrings(); // an array the waiting strings outgrew
    // The whole part goes: a map emptied this way is one that is going or being refilled.
    const std::unique_ptr<Stored> old = std::move(stored);
    if (!old)
        return;
    // A forwarding map holds no references of its own, as insertEntry() takes none, so its groups
    // simply go with old.
    if (forwardsToParent)
        return;
    auto drop = [this](VelDomNodePrivate *n) {
        // Told first, while the node is sure to exist; the release after it may destroy the node.
        VelDomNodePrivate::unstoredFromMap(holder, n);
        VelDomNodePrivate::release(n);
    };
    for (Group &g : old->groups) {
        if (!g.newest)
            continue;
        drop(g.newest);
        if (g.extra) {
            for (VelDomNodePrivate *n : g.extra->older)
                drop(n);
        }
    }
}

VelDomNamedNodeMapPrivate *VelDomNamedNodeMapPrivate::cloneFor(VelDomNodePrivate *newHolder)
{
    auto *copy = new VelDomNamedNodeMapPrivate(newHolder);
    // Set before any node is copied, since it decides below whether clones go in through the
    // holder or straight into the map.
    copy->forwardsToParent = forwardsToParent;
    if (pendingStride && !holdsRecords() && newHolder) {
        // Clones of attributes nobody has seen, one per name, in the same order: they can wait
        // as the same strings.
        copy->reservePendingStrings(pendingCount);
        const VelString *const items = pendingItems();
        // appendPending() moves from its argument, so it is given a fresh copy and the source
        // keeps its strings.
        for (std::uint32_t i = 0; i < pendingCount; ++i)
            copy->appendPending(VelString(items[i]));
        copy->pendingStride = pendingStride;
        copy->writeProtected = writeProtected;
        copy->deref();
        return copy;
    }
    forEach([&](VelDomNodePrivate *n) {
        VelDomNodePrivate *clone = n->cloneNode(true);
        if (!clone)
            return;
        bool stored = false;
        if (copy->forwardsToParent) {
            // The holder's insertion makes the clone its child and enters it in the map.
            stored = newHolder && newHolder->appendChild(clone);
        } else {
            if (newHolder)
                clone->linkToParent(newHolder);
            // Each clone goes in front of those already copied under its name.
            copy->setNamedItem(clone);
            stored = true;
        }
        // A clone that the new holder did not take has no owner and would leak.
        if (!stored)
            VelDomNodePrivate::destroyIfUnreferenced(clone);
    });
    // Copied last: a protected source must still yield a filled copy.
    copy->writeProtected = writeProtected;
    // Lowers the count without deleting the copy, whereas release() would delete it on reaching
    // zero.
    copy->deref();
    return copy;
}

// ---- attributes waiting as strings ----

void VelDomNamedNodeMapPrivate::reservePending(std::size_t attributes, bool namespaces)
{
    // A nonzero stride marks the map as having attributes that wait as strings and gives the
    // number of strings for each; 0 means that none wait.
    pendingStride = namespaces ? 4 : 2;
    reservePendingStrings(attributes * pendingStride);
}

void VelDomNamedNodeMapPrivate::dropPending()
{
    if (!pendingStride)
        return;
    pendingStride = 0;
    clearPendingStrings();
    changed();
}

// Turns the waiting strings into attribute nodes, on the first use that needs them. It is const
// because plain lookups lead here. It needs a nonzero pendingStride, which it divides by.
void VelDomNamedNodeMapPrivate::makePendingRecords() const
{
    // Records made for the arena's map, outside it.
    VelDomSlab::markChanged(this);
    auto *self = const_cast<VelDomNamedNodeMapPrivate *>(this);
    VelString *entries = self->pendingItems();
    const std::size_t size = pendingCount;
    const std::size_t stride = pendingStride;
    // Cleared before any node is stored, so that the map no longer counts as waiting while its
    // records are made. The loop works from the local copies: 12 strings with a stride of 4 make 3
    // attributes.
    self->pendingStride = 0;
    const std::size_t count = size / stride;
    self->reserveGroups(count);
    // What the element's setAttribute(NS) would have made at once.
    for (std::size_t i = 0; i < size; i += stride)
        self->storeParsed(makePendingAttribute(holder, entries + i, stride != 2), true);
    // Last, because entries points into these strings until every node is made.
    self->clearPendingStrings();
}

// ---- the handle ----

VelDomNamedNodeMap::VelDomNamedNodeMap(VelDomNamedNodeMapPrivate *record) noexcept : impl(record)
{
    if (impl)
        impl->ref();
}

VelDomNamedNodeMap::VelDomNamedNodeMap(const VelDomNamedNodeMap &other) noexcept : impl(other.impl)
{
    if (impl)
        impl->ref();
}

VelDomNamedNodeMap &VelDomNamedNodeMap::operator=(const VelDomNamedNodeMap &other) noexcept
{
    // Taking the new reference before dropping the old one keeps the record alive when a handle is
    // assigned to itself.
    if (other.impl)
        other.impl->ref();
    VelDomNamedNodeMapPrivate::release(impl);
    impl = other.impl;
    return *this;
}

VelDomNamedNodeMap::~VelDomNamedNodeMap()
{
    VelDomNamedNodeMapPrivate::release(impl);
}

// A handle without a record gives a null node here, as the other handle methods give null nodes, 0
// or false.
VelDomNode VelDomNamedNodeMap::namedItem(const VelString &name) const
{
    return impl ? VelDomNode(impl->namedItem(name)) : VelDomNode();
}

VelDomNode VelDomNamedNodeMap::setNamedItem(const VelDomNode &node)
{
    return impl ? VelDomNode(impl->setNamedItem(node.record())) : VelDomNode();
}

VelDomNode VelDomNamedNodeMap::removeNamedItem(const VelString &name)
{
    // The map has already given its reference up, so the record is put into a node handle at once.
    return impl ? VelDomNode(impl->removeNamedItem(name)) : VelDomNode();
}

VelDomNode VelDomNamedNodeMap::item(int index) const
{
    return impl ? VelDomNode(impl->item(index)) : VelDomNode();
}

VelDomNode VelDomNamedNodeMap::namedItemNS(const VelString &nsURI, const VelString &localName) const
{
    return impl ? VelDomNode(impl->namedItemNS(nsURI, localName)) : VelDomNode();
}

VelDomNode VelDomNamedNodeMap::setNamedItemNS(const VelDomNode &node)
{
    return impl ? VelDomNode(impl->setNamedItemNS(node.record())) : VelDomNode();
}

VelDomNode VelDomNamedNodeMap::removeNamedItemNS(const VelString &nsURI, const VelString &localName)
{
    return impl ? VelDomNode(impl->removeNamedItemNS(nsURI, localName)) : VelDomNode();
}

int VelDomNamedNodeMap::length() const
{
    return impl ? impl->length() : 0;
}

bool VelDomNamedNodeMap::contains(const VelString &name) const
{
    return impl && impl->contains(name);
}
