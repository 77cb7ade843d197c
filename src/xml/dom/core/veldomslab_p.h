// Record storage: node records made while a slab scope is open on a thread come from slabs,
// the others from the heap. A slab counts the records it holds and goes back (to a small pool of
// free slabs, or to the heap) with the last of them, on whatever thread that record dies, so a
// record that outlives its document keeps only its own slab alive.
#pragma once

#include <cstddef>

namespace VelDomSlab {

// Storage for one record of `size` bytes: from the open scope's slab, or from the heap.
void *allocate(std::size_t size);
// Gives back storage from allocate(), whichever way it was made; `size`, when known, is the size
// it was asked with.
void deallocate(void *p, std::size_t size = 0) noexcept;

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
    void *take(std::size_t bytes);
    struct Slab *slab = nullptr;
    char *cursor = nullptr;
    char *end = nullptr;
    long long handed = 0; // records placed in `slab`, not yet added to its count
    Scope *outer;
};

} // namespace VelDomSlab
