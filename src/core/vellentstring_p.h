// Strings in storage lent by another part of the library (the document's slabs, during a parse).
// Such a block does not come from malloc: when its last holder lets go it goes back through the
// lender's release function, and anything that would write into it or resize it in place copies
// it to an ordinary block first, as for a block another holder sees.
#pragma once

#include <velcore/velstring.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct VelPrivate::StringAccess {
    static VelString adopt(VelString::Data *d) noexcept { return VelString(d); }
    static VelString::Data *&data(VelString &s) noexcept { return s.d; }
};

namespace VelLentString {

// Takes back a block whose last holder let go; `bytes` is blockBytes() of the units it holds and
// `mark` the value the block was made with.
using Release = void (*)(void *block, std::size_t bytes, std::uint32_t mark) noexcept;

// The lender's release function; set before its first block is made, never changed after.
VEL_CORE_EXPORT void setRelease(Release release) noexcept;

// The lending contract: the `mark` a block is made with is how far past the start of its home
// (the lender's unit of storage) it lies, and the home starts with a pointer to the lender's
// share counter, a std::atomic<long long> that every holder of one of its blocks can reach.
// Each reference a block gets while it has one already adds one to that counter, and each
// reference given up while others remain takes one off, so that the counter tells the lender
// whether anyone beyond a block's first holder still holds it, without a call on the way. The
// take-offs go through the thread's pending entry (VelPrivate::PendingShares): the counter may
// stand above the true count until the thread flushes (VelPrivate::flushShares), never below.
// The counter must live as long as any of its blocks does, and while it is above zero; when a
// string (or a flush) takes it to zero, `end` (set with setSharesEnd, before the first block)
// is given it.
using SharesEnd = void (*)(std::atomic<long long> *shares) noexcept;
VEL_CORE_EXPORT void setSharesEnd(SharesEnd end) noexcept;

// Bytes a block of `units` UTF-16 code units takes, its header and terminator included. Blocks
// are 8-byte aligned.
constexpr std::size_t blockBytes(std::size_t units) noexcept
{
    return sizeof(VelPrivate::ArrayHeader) + (units + 1) * sizeof(char16_t);
}

// `utf8` decoded into `block`, which has blockBytes(utf8.size()) bytes (no byte decodes to more
// than one unit), as VelString::fromUtf8 decodes it. The string's size() is the units it took:
// the storage past blockBytes(size()) is the caller's again. `mark`, nonzero, is the lender's
// own (where the block lies in its storage, say): the release function gets it back.
VEL_CORE_EXPORT VelString fromUtf8(std::string_view utf8, void *block, std::uint32_t mark) noexcept;

// The same for UTF-8 that the caller has checked is well-formed, as the XML scanner checks what
// it hands on: decoded without a check (VelPrivate::decodeWellFormedUtf8). Ill-formed input gives
// unspecified units, never a read or write out of bounds.
VEL_CORE_EXPORT VelString fromWellFormedUtf8(std::string_view utf8, void *block, std::uint32_t mark) noexcept;
// The same into an ordinary heap string, for text too large for the lender; null data gives a
// null string.
VEL_CORE_EXPORT VelString fromWellFormedUtf8(std::string_view utf8);

// For the lender itself: when `s` is the only holder of a lent block, `s` becomes null and the
// block is the caller's to take back (as its release function would be given it, at once and
// without a call). Null, with `s` unchanged, for any other string. A count of 1 is `s` alone:
// nobody else can take a reference without one.
inline VelPrivate::ArrayHeader *takeSole(VelString &s) noexcept
{
    VelString::Data *&d = VelPrivate::StringAccess::data(s);
    VelString::Data *const h = d;
    if (!h || !h->lent || h->ref.load(std::memory_order_acquire) != 1)
        return nullptr;
    d = nullptr;
    return h;
}

// A copy of `s` for a lender that adds the shares such copies take to the counter itself
// (`owed` of them, all on `owedTo`), before anyone else can reach it: a lent block's further
// reference then moves no counter here. Any other string is copied as usual.
inline VelString copyOwing(const VelString &s, std::atomic<long long> *&owedTo, long long &owed) noexcept
{
    VelString::Data *const d = VelPrivate::StringAccess::data(const_cast<VelString &>(s));
    if (!d || !d->lent || d->ref.load(std::memory_order_relaxed) == -1)
        return s;
    std::atomic<long long> *const shares =
        *reinterpret_cast<std::atomic<long long> *const *>(reinterpret_cast<char *>(d) - d->lent);
    if (shares != owedTo) {
        if (owed)
            owedTo->fetch_add(owed, std::memory_order_relaxed);
        owedTo = shares;
        owed = 0;
    }
    d->ref.fetch_add(1, std::memory_order_relaxed);
    ++owed;
    return VelPrivate::StringAccess::adopt(d);
}
inline void settleOwed(std::atomic<long long> *&owedTo, long long &owed) noexcept
{
    if (owed)
        owedTo->fetch_add(owed, std::memory_order_relaxed);
    owed = 0;
}

// For storage that held `n` references to `s` and is given back without its holders' destructors
// running (a lender freeing a whole unit of storage at once): those references are dropped. `s`
// keeps its own, so the block never dies here.
inline void dropHeld(VelString &s, int n) noexcept
{
    VelString::Data *const d = VelPrivate::StringAccess::data(s);
    if (d && n > 0 && d->ref.load(std::memory_order_relaxed) != -1)
        d->ref.fetch_sub(n, std::memory_order_acq_rel);
}

} // namespace VelLentString
