// Record storage from counted slabs.
#include "veldomslab_p.h"

#include "core/vellentstring_p.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
// Storage of a slab that no live record uses stays poisoned, so that the sanitizer still reports
// a record used after its death.
#define VELDOM_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELDOM_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELDOM_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define VELDOM_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace VelDomSlab {

std::atomic<std::uintptr_t> range{noRange};
constinit thread_local Scope *currentScope = nullptr;
constinit thread_local Batch batch;

namespace {

constexpr long long scopeBias = 1ll << 40;
// Strings keep their offset in their slab in their own header.
constexpr std::size_t firstRecordOffset = (sizeof(Slab) + 7) & ~std::size_t(7);
// Free slabs are kept for the next parse, so that parsing again does not fault the pages in
// again (on a virtual machine a page fault costs about as much as parsing the page). The first
// 16 MiB of the pool stay resident; past them a pooled slab's pages are lent back to the system
// (MADV_FREE): it takes them only when it needs memory, and a slab taken from the pool before
// that costs no fault. The pool holds no more than the process once had in use, so it never
// raises the peak a tree set, and at most a quarter of the machine's memory and 1 GiB (at least
// 64 MiB): lent pages still count as the process's until the system takes them, and 1 GiB
// already covers the tree of a 100 MB input of any shape. Past the pool, a free
// slab's pages go back to the system at once; its addresses are kept for a later slab.
constexpr int poolKeptResident = 256;
constexpr std::size_t smallestPool = 1024;
constexpr std::size_t largestPool = 16384;
// The range reserved for slabs: address space only, made usable a step at a time as slabs are
// first needed. A smaller one is taken where the system refuses this much.
constexpr int largestRangeShift = 36; // 64 GiB
constexpr int smallestRangeShift = 28;
constexpr std::size_t commitStep = 16 * slabBytes;

static_assert(alignof(Slab) <= 8);
static_assert((slabBytes & (slabBytes - 1)) == 0 && slabBytes > 63, "the low bits of the range word hold its size");
static_assert(firstRecordOffset > 0 && slabBytes <= UINT32_MAX, "a string's offset in its slab is its nonzero mark");

// Free slabs kept for the next parse, and the state of the range (all under the mutex).
struct Pool {
    std::mutex mutex;
    // Pooled slabs: resident ones (a list through their headers), those freed past the
    // resident part whose pages are still to be lent back (toLend), and those whose pages are lent.
    Slab *first = nullptr;
    int count = 0;
    std::vector<Slab *> toLend;
    std::vector<Slab *> lent;
    // Free slabs whose pages went back to the system.
    std::vector<Slab *> spare;
    char *base = nullptr;
    char *next = nullptr;      // the first address no slab has used yet
    char *committed = nullptr; // usable up to here
    char *limit = nullptr;
    bool reserveFailed = false;
    std::size_t held = 0;     // slabs neither free nor pooled
    std::size_t capacity = 0; // of the pool: see poolCapacity()
};

// Set while toLend holds slabs (read without the mutex by every batch's end).
std::atomic<bool> pendingLend{false};

Pool &pool()
{
    static Pool *p = new Pool; // never destroyed: records may die during static destruction
    return *p;
}

// The most slabs the pool keeps (smallestPool until the range is reserved). Under the mutex.
std::size_t poolCapacity(Pool &p) noexcept
{
    if (!p.capacity) {
        const long pages = ::sysconf(_SC_PHYS_PAGES);
        const long pageBytes = ::sysconf(_SC_PAGESIZE);
        std::size_t most = smallestPool;
        if (pages > 0 && pageBytes > 0)
            most = std::clamp(std::size_t(pages) / 4 / (slabBytes / std::size_t(pageBytes)), smallestPool, largestPool);
        p.capacity = most;
    }
    return p.capacity;
}

// Under the pool's mutex.
bool reserveRange(Pool &p) noexcept
{
    // Under a limit on address space, the range takes no more than a quarter of it.
    int largest = largestRangeShift;
    struct rlimit limit;
    if (::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        while (largest > smallestRangeShift && (rlim_t(1) << largest) > limit.rlim_cur / 4)
            --largest;
    }
    for (int shift = largest; shift >= smallestRangeShift; --shift) {
        const std::size_t bytes = std::size_t(1) << shift;
        void *at = ::mmap(nullptr, bytes + slabBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (at == MAP_FAILED)
            continue;
        const auto aligned = (reinterpret_cast<std::uintptr_t>(at) + slabBytes - 1) & ~std::uintptr_t(slabBytes - 1);
        p.base = p.next = p.committed = reinterpret_cast<char *>(aligned);
        p.limit = p.base + bytes;
#if defined(__SANITIZE_ADDRESS__)
        // Heap blocks that only slab records point to are not leaks.
        __lsan_register_root_region(p.base, bytes);
#endif
        range.store(aligned | std::uintptr_t(shift), std::memory_order_release);
        return true;
    }
    p.reserveFailed = true;
    return false;
}

// A slab no one has used yet, from the range; null when the range is full or refused. Under the
// pool's mutex.
Slab *carveSlab(Pool &p) noexcept
{
    if (!p.base && (p.reserveFailed || !reserveRange(p)))
        return nullptr;
    if (p.next == p.limit)
        return nullptr;
    if (p.next == p.committed) {
        const std::size_t step = std::min<std::size_t>(commitStep, std::size_t(p.limit - p.committed));
        if (::mprotect(p.committed, step, PROT_READ | PROT_WRITE) != 0)
            return nullptr;
        VELDOM_SLAB_POISON(p.committed, step);
        p.committed += step;
    }
    Slab *slab = reinterpret_cast<Slab *>(p.next);
    p.next += slabBytes;
    return slab;
}

// A slab for `arena`, which it joins (one more unit on its counter).
Slab *newSlab(Arena *arena)
{
    Slab *slab = nullptr;
    {
        Pool &p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.first) {
            slab = p.first;
            p.first = slab->nextFree;
            --p.count;
        } else if (!p.toLend.empty()) {
            slab = p.toLend.back();
            p.toLend.pop_back();
        } else if (!p.lent.empty()) {
            slab = p.lent.back();
            p.lent.pop_back();
        } else if (!p.spare.empty()) {
            slab = p.spare.back();
            p.spare.pop_back();
        } else {
            slab = carveSlab(p);
        }
        if (!slab)
            return nullptr;
        ++p.held;
        VELDOM_SLAB_UNPOISON(slab, sizeof(Slab));
        slab->arena = arena;
        slab->live.store(scopeBias, std::memory_order_relaxed);
        slab->nextFree = nullptr;
        slab->previousInArena = nullptr;
        slab->nextInArena = arena->first;
        if (arena->first)
            arena->first->previousInArena = slab;
        arena->first = slab;
    }
    arena->shares.fetch_add(arenaUnit, std::memory_order_relaxed);
    return slab;
}

// Lends back the pages of the slabs in toLend, one call for each run of adjacent slabs (a tree
// that dies frees its slabs mostly in the order they were carved). Under the pool's mutex.
void lendPagesBack(Pool &p) noexcept
{
    std::sort(p.toLend.begin(), p.toLend.end());
    for (std::size_t i = 0; i < p.toLend.size();) {
        std::size_t j = i + 1;
        while (j < p.toLend.size() &&
               reinterpret_cast<char *>(p.toLend[j]) == reinterpret_cast<char *>(p.toLend[j - 1]) + slabBytes)
            ++j;
#if defined(MADV_FREE)
        ::madvise(p.toLend[i], (j - i) * slabBytes, MADV_FREE); // a refusal only keeps them
#endif
        i = j;
    }
    // (lent has room for all of them: see freeSlab.)
    p.lent.insert(p.lent.end(), p.toLend.begin(), p.toLend.end());
    p.toLend.clear();
    pendingLend.store(false, std::memory_order_relaxed);
}

// Slabs freed while no batch is open are lent back at once; in a batch, when it ends, or when
// this many wait.
constexpr std::size_t lendRun = 4096;

// The storage of a slab no object uses any more: poisoned, and under the sanitizer cleared
// first, so that the leak checker (which reads the slab range as a root) sees no stale pointers.
void retire(Slab *slab) noexcept
{
    char *const body = reinterpret_cast<char *>(slab) + firstRecordOffset;
#if defined(__SANITIZE_ADDRESS__)
    VELDOM_SLAB_UNPOISON(body, slabBytes - firstRecordOffset);
    std::memset(body, 0, slabBytes - firstRecordOffset);
#endif
    VELDOM_SLAB_POISON(body, slabBytes - firstRecordOffset);
}

// Takes a slab out of its arena's list. Under the pool's mutex.
void leaveArena(Slab *slab) noexcept
{
    Arena *arena = slab->arena;
    if (slab->previousInArena)
        slab->previousInArena->nextInArena = slab->nextInArena;
    else
        arena->first = slab->nextInArena;
    if (slab->nextInArena)
        slab->nextInArena->previousInArena = slab->previousInArena;
    slab->previousInArena = slab->nextInArena = nullptr;
}

void poolSlab(Pool &p, Slab *slab) noexcept;

void freeSlab(Slab *slab) noexcept
{
    retire(slab);
    Arena *const arena = slab->arena;
    {
        Pool &p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        leaveArena(slab);
        poolSlab(p, slab);
    }
    dropArenaUnits(arena, arenaUnit);
}

// A free slab into the pool, or its pages back to the system. Under the pool's mutex.
void poolSlab(Pool &p, Slab *slab) noexcept
{
    --p.held;
    if (p.count < poolKeptResident) {
        slab->nextFree = p.first;
        p.first = slab;
        ++p.count;
        return;
    }
    const std::size_t pooled = std::size_t(p.count) + p.toLend.size() + p.lent.size();
    if (pooled < poolCapacity(p)) {
        try {
            p.lent.reserve(p.lent.size() + p.toLend.size() + 1);
            p.toLend.push_back(slab);
            pendingLend.store(true, std::memory_order_relaxed);
            if (!batch.depth || p.toLend.size() >= lendRun)
                lendPagesBack(p);
            return;
        } catch (...) {
            // No room to keep it: its pages go back at once, as past the pool.
        }
    }
    ::madvise(slab, slabBytes, MADV_DONTNEED); // a refusal only keeps the pages
    try {
        p.spare.push_back(slab);
    } catch (...) {
        // The pages are back with the system; only the addresses are lost.
    }
}

void lendPending() noexcept
{
    if (!pendingLend.load(std::memory_order_relaxed))
        return;
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    if (!p.toLend.empty())
        lendPagesBack(p);
}

void dropCount(Slab *slab, long long n) noexcept
{
    if (slab->live.fetch_sub(n, std::memory_order_acq_rel) == n)
        freeSlab(slab);
}

constexpr std::size_t rounded(std::size_t bytes)
{
    return (bytes + 7) & ~std::size_t(7);
}

// A slab string is counted like a record; its header keeps how far into its slab it lies.
void releaseString(void *block, std::size_t bytes, std::uint32_t offset) noexcept
{
    VELDOM_SLAB_POISON(block, rounded(bytes));
    dropOne(reinterpret_cast<Slab *>(static_cast<char *>(block) - offset));
}

void endShares(std::atomic<long long> *shares) noexcept
{
    delete reinterpret_cast<Arena *>(shares);
}

static_assert(std::is_standard_layout_v<Arena> && offsetof(Arena, shares) == 0,
              "a lent string's home starts with a pointer to its share counter");
static_assert(offsetof(Slab, arena) == 0, "a lent string's home starts with a pointer to its share counter");

std::atomic<long long> wholeCount{0};

} // namespace

void dropArenaUnits(Arena *arena, long long units) noexcept
{
    if (arena->shares.fetch_sub(units, std::memory_order_acq_rel) == units)
        delete arena;
}

void registerHeapString(const VelString &s) noexcept
{
    Scope *scope = currentScope;
    if (!scope || !scope->collecting)
        return; // an arena that is never kept
    // Only heap strings: a lent one is counted by the arena already, a static one never dies.
    const VelPrivate::ArrayHeader *h = VelPrivate::StringAccess::data(const_cast<VelString &>(s));
    if (!h || h->lent || h->ref.load(std::memory_order_relaxed) == -1)
        return;
    Arena *arena = scope->ensureArena();
    if (!arena)
        return;
    try {
        arena->strings.push_back(s);
    } catch (...) {
        arena->dirty.store(true, std::memory_order_relaxed);
    }
}

void parseCopied() noexcept
{
    if (Scope *scope = currentScope)
        if (Arena *arena = scope->ensureArena())
            arena->dirty.store(true, std::memory_order_relaxed);
}

void seal(Arena *arena) noexcept
{
    // Gives this thread deferred during the parse count as given from here on.
    VelPrivate::flushShares();
    // Nothing else holds what the parse made now: the references beyond the arena's own are
    // its records'.
    try {
        arena->held.reserve(arena->strings.size());
    } catch (...) {
        arena->dirty.store(true, std::memory_order_relaxed);
    }
    if (!arena->dirty.load(std::memory_order_relaxed))
        for (VelString &s : arena->strings)
            arena->held.push_back(VelPrivate::StringAccess::data(s)->ref.load(std::memory_order_acquire) - 1);
    arena->sealed = arena->shares.load(std::memory_order_acquire);
}

bool intact(Arena *arena) noexcept
{
    if (arena->dirty.load(std::memory_order_relaxed))
        return false;
    // Deaths this thread counted but did not apply yet (a batch) lie outside the counter.
    const Batch &b = batch;
    if ((b.slab && b.slab->arena == arena) || (b.other && b.other->arena == arena))
        return false;
    return arena->shares.load(std::memory_order_acquire) == arena->sealed;
}

void freeWhole(Arena *arena) noexcept
{
    // The records' references go with the records; the arena's own with the arena.
    for (std::size_t i = 0; i < arena->held.size(); ++i)
        VelLentString::dropHeld(arena->strings[i], arena->held[i]);
    {
        Pool &p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        while (Slab *slab = arena->first) {
            arena->first = slab->nextInArena;
            retire(slab);
            slab->live.store(0, std::memory_order_relaxed);
            slab->previousInArena = slab->nextInArena = nullptr;
            poolSlab(p, slab);
        }
    }
    lendPending();
    // Nothing else can reach it: no object of the arena is left, and none was held.
    delete arena;
    wholeCount.fetch_add(1, std::memory_order_relaxed);
}

void letGo(Arena *arena) noexcept
{
    // Only a whole release reads them: the arena may outlive its tree (a reader's pending
    // shares keep it) without holding the heap strings too. Its holder's unit keeps it here.
    std::vector<VelString>().swap(arena->strings);
    std::vector<int>().swap(arena->held);
    dropArenaUnits(arena, arenaUnit);
}

long long wholeReleases() noexcept
{
    return wholeCount.load(std::memory_order_relaxed);
}

Scope::Scope() noexcept : outer(currentScope)
{
    currentScope = this;
    VelLentString::setRelease(releaseString);
    VelLentString::setSharesEnd(endShares);
}

Scope::~Scope()
{
    currentScope = outer;
    if (slab)
        dropCount(slab, scopeBias - handed);
    if (!arena)
        return;
    // The claim ends before anyone else can reach the arena.
    VelPrivate::flushShares();
    if (keep && !*keep)
        *keep = arena;
    else
        letGo(arena);
}

Arena *Scope::ensureArena() noexcept
{
    if (!arena && !noSlabs) {
        try {
            arena = new Arena;
        } catch (...) {
            noSlabs = true;
            return nullptr;
        }
        arena->shares.store(arenaUnit, std::memory_order_relaxed); // the scope's hold
        arena->collecting = collecting;
        // Until the scope ends only this thread reaches what it makes.
        VelPrivate::claimShares(&arena->shares);
    }
    return arena;
}

// Out of line: the usual placement, inline in its callers, saves no registers for this.
char *Scope::placeInFreshSlab(std::size_t bytes)
{
    // Where the range is refused (a limit on address space) or full, records and strings come
    // from the heap instead, as outside a parse.
    if (noSlabs || !ensureArena())
        return nullptr;
    Slab *fresh = nullptr;
    try {
        fresh = newSlab(arena);
    } catch (...) {
    }
    if (!fresh) {
        noSlabs = true;
        return nullptr;
    }
    if (slab)
        dropCount(slab, scopeBias - handed);
    slab = fresh;
    handed = 0;
    cursor = reinterpret_cast<char *>(fresh) + firstRecordOffset;
    end = reinterpret_cast<char *>(fresh) + slabBytes;
    char *at = cursor;
    cursor += bytes;
    ++handed;
    VELDOM_SLAB_UNPOISON(at, bytes);
    return at;
}

inline char *Scope::place(std::size_t bytes)
{
    if (std::size_t(end - cursor) < bytes) [[unlikely]]
        return placeInFreshSlab(bytes);
    char *at = cursor;
    cursor += bytes;
    ++handed;
    VELDOM_SLAB_UNPOISON(at, bytes);
    return at;
}

void *Scope::take(std::size_t bytes)
{
    return place(bytes);
}

// The end of the record placed last goes back to the slab.
void Scope::giveBack(std::size_t bytes) noexcept
{
    cursor -= bytes;
    VELDOM_SLAB_POISON(cursor, bytes);
}

// `utf8` decoded into the open scope's slab when it fits; wellFormed: checked by the caller.
VelString slabString(std::string_view utf8, bool wellFormed)
{
    if (!utf8.data())
        return VelString();
    if (utf8.empty())
        return VelString::empty();
    Scope *scope = currentScope;
    const std::size_t most = rounded(VelLentString::blockBytes(utf8.size()));
    char *block = scope && most <= largestSlabRecord ? scope->place(most) : nullptr;
    if (!block) {
        VelString s = wellFormed ? VelLentString::fromWellFormedUtf8(utf8) : VelString::fromUtf8(utf8);
        registerHeapString(s);
        return s;
    }
    const auto offset = std::uint32_t(block - reinterpret_cast<char *>(scope->slab));
    VelString s = wellFormed ? VelLentString::fromWellFormedUtf8(utf8, block, offset)
                             : VelLentString::fromUtf8(utf8, block, offset);
    // Multi-byte sequences took fewer units than bytes.
    scope->giveBack(most - rounded(VelLentString::blockBytes(std::size_t(s.size()))));
    return s;
}

VelString fromUtf8(std::string_view utf8)
{
    return slabString(utf8, false);
}

void *allocateOutOfLine(std::size_t size)
{
    Scope *scope = currentScope;
    if (scope && size <= largestSlabRecord)
        if (void *at = scope->take(rounded(size)))
            return at;
    // A record of the parse outside its arena: the tree can only be walked.
    if (scope && scope->arena)
        scope->arena->dirty.store(true, std::memory_order_relaxed);
    return ::operator new(size);
}

void deallocateOutOfLine(void *p, std::size_t size) noexcept
{
    if (!p)
        return;
    Slab *slab = slabOf(p);
    if (!slab) {
        ::operator delete(p);
        return;
    }
    if (size)
        VELDOM_SLAB_POISON(p, rounded(size));
    dropOne(slab);
}

void dropOneSlow(Slab *slab) noexcept
{
    Batch &b = batch;
    if (!b.depth) {
        dropCount(slab, 1);
        return;
    }
    Slab *const older = b.other;
    const long long olderDead = b.otherDead;
    b.other = b.slab;
    b.otherDead = b.dead;
    b.slab = slab;
    if (older == slab) {
        b.dead = olderDead + 1; // back to the slab before: the two change places
        return;
    }
    b.dead = 1;
    if (older)
        dropCount(older, olderDead);
}

void endBatch() noexcept
{
    Batch &b = batch;
    if (b.slab)
        dropCount(b.slab, b.dead);
    if (b.other)
        dropCount(b.other, b.otherDead);
    b.slab = nullptr;
    b.dead = 0;
    b.other = nullptr;
    b.otherDead = 0;
    lendPending();
    // A tree released leaves no arena alive for this thread's deferred gives (a parse's claim
    // is left for the parse to end).
    if (!VelPrivate::pendingShares.bias)
        VelPrivate::flushShares();
}

void limitPool(std::size_t slabs) noexcept
{
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.capacity = slabs ? std::max<std::size_t>(slabs, poolKeptResident) : 0;
}

std::size_t bytesHeld() noexcept
{
    Pool &p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    return p.held * slabBytes;
}

} // namespace VelDomSlab
