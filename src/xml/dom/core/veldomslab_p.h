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

namespace VelDomSlab {

constexpr std::size_t slabBytes = 64 * 1024;

// A slab's count is the number of live records in it, plus a bias while a scope still places
// records in it. The scope adds the records it placed only when it lets the slab go, so placing
// a record costs no atomic operation; the bias keeps the count above zero meanwhile, however
// many of those records die first.
struct Slab {
    std::atomic<long long> live;
    Slab *nextFree;
};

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

private:
    friend void *allocate(std::size_t size);
    friend void *allocateOutOfLine(std::size_t size);
    friend VelString slabString(std::string_view utf8, bool wellFormed);
    friend VelString fromWellFormedUtf8(std::string_view utf8);
    friend VelString fromWellFormedUtf8After(std::size_t size, std::string_view utf8, void *&record);
    char *place(std::size_t bytes);
    [[gnu::noinline]] char *placeInFreshSlab(std::size_t bytes);
    void *take(std::size_t bytes);
    void giveBack(std::size_t bytes) noexcept;
    struct Slab *slab = nullptr;
    char *cursor = nullptr;
    char *end = nullptr;
    long long handed = 0; // records placed in `slab`, not yet added to its count
    bool noSlabs = false; // no slab could be had: the rest comes from the heap
    Scope *outer;
};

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
