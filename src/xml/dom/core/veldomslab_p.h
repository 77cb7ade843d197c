// Record storage: node records and the text made while a slab scope is open on a thread come
// from slabs, the others from the heap. A slab counts the records and strings it holds and goes
// back (to a small pool of free slabs, or to the heap) with the last of them, on whatever thread
// that one dies, so a record or string that outlives its document keeps only its own slab alive.
#pragma once

#include <velcore/velstring.h>

#include <cstddef>
#include <string_view>

namespace VelDomSlab {

// Storage for one record of `size` bytes: from the open scope's slab, or from the heap.
void *allocate(std::size_t size);
// Gives back storage from allocate(), whichever way it was made; `size`, when known, is the size
// it was asked with.
void deallocate(void *p, std::size_t size = 0) noexcept;

// `utf8` decoded as VelString::fromUtf8 does, into the open scope's slab; into the heap when no
// scope is open or the string is too large for a slab. Null data gives a null string.
VelString fromUtf8(std::string_view utf8);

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
    friend VelString fromUtf8(std::string_view utf8);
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
