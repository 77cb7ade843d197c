// Record storage: node records and the text made while a slab scope is open on a thread come
// from slabs, the others from the heap. A slab counts the records and strings it holds and goes
// back (to a small pool of free slabs, or to the heap) with the last of them, on whatever thread
// that one dies, so a record or string that outlives its document keeps only its own slab alive.
#pragma once

#include <velcore/velstring.h>

#include <atomic>
#include <cstddef>
#include <string_view>

namespace VelDomSlab {

// A slab's count is the number of live records in it, plus a bias while a scope still places
// records in it. The scope adds the records it placed only when it lets the slab go, so placing
// a record costs no atomic operation; the bias keeps the count above zero meanwhile, however
// many of those records die first.
struct Slab {
    std::atomic<long long> live;
    Slab *nextFree;
};

// Storage for one record of `size` bytes: from the open scope's slab, or from the heap. Each
// record is preceded by the slab it lives in (null: heap storage).
void *allocate(std::size_t size);
// deallocate() for heap storage, and where the sanitizer poisons what a record leaves.
void deallocateOutOfLine(void *p, std::size_t size) noexcept;
// The slab's count reached zero.
void lastRecordGone(Slab *slab) noexcept;

// Gives back storage from allocate(), whichever way it was made; `size`, when known, is the size
// it was asked with. Inline: a tree that dies gives back every record this way.
inline void deallocate(void *p, std::size_t size = 0) noexcept
{
#if defined(__SANITIZE_ADDRESS__)
    deallocateOutOfLine(p, size);
#else
    Slab *const slab = p ? *reinterpret_cast<Slab *const *>(static_cast<char *>(p) - sizeof(Slab *)) : nullptr;
    if (!slab) {
        deallocateOutOfLine(p, size);
        return;
    }
    if (slab->live.fetch_sub(1, std::memory_order_acq_rel) == 1)
        lastRecordGone(slab);
#endif
}

// `utf8` decoded as VelString::fromUtf8 does, into the open scope's slab; into the heap when no
// scope is open or the string is too large for a slab. Null data gives a null string.
VelString fromUtf8(std::string_view utf8);
// The same for UTF-8 checked well-formed by the caller (the scanner's spans): not checked again.
VelString fromWellFormedUtf8(std::string_view utf8);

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
    friend VelString slabString(std::string_view utf8, bool wellFormed);
    char *place(std::size_t bytes);
    void *take(std::size_t bytes);
    void giveBack(std::size_t bytes) noexcept;
    struct Slab *slab = nullptr;
    char *cursor = nullptr;
    char *end = nullptr;
    long long handed = 0; // records placed in `slab`, not yet added to its count
    Scope *outer;
};

} // namespace VelDomSlab
