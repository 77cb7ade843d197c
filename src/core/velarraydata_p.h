// Shared storage block of VelString and VelByteArray: one allocation with a header
// (reference count, size, capacity) followed by the zero-terminated elements.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <velcore/velstring.h> // ArrayHeader

namespace VelPrivate {

// Gives a lent block back to its lender; `bytes` is the size it was made with, `mark` its header's
// `lent`.
void releaseLent(ArrayHeader *h, std::size_t bytes, std::uint32_t mark) noexcept;
// The share counter of a lent block's home (see ArrayHeader::lent).
inline std::atomic<long long> *lentShares(const ArrayHeader *h) noexcept
{
    return *reinterpret_cast<std::atomic<long long> *const *>(reinterpret_cast<const char *>(h) - h->lent);
}
// Gives up a reference on a lent block whose count was above one, as deref() does.
void derefLentShared(ArrayHeader *h) noexcept;

template <typename T> struct ArrayOps {
    // Largest element count a block may hold; keeps every size computation in range.
    static constexpr std::int64_t maxSize = (std::int64_t(1) << 40);

    static T *elements(ArrayHeader *h) noexcept { return reinterpret_cast<T *>(h + 1); }
    static const T *elements(const ArrayHeader *h) noexcept { return reinterpret_cast<const T *>(h + 1); }

    [[noreturn]] static void outOfMemory() noexcept
    {
        std::fputs("velcore: out of memory\n", stderr);
        std::abort();
    }

    // A block with room for capacity elements plus the terminator, count 1, size 0.
    static ArrayHeader *allocate(std::int64_t capacity) noexcept
    {
        if (capacity < 0)
            capacity = 0;
        if (capacity > maxSize)
            outOfMemory();
        void *p = std::malloc(sizeof(ArrayHeader) + std::size_t(capacity + 1) * sizeof(T));
        if (!p)
            outOfMemory();
        ArrayHeader *h = static_cast<ArrayHeader *>(p);
        new (&h->ref) std::atomic<int>(1);
        h->lent = 0;
        h->size = 0;
        h->capacity = capacity;
        elements(h)[0] = T(0);
        return h;
    }

    static ArrayHeader *copyOf(const T *src, std::int64_t n, std::int64_t capacity) noexcept
    {
        if (capacity < n)
            capacity = n;
        ArrayHeader *h = allocate(capacity);
        if (n > 0)
            std::memcpy(elements(h), src, std::size_t(n) * sizeof(T));
        h->size = n;
        elements(h)[n] = T(0);
        return h;
    }

    // Bytes of a block with room for capacity elements.
    static std::size_t blockBytes(std::int64_t capacity) noexcept
    {
        return sizeof(ArrayHeader) + std::size_t(capacity + 1) * sizeof(T);
    }

    // The block of one holder (count 1) with room for capacity elements, at least its size: the
    // allocator grows or shrinks it in place where it can and remaps large blocks instead of
    // copying them, so growing by appending stays cheap at any size.
    static ArrayHeader *resized(ArrayHeader *h, std::int64_t capacity) noexcept
    {
        if (capacity < h->size)
            capacity = h->size;
        if (capacity > maxSize)
            outOfMemory();
        if (h->lent) {
            // Not the allocator's: callers treat lent blocks as shared, but a copy is never wrong.
            ArrayHeader *copy = copyOf(elements(h), h->size, capacity);
            deref(h);
            return copy;
        }
        void *p = std::realloc(h, sizeof(ArrayHeader) + std::size_t(capacity + 1) * sizeof(T));
        if (!p)
            outOfMemory();
        h = static_cast<ArrayHeader *>(p);
        h->capacity = capacity;
        return h;
    }

    // As VelString's, with a lent block's share counter.
    static void ref(ArrayHeader *h) noexcept
    {
        if (h && h->ref.load(std::memory_order_relaxed) != -1) {
            h->ref.fetch_add(1, std::memory_order_relaxed);
            if (h->lent)
                shareTaken(lentShares(h));
        }
    }

    // As VelString's: a sole holder (count 1) lets go without an atomic change.
    static void deref(ArrayHeader *h) noexcept
    {
        if (!h)
            return;
        const int r = h->ref.load(std::memory_order_acquire);
        if (r == 1) {
            destroy(h);
        } else if (r != -1) {
            if (h->lent)
                derefLentShared(h);
            else if (h->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
                destroy(h);
        }
    }

    // The last holder let go.
    static void destroy(ArrayHeader *h) noexcept
    {
        h->ref.~atomic<int>();
        if (h->lent)
            releaseLent(h, blockBytes(h->capacity), h->lent);
        else
            std::free(h);
    }

    // True when the block may not be written or resized in place: another holder sees it, it is
    // static, or it is lent storage.
    static bool isShared(const ArrayHeader *h) noexcept
    {
        int r = h->ref.load(std::memory_order_acquire);
        return r != 1 || h->lent != 0;
    }

    // Capacity to grow to when at least need elements must fit: geometric, so that
    // repeated appends cost amortised O(1).
    static std::int64_t grownCapacity(std::int64_t current, std::int64_t need) noexcept
    {
        std::int64_t c = current + current / 2;
        if (c < 8)
            c = 8;
        if (c < need)
            c = need;
        if (c > maxSize)
            c = need;
        return c;
    }
};

// Clamps a run [pos, pos + n) to a sequence of length len; n < 0 means "to the end".
// Overflow-safe for any pair of 64-bit values.
inline void clampRun(std::int64_t len, std::int64_t &pos, std::int64_t &n) noexcept
{
    if (n < 0) {
        if (pos < 0)
            pos = 0;
        if (pos > len)
            pos = len;
        n = len - pos;
        return;
    }
    if (pos < 0) {
        // The part of the run before 0 falls away.
        if (n <= -(pos + 1))
            n = 0;
        else
            n += pos;
        pos = 0;
    }
    if (pos > len) {
        pos = len;
        n = 0;
    }
    if (n > len - pos)
        n = len - pos;
}

// Like clampRun, but a negative count selects nothing.
inline void clampRunNoEnd(std::int64_t len, std::int64_t &pos, std::int64_t &n) noexcept
{
    if (n < 0)
        n = 0;
    clampRun(len, pos, n);
}

} // namespace VelPrivate
