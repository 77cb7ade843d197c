/*
 * A byte array whose copies share one reference-counted block until one of them is changed. A null
 * d is the null array, distinct from an empty one that has a block, though both have size 0.
 * Mutators first make sure that they alone hold the block, mostly through detach(), then edit it,
 * set the size and write a zero byte after the contents. Capacity does not count that byte.
 */
#include <velcore/velbytearray.h>

#include "core/velarraydata_p.h"

#include <algorithm>
#include <cstring>
#include <ostream>

using namespace VelPrivate;

struct VelByteArray::Data : ArrayHeader {};

namespace {

using Ops = ArrayOps<char>;

inline VelByteArray::Data *asData(ArrayHeader *h) noexcept
{
    return static_cast<VelByteArray::Data *>(h);
}
inline char *bytes(VelByteArray::Data *d) noexcept
{
    return Ops::elements(d);
}

// What constData() gives for a null array, so that callers get a terminated string and not a null
// pointer.
const char emptyBytes[1] = {0};

} // namespace

VelByteArray::VelByteArray(const char *s)
{
    if (s) {
        std::int64_t n = std::int64_t(std::strlen(s));
        d = asData(Ops::copyOf(s, n, n));
    }
}

// A negative n means up to the terminator; otherwise exactly n bytes are copied, zero bytes
// included. Null s leaves the array null whatever n is.
VelByteArray::VelByteArray(const char *s, std::int64_t n)
{
    if (s) {
        if (n < 0)
            n = std::int64_t(std::strlen(s));
        d = asData(Ops::copyOf(s, n, n));
    }
}

VelByteArray::VelByteArray(std::int64_t n, char c)
{
    if (n < 0)
        n = 0;
    d = asData(Ops::allocate(n));
    std::memset(bytes(d), c, std::size_t(n));
    d->size = n;
    bytes(d)[n] = 0;
}

VelByteArray::VelByteArray(const VelByteArray &other) noexcept : d(other.d)
{
    Ops::ref(d);
}

VelByteArray::~VelByteArray()
{
    Ops::deref(d);
}

VelByteArray &VelByteArray::operator=(const VelByteArray &other) noexcept
{
    // Taking the new reference before dropping the old one keeps the block alive when both sides
    // already share it, self-assignment included.
    Ops::ref(other.d);
    Ops::deref(d);
    d = other.d;
    return *this;
}

VelByteArray &VelByteArray::operator=(VelByteArray &&other) noexcept
{
    // Without this test a self-move would drop the block and leave the array null.
    if (this != &other) {
        Ops::deref(d);
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

std::int64_t VelByteArray::size() const noexcept
{
    return d ? d->size : 0;
}
std::int64_t VelByteArray::capacity() const noexcept
{
    return d ? d->capacity : 0;
}

const char *VelByteArray::constData() const noexcept
{
    return d ? bytes(d) : emptyBytes;
}

char *VelByteArray::data()
{
    // Unsharing first keeps writes through the pointer out of other copies. A null array gets a
    // block here, so it stops being null.
    detach(size());
    return bytes(d);
}

char VelByteArray::at(std::int64_t i) const noexcept
{
    if (!d || i < 0 || i >= d->size)
        return 0;
    return bytes(d)[i];
}

// Afterwards this array alone holds its block, with room for minCapacity bytes or its present
// size, whichever is larger, and the contents are kept. A shared 5-byte array asked for 3 is
// copied with capacity 5. Pointers taken from bytes(d) earlier may be stale after this call.
void VelByteArray::detach(std::int64_t minCapacity)
{
    if (d && !Ops::isShared(d)) {
        if (d->capacity < minCapacity)
            d = asData(Ops::resized(d, minCapacity));
        return;
    }
    const std::int64_t n = size();
    Data *nd = asData(Ops::copyOf(d ? bytes(d) : nullptr, n, minCapacity < n ? n : minCapacity));
    Ops::deref(d);
    d = nd;
}

VelByteArray &VelByteArray::append(const VelByteArray &b)
{
    if (!b.d)
        return *this;
    // A null array shares b's block instead of copying it, so appending an empty array to a null
    // one makes it empty, no longer null.
    if (!d) {
        *this = b;
        return *this;
    }
    return append(bytes(b.d), b.d->size);
}

VelByteArray &VelByteArray::append(const char *s, std::int64_t n)
{
    if (!s)
        return *this;
    if (n < 0)
        n = std::int64_t(std::strlen(s));
    const std::int64_t len = size();
    // Compared by subtraction because len + n could overflow.
    if (n > Ops::maxSize - len)
        Ops::outOfMemory();
    if (!d || Ops::isShared(d) || d->capacity < len + n) {
        // s may point into our own storage: keep it alive until copied.
        Data *old = d;
        // The extra reference also makes the block count as shared, so detach() copies into a new
        // block and does not resize this one, which would leave s dangling.
        Ops::ref(old);
        detach(Ops::grownCapacity(capacity(), len + n));
        std::memcpy(bytes(d) + len, s, std::size_t(n));
        Ops::deref(old);
    } else if (n > 0) {
        // The block stays where it is, but s may be a range of it, hence memmove.
        std::memmove(bytes(d) + len, s, std::size_t(n));
    }
    d->size = len + n;
    bytes(d)[len + n] = 0;
    return *this;
}

VelByteArray &VelByteArray::append(const char *s)
{
    return s ? append(s, std::int64_t(std::strlen(s))) : *this;
}

VelByteArray &VelByteArray::append(char c)
{
    return append(&c, 1);
}

VelByteArray &VelByteArray::insert(std::int64_t pos, const VelByteArray &b)
{
    if (!b.d)
        return *this;
    return replace(pos, 0, b);
}

VelByteArray &VelByteArray::remove(std::int64_t pos, std::int64_t n)
{
    if (!d)
        return *this;
    // The moves below rely on pos + n lying within the size after this call.
    clampRunNoEnd(d->size, pos, n);
    if (n == 0)
        return *this;
    detach(d->size);
    char *b = bytes(d);
    // Removing 2 bytes at 1 from "abcdef" moves the 3 bytes "def" down to index 1, leaving "adef"
    // with size 4.
    std::memmove(b + pos, b + pos + n, std::size_t(d->size - pos - n));
    d->size -= n;
    b[d->size] = 0;
    return *this;
}

VelByteArray &VelByteArray::replace(std::int64_t pos, std::int64_t n, const VelByteArray &after)
{
    const std::int64_t len = size();
    clampRunNoEnd(len, pos, n);
    const std::int64_t an = after.size();
    // A null array has nothing to cut, so it takes over the replacement's block whatever pos and n
    // were.
    if (!d) {
        if (after.d)
            *this = after;
        return *this;
    }
    if (n == 0 && an == 0)
        return *this;
    if (an - n > Ops::maxSize - len)
        Ops::outOfMemory();
    const std::int64_t newLen = len - n + an;
    // A new block is also needed when the replacement is this very array: moving the tail in place
    // would overwrite bytes still to be copied.
    if (Ops::isShared(d) || d->capacity < newLen || after.d == d) {
        // Spare room is asked for only when the text gets longer; otherwise the block is cut to
        // the exact length.
        Data *nd = asData(Ops::allocate(newLen > len ? Ops::grownCapacity(d->capacity, newLen) : newLen));
        char *dst = bytes(nd);
        const char *src = bytes(d);
        std::memcpy(dst, src, std::size_t(pos));
        if (an)
            std::memcpy(dst + pos, after.constData(), std::size_t(an));
        std::memcpy(dst + pos + an, src + pos + n, std::size_t(len - pos - n));
        nd->size = newLen;
        dst[newLen] = 0;
        Ops::deref(d);
        d = nd;
        return *this;
    }
    char *b = bytes(d);
    // The tail has to move before the replacement is written over it. Replacing 2 bytes at 1 of
    // "abcdef" with "XYZW" moves "def" from 3 to 5, then fills 1 to 4, giving "aXYZWdef".
    std::memmove(b + pos + an, b + pos + n, std::size_t(len - pos - n));
    if (an)
        std::memcpy(b + pos, after.constData(), std::size_t(an));
    d->size = newLen;
    b[newLen] = 0;
    return *this;
}

// Replaces matches from left to right without overlap and does not search the inserted text again:
// "aaa" with "aa" replaced by "b" becomes "ba". With no match the block is left alone and stays
// shared.
VelByteArray &VelByteArray::replace(const VelByteArray &before, const VelByteArray &after)
{
    if (!d || before.isEmpty())
        return *this;
    const std::string_view hay = view();
    const std::string_view needle = before.view();
    std::size_t at = hay.find(needle);
    if (at == std::string_view::npos)
        return *this;
    const VelByteArray keepThis = *this; // before/after may share our block
    const VelByteArray keepAfter = after;
    VelByteArray out("");
    out.reserve(size());
    std::size_t from = 0;
    while (at != std::string_view::npos) {
        out.append(hay.data() + from, std::int64_t(at - from));
        out.append(keepAfter.constData(), keepAfter.size());
        from = at + needle.size();
        at = hay.find(needle, from);
    }
    out.append(hay.data() + from, std::int64_t(hay.size() - from));
    *this = std::move(out);
    return *this;
}

void VelByteArray::truncate(std::int64_t pos)
{
    if (!d)
        return;
    if (pos < 0)
        pos = 0;
    if (pos >= d->size)
        return;
    // Only the part that is kept gets copied; an unshared block is cut in place and keeps its
    // capacity.
    if (Ops::isShared(d)) {
        Data *nd = asData(Ops::copyOf(bytes(d), pos, pos));
        Ops::deref(d);
        d = nd;
        return;
    }
    d->size = pos;
    bytes(d)[pos] = 0;
}

void VelByteArray::resize(std::int64_t n)
{
    if (n < 0)
        n = 0;
    if (n > Ops::maxSize)
        Ops::outOfMemory();
    const std::int64_t len = size();
    if (n <= len) {
        // Even resize(0) turns a null array into an empty one.
        if (!d)
            *this = VelByteArray("");
        truncate(n);
        return;
    }
    // Growing past the capacity asks for spare room, so that repeated small resizes need not each
    // reallocate. When the capacity is enough, this call only unshares the block.
    detach(n > capacity() ? Ops::grownCapacity(capacity(), n) : n);
    std::memset(bytes(d) + len, 0, std::size_t(n - len));
    d->size = n;
    bytes(d)[n] = 0;
}

void VelByteArray::reserve(std::int64_t n)
{
    if (n < size())
        n = size();
    // A reservation is only a hint, so an impossible one is ignored; append() and resize() call
    // outOfMemory() instead.
    if (n > Ops::maxSize)
        return;
    if (!d || Ops::isShared(d) || d->capacity < n)
        detach(n);
}

VelByteArray VelByteArray::left(std::int64_t n) const
{
    // A negative n means the whole array, as does one at or past the size; the result then shares
    // the block.
    if (!d || n < 0 || n >= d->size)
        return *this;
    return VelByteArray(bytes(d), n);
}

VelByteArray VelByteArray::mid(std::int64_t pos, std::int64_t n) const
{
    if (!d)
        return VelByteArray();
    clampRun(d->size, pos, n);
    if (pos == 0 && n == d->size)
        return *this;
    return VelByteArray(bytes(d) + pos, n);
}

std::int64_t VelByteArray::indexOf(const VelByteArray &b, std::int64_t from) const noexcept
{
    const std::int64_t n = size();
    // A negative start counts from the end: with size 5, -2 becomes 3, and -9 becomes 0.
    if (from < 0) {
        from += n;
        if (from < 0)
            from = 0;
    }
    // Starting exactly at the end is allowed, because an empty needle is found there. The
    // single-character search below has nothing to find at that point and returns -1.
    if (from > n)
        return -1;
    std::size_t r = view().find(b.view(), std::size_t(from));
    return r == std::string_view::npos ? -1 : std::int64_t(r);
}

std::int64_t VelByteArray::indexOf(char c, std::int64_t from) const noexcept
{
    const std::int64_t n = size();
    if (from < 0) {
        from += n;
        if (from < 0)
            from = 0;
    }
    if (from >= n)
        return -1;
    const void *p = std::memchr(constData() + from, c, std::size_t(n - from));
    return p ? static_cast<const char *>(p) - constData() : -1;
}

bool VelByteArray::startsWith(const VelByteArray &b) const noexcept
{
    return view().substr(0, b.view().size()) == b.view();
}

bool VelByteArray::endsWith(const VelByteArray &b) const noexcept
{
    const std::string_view v = view(), e = b.view();
    // The length test has to come first, as the unsigned subtraction would wrap for a longer
    // suffix.
    return e.size() <= v.size() && v.substr(v.size() - e.size()) == e;
}

// Compares bytes only, so a null array equals an empty one.
bool operator==(const VelByteArray &a, const VelByteArray &b) noexcept
{
    return a.view() == b.view();
}

bool operator==(const VelByteArray &a, const char *b) noexcept
{
    return a.view() == (b ? std::string_view(b) : std::string_view());
}

VelByteArray operator+(const VelByteArray &a, const VelByteArray &b)
{
    // Shares b's block; the sum is null only when both sides are.
    if (a.isNull())
        return b;
    VelByteArray r("");
    r.reserve(a.size() + b.size());
    r.append(a.constData(), a.size());
    r.append(b);
    return r;
}

std::ostream &operator<<(std::ostream &os, const VelByteArray &b)
{
    return os.write(b.constData(), std::streamsize(b.size()));
}
