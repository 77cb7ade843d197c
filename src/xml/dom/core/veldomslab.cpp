// Record storage from counted slabs.
#include "veldomslab_p.h"

#include "core/vellentstring_p.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// Storage of a slab that no live record uses stays poisoned, so that the sanitizer still reports
// a record used after its death.
#define VELDOM_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VELDOM_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VELDOM_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define VELDOM_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace VelDomSlab {

namespace {

constexpr std::size_t slabBytes = 64 * 1024;
// Larger records go to the heap: they would waste too much of a slab's end.
constexpr std::size_t largestSlabRecord = 2048;
constexpr long long scopeBias = 1ll << 40;
// Each record is preceded by the slab it lives in (null: heap storage); strings keep their offset
// in their slab in their own header instead. Records need no more than 8-byte alignment, so a
// heap record pays 8 bytes for it (often within the heap's rounding).
constexpr std::size_t tagBytes = sizeof(Slab *);
constexpr std::size_t heapPrefix = tagBytes;
constexpr std::size_t firstRecordOffset = (sizeof(Slab) + 7) & ~std::size_t(7);
// Free slabs are kept for the next parse, so that parsing again does not fault the pages in
// again (on a virtual machine a page fault costs about as much as parsing the page). The pool
// holds no more than the process once had in use, and at most 64 MiB; past the first 16 MiB, a
// pooled slab's pages are given back to the system lazily: it takes them when it needs memory,
// and a slab taken from the pool before that costs no fault.
constexpr int poolCapacity = 1024;
constexpr int poolKeptResident = 256;

static_assert(alignof(Slab) <= 8 && tagBytes == 8);
static_assert(firstRecordOffset > 0 && slabBytes <= UINT32_MAX, "a string's offset in its slab is its nonzero mark");

// Free slabs kept for the next parse, so that repeated parses do not fault pages in again.
struct Pool {
    std::mutex mutex;
    Slab *first = nullptr;
    int count = 0;
};

Pool &pool()
{
    static Pool *p = new Pool; // never destroyed: records may die during static destruction
    return *p;
}

Slab *newSlab()
{
    Slab *slab = nullptr;
    {
        Pool &p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.first) {
            slab = p.first;
            p.first = slab->nextFree;
            --p.count;
        }
    }
    if (!slab)
        slab = static_cast<Slab *>(::operator new(slabBytes));
    slab->live.store(scopeBias, std::memory_order_relaxed);
    slab->nextFree = nullptr;
    VELDOM_SLAB_POISON(reinterpret_cast<char *>(slab) + firstRecordOffset, slabBytes - firstRecordOffset);
    return slab;
}

// The pages of a pooled slab after its header, for the system to take back when it needs them.
void lendPagesBack(Slab *slab) noexcept
{
#if defined(MADV_FREE)
    constexpr std::uintptr_t page = 4096;
    const auto base = reinterpret_cast<std::uintptr_t>(slab);
    const std::uintptr_t from = (base + sizeof(Slab) + page - 1) & ~(page - 1);
    const std::uintptr_t to = (base + slabBytes) & ~(page - 1);
    if (to > from)
        ::madvise(reinterpret_cast<void *>(from), to - from, MADV_FREE); // a refusal only keeps them
#else
    (void)slab;
#endif
}

void freeSlab(Slab *slab) noexcept
{
    {
        Pool &p = pool();
        std::lock_guard<std::mutex> lock(p.mutex);
        if (p.count < poolCapacity) {
            if (p.count >= poolKeptResident)
                lendPagesBack(slab);
            slab->nextFree = p.first;
            p.first = slab;
            ++p.count;
            return;
        }
    }
    VELDOM_SLAB_UNPOISON(slab, slabBytes);
    ::operator delete(slab);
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

// A slab string is counted like a record but carries no tag: its header keeps how far into its
// slab it lies.
void releaseString(void *block, std::size_t bytes, std::uint32_t offset) noexcept
{
    VELDOM_SLAB_POISON(block, rounded(bytes));
    dropCount(reinterpret_cast<Slab *>(static_cast<char *>(block) - offset), 1);
}

constinit thread_local Scope *currentScope __attribute__((tls_model("initial-exec"))) = nullptr;

} // namespace

Scope::Scope() noexcept : outer(currentScope)
{
    currentScope = this;
    VelLentString::setRelease(releaseString);
}

Scope::~Scope()
{
    currentScope = outer;
    if (slab)
        dropCount(slab, scopeBias - handed);
}

char *Scope::place(std::size_t bytes)
{
    if (std::size_t(end - cursor) < bytes) {
        Slab *fresh = newSlab(); // may throw, like any allocation: nothing has changed yet
        if (slab)
            dropCount(slab, scopeBias - handed);
        slab = fresh;
        handed = 0;
        cursor = reinterpret_cast<char *>(fresh) + firstRecordOffset;
        end = reinterpret_cast<char *>(fresh) + slabBytes;
    }
    char *at = cursor;
    cursor += bytes;
    ++handed;
    VELDOM_SLAB_UNPOISON(at, bytes);
    return at;
}

void *Scope::take(std::size_t bytes)
{
    char *at = place(bytes);
    *reinterpret_cast<Slab **>(at) = slab;
    return at + tagBytes;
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
    if (!scope || most > largestSlabRecord)
        return wellFormed ? VelLentString::fromWellFormedUtf8(utf8) : VelString::fromUtf8(utf8);
    char *block = scope->place(most);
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

VelString fromWellFormedUtf8(std::string_view utf8)
{
    return slabString(utf8, true);
}

void *allocate(std::size_t size)
{
    if (Scope *scope = currentScope; scope && size <= largestSlabRecord)
        return scope->take(tagBytes + ((size + 7) & ~std::size_t(7)));
    char *base = static_cast<char *>(::operator new(heapPrefix + size));
    *reinterpret_cast<Slab **>(base + heapPrefix - tagBytes) = nullptr;
    return base + heapPrefix;
}

void deallocateOutOfLine(void *p, std::size_t size) noexcept
{
    if (!p)
        return;
    char *record = static_cast<char *>(p);
    Slab *slab = *reinterpret_cast<Slab **>(record - tagBytes);
    if (!slab) {
        ::operator delete(record - heapPrefix);
        return;
    }
    if (size)
        VELDOM_SLAB_POISON(record - tagBytes, tagBytes + ((size + 7) & ~std::size_t(7)));
    dropCount(slab, 1);
}

void lastRecordGone(Slab *slab) noexcept
{
    freeSlab(slab);
}

} // namespace VelDomSlab
