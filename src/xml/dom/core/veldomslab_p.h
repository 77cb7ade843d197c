// Record storage: node records and the text made while a slab scope is open on a thread come
// from slabs, the others from the heap. A slab counts the records and strings it holds and goes
// back (to a small pool of free slabs, or to the system) with the last of them, on whatever
// thread that one dies, so a record or string that outlives its document keeps only its own slab
// alive.
//
// Slabs are carved, aligned to their size, from one address range reserved for them, so a
// record carries no tag: an address in the range lies in the slab its address masked names, any
// other address is heap storage. The test reads nothing but the address.
#pragma once

#include "core/vellentstring_p.h"

#include <velcore/velstring.h>
#include <veldom/veldomglobal.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace VelDomSlab {

constexpr std::size_t slabBytes = 64 * 1024;

struct Arena;

// A slab's count is the number of live records in it, plus a bias while a scope still places
// records in it. The scope adds the records it placed only when it lets the slab go, so placing
// a record costs no atomic operation; the bias keeps the count above zero meanwhile, however
// many of those records die first.
struct Slab {
    // First: a string lent from the slab finds its share counter here (the lending contract).
    Arena *arena;
    std::atomic<long long> live;
    Slab *nextFree;
    // The other slabs of the arena (under the pool's mutex).
    Slab *previousInArena;
    Slab *nextInArena;
};

// The slabs one scope took (one parse's), as one unit that a document can give back whole.
// `shares` counts what is held in its slabs beyond what the tree itself holds: the records and
// maps whose count is above one (a parsed one has one, its parent's or its element's), and the
// references to each lent string beyond its first (a string may have many holders in the tree).
// Each change is made after the count's own and read from it (Slab::arena), so the counter is
// back where it stood when the parse ended exactly when nothing outside the tree holds anything
// in it: a holder moving from one object to another takes the new one before it lets go of
// the old, on this one counter. It also keeps the arena itself: one unit for each slab and one
// for its holder (the scope, then the document), so the arena goes with the last of them, and
// a release that moves it after its object died still finds it.
struct Arena {
    std::atomic<long long> shares;
    // Set by any change that the count cannot show (a string field set, a map or child made
    // for a record in it, storage the parse took from the heap): the tree must be walked.
    std::atomic<bool> dirty{false};
    // The heap strings the parse made (names, text too long for a slab), each held here once:
    // when the parse ends, the references to each beyond this one are its records' (`held`),
    // which a tree that goes whole gives back. Only for a scope whose arena may be kept (see
    // Scope::collectHeapStrings).
    bool collecting = false;
    std::vector<VelString> strings;
    std::vector<int> held;
    Slab *first = nullptr; // under the pool's mutex
    long long sealed = 0;  // `shares` when the parse ended
};
constexpr long long arenaUnit = 1ll << 40;

// The arena that `p` (in a slab) lies in.
inline Arena *arenaAt(const void *p) noexcept;
// A share taken, and given up again (see Arena). Through the thread's entry that lent strings
// use too (VelPrivate::PendingShares): a give is deferred, and a take cancels one pending, so a
// reader moving between records of one tree makes no atomic change; the counter is only ever
// above the true count, which a tear-down reads as something held. At zero the arena ends as
// a string's last share would end it (endShares).
inline void shareTaken(Arena *arena) noexcept
{
    VelPrivate::shareTaken(&arena->shares);
}
void dropArenaUnits(Arena *arena, long long units) noexcept;
inline void shareGiven(Arena *arena) noexcept
{
    VelPrivate::shareGiven(&arena->shares);
}
// The count of a record or map that may lie in a slab. A parsed one has one reference (its
// holder's), so its count passing from one to two and back is a share of its arena.
inline void takeCounted(std::atomic<int> &count, const void *self) noexcept;
// False when the count reached zero. The arena is read first: once the count moved, another
// holder may free the object and its slab.
inline bool giveCounted(std::atomic<int> &count, const void *self) noexcept;
// Marks the arena that `p` lies in, if it does, as changed beyond what its counter shows.
inline void markChanged(const void *p) noexcept;
// A heap string the parse made, which records of its arena may hold: registered with the open
// scope's arena. parseCopied: a string the parse made that records will hold without its being
// registered (a copy validation made): the open scope's arena, if any, is marked changed.
void registerHeapString(const VelString &s) noexcept;
void parseCopied() noexcept;

// The reserved range: its base (aligned to slabBytes) with the log2 of its size in the low bits.
// Until the first slab is made it names one byte at the top of the address space, which no
// record (nor null) lies in. Set once, never changed after.
constexpr std::uintptr_t noRange = ~std::uintptr_t(slabBytes - 1);
extern std::atomic<std::uintptr_t> range;

// Whether `p` lies in a slab (else it is heap storage, or null).
inline bool inSlab(const void *p) noexcept
{
    const std::uintptr_t word = range.load(std::memory_order_relaxed);
    return ((reinterpret_cast<std::uintptr_t>(p) - (word & ~std::uintptr_t(slabBytes - 1))) >> (word & 63)) == 0;
}
inline Slab *slabAt(const void *p) noexcept
{
    return reinterpret_cast<Slab *>(reinterpret_cast<std::uintptr_t>(p) & ~std::uintptr_t(slabBytes - 1));
}
// The slab holding `p`, or null for heap storage.
inline Slab *slabOf(const void *p) noexcept
{
    return inSlab(p) ? slabAt(p) : nullptr;
}
inline Arena *arenaAt(const void *p) noexcept
{
    return inSlab(p) ? slabAt(p)->arena : nullptr;
}
inline void takeCounted(std::atomic<int> &count, const void *self) noexcept
{
    if (count.fetch_add(1, std::memory_order_relaxed) == 1)
        if (Arena *arena = arenaAt(self))
            shareTaken(arena);
}
inline bool giveCounted(std::atomic<int> &count, const void *self) noexcept
{
    Arena *const arena = arenaAt(self);
    const int before = count.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 2 && arena)
        shareGiven(arena);
    return before != 1;
}
inline void markChanged(const void *p) noexcept
{
    if (Arena *arena = arenaAt(p))
        arena->dirty.store(true, std::memory_order_relaxed);
}

// Larger records go to the heap: they would waste too much of a slab's end.
constexpr std::size_t largestSlabRecord = 2048;

class Scope;
// The innermost scope open on this thread (initial-exec: the library is linked, not loaded late).
extern constinit thread_local Scope *currentScope __attribute__((tls_model("initial-exec")));

// Storage for one record of `size` bytes: from the open scope's slab, or from the heap.
inline void *allocate(std::size_t size);
// allocate() past the room left in the scope's slab, and where the sanitizer unpoisons.
void *allocateOutOfLine(std::size_t size);
// deallocate() for heap storage, and where the sanitizer poisons what a record leaves.
void deallocateOutOfLine(void *p, std::size_t size) noexcept;

// While a Batch lives on a thread (a tree being torn down), the deaths of records and strings
// in one slab are counted here and taken off the slab's count once per run of them in that slab,
// not once each; the last batch ending on the thread takes off what is left. The slab counted
// before is kept aside: a tree dies children first, so the records made on the way down
// (elements) and those made on the way back up (the text after a child) die by turns.
struct Batch {
    Slab *slab = nullptr; // null whenever no batch is open
    long long dead = 0;
    Slab *other = nullptr; // the slab counted before `slab`, or null
    long long otherDead = 0;
    int depth = 0;
};
extern constinit thread_local Batch batch __attribute__((tls_model("initial-exec")));
// A death in a slab other than the batched one, or with no batch open.
void dropOneSlow(Slab *slab) noexcept;
void endBatch() noexcept;

class Batching {
public:
    Batching() noexcept { ++batch.depth; }
    ~Batching()
    {
        if (--batch.depth == 0)
            endBatch();
    }
    Batching(const Batching &) = delete;
    Batching &operator=(const Batching &) = delete;
};

// One record or string in `slab` died.
inline void dropOne(Slab *slab) noexcept
{
    Batch &b = batch;
    if (b.slab == slab) {
        ++b.dead;
        return;
    }
    dropOneSlow(slab);
}

// Gives back storage from allocate(), whichever way it was made; `size`, when known, is the size
// it was asked with. Inline: a tree that dies gives back every record this way.
inline void deallocate(void *p, std::size_t size = 0) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    deallocateOutOfLine(p, size);
#else
    if (inSlab(p))
        dropOne(slabAt(p));
    else
        deallocateOutOfLine(p, size);
#endif
}

// Where `s` alone holds a slab string, gives it back to its slab now, as its release would in
// the end, and `s` becomes null; any other string is left as it is.
inline void dropSoleString(VelString &s) noexcept
{
#if !defined(__SANITIZE_ADDRESS__)
    // (The sanitizer's build goes the long way, which poisons what the string leaves.)
    if (VelPrivate::ArrayHeader *h = VelLentString::takeSole(s))
        dropOne(reinterpret_cast<Slab *>(reinterpret_cast<char *>(h) - h->lent));
#else
    (void)s;
#endif
}

// `utf8` decoded as VelString::fromUtf8 does, into the open scope's slab; into the heap when no
// scope is open or the string is too large for a slab. Null data gives a null string.
VelString fromUtf8(std::string_view utf8);
// The same for UTF-8 checked well-formed by the caller (the scanner's spans): not checked again.
// Inline: the parse makes one for most text and values.
inline VelString fromWellFormedUtf8(std::string_view utf8);
// `utf8` decoded as fromWellFormedUtf8() does, with storage for a record of `size` bytes as
// allocate() gives it put in `record`: the string right after the record where both fit the room
// left, so that the record comes first in memory.
inline VelString fromWellFormedUtf8After(std::size_t size, std::string_view utf8, void *&record);
// Both, the long way (wellFormed: the UTF-8 is checked).
VelString slabString(std::string_view utf8, bool wellFormed);

// While a scope lives on a thread, allocate() on that thread takes slab storage. Scopes nest;
// the innermost one's slab is used. A scope gives up its current slab when it ends: the slab
// then lives as long as the records in it.
class Scope {
public:
    Scope() noexcept;
    ~Scope();
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    // The heap strings the parse makes are registered, so that the arena can be kept.
    void collectHeapStrings() noexcept { collecting = true; }
    // When the scope ends, its arena goes to `*slot` (with the scope's hold) instead of being let
    // go: for a parse that succeeded, whose document then seals it.
    void keepArena(Arena **slot) noexcept { keep = slot; }

private:
    friend void *allocate(std::size_t size);
    friend void *allocateOutOfLine(std::size_t size);
    friend void parseCopied() noexcept;
    friend void registerHeapString(const VelString &s) noexcept;
    friend VelString slabString(std::string_view utf8, bool wellFormed);
    friend VelString fromWellFormedUtf8(std::string_view utf8);
    friend VelString fromWellFormedUtf8After(std::size_t size, std::string_view utf8, void *&record);
    char *place(std::size_t bytes);
    // The arena, made on first need; null (and no slabs from then on) when none can be had.
    Arena *ensureArena() noexcept;
    [[gnu::noinline]] char *placeInFreshSlab(std::size_t bytes);
    void *take(std::size_t bytes);
    void giveBack(std::size_t bytes) noexcept;
    struct Slab *slab = nullptr;
    char *cursor = nullptr;
    char *end = nullptr;
    long long handed = 0; // records placed in `slab`, not yet added to its count
    bool noSlabs = false; // no slab could be had: the rest comes from the heap
    bool collecting = false;
    Arena *arena = nullptr;
    Arena **keep = nullptr;
    Scope *outer;
};

// For the document an arena was handed to. seal: the parse is over; the counter now is the one
// to come back to. intact: nothing outside the tree holds anything in the arena and nothing
// changed it that the counter cannot show (the caller checks its own links). freeWhole, only
// when intact: gives back the registered heap strings and every slab at once, without reading
// a record, and the arena is gone. letGo: the document no longer holds the arena (its tree is
// walked, or was); its slabs go as their last objects die.
void seal(Arena *arena) noexcept;
bool intact(Arena *arena) noexcept;
void freeWhole(Arena *arena) noexcept;
void letGo(Arena *arena) noexcept;
// Trees given back by freeWhole so far (for tests that tell the two ways apart).
VEL_DOM_EXPORT long long wholeReleases() noexcept;

inline void *allocate(std::size_t size)
{
#if !defined(__SANITIZE_ADDRESS__)
    // Most records: the room left in the scope's slab.
    const std::size_t bytes = (size + 7) & ~std::size_t(7);
    if (Scope *scope = currentScope;
        scope && bytes <= largestSlabRecord && std::size_t(scope->end - scope->cursor) >= bytes) {
        char *at = scope->cursor;
        scope->cursor = at + bytes;
        ++scope->handed;
        return at;
    }
#endif
    return allocateOutOfLine(size);
}

inline VelString fromWellFormedUtf8(std::string_view utf8)
{
#if !defined(__SANITIZE_ADDRESS__)
    // Most: short, with room left in the scope's slab for the most units it can decode to. The
    // block ends where the units it took do.
    if (Scope *scope = currentScope; scope && !utf8.empty()) {
        const std::size_t most = (VelLentString::blockBytes(utf8.size()) + 7) & ~std::size_t(7);
        if (most <= largestSlabRecord && std::size_t(scope->end - scope->cursor) >= most) {
            char *block = scope->cursor;
            const auto offset = std::uint32_t(block - reinterpret_cast<char *>(scope->slab));
            VelString s = VelLentString::fromWellFormedUtf8(utf8, block, offset);
            scope->cursor = block + ((VelLentString::blockBytes(std::size_t(s.size())) + 7) & ~std::size_t(7));
            ++scope->handed;
            return s;
        }
    }
#endif
    return slabString(utf8, true);
}

inline VelString fromWellFormedUtf8After(std::size_t size, std::string_view utf8, void *&record)
{
#if !defined(__SANITIZE_ADDRESS__)
    // Most: both in the room left, checked once.
    const std::size_t bytes = (size + 7) & ~std::size_t(7);
    if (Scope *scope = currentScope; scope && !utf8.empty()) {
        const std::size_t most = (VelLentString::blockBytes(utf8.size()) + 7) & ~std::size_t(7);
        if (most <= largestSlabRecord && bytes <= largestSlabRecord &&
            std::size_t(scope->end - scope->cursor) >= bytes + most) {
            char *at = scope->cursor;
            char *block = at + bytes;
            const auto offset = std::uint32_t(block - reinterpret_cast<char *>(scope->slab));
            VelString s = VelLentString::fromWellFormedUtf8(utf8, block, offset);
            scope->cursor = block + ((VelLentString::blockBytes(std::size_t(s.size())) + 7) & ~std::size_t(7));
            scope->handed += 2;
            record = at;
            return s;
        }
    }
#endif
    void *at = allocate(size);
    try {
        VelString s = fromWellFormedUtf8(utf8);
        record = at;
        return s;
    } catch (...) {
        deallocate(at, size);
        throw;
    }
}

// Bytes of the reserved range in slabs that are neither free nor pooled: what parsed trees (and
// their survivors) hold there, for memory figures beside the heap's.
VEL_DOM_EXPORT std::size_t bytesHeld() noexcept;
// The most free slabs the pool keeps from now on, at least its resident part (for a test of a
// tree that outgrows the pool); 0 gives back the default.
VEL_DOM_EXPORT void limitPool(std::size_t slabs) noexcept;

} // namespace VelDomSlab
