#include <velcore/velbytearray.h>
#include <velcore/velstring.h>

#include "core/velarraydata_p.h"
#include "core/vellentstring_p.h"
#include "core/velstaticstring_p.h"
#include "core/velunicode_p.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <ostream>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace VelPrivate;

namespace {

using Ops = ArrayOps<char16_t>;

struct StaticEmptyString {
    VelString::Data header;
    char16_t zero[4];
};

StaticEmptyString staticEmpty = {{{{-1}, 0, 0, 0}}, {0, 0, 0, 0}};

inline VelString::Data *asData(ArrayHeader *h) noexcept
{
    return static_cast<VelString::Data *>(h);
}
inline char16_t *units(VelString::Data *d) noexcept
{
    return Ops::elements(d);
}

inline bool isSpaceUnit(char16_t c) noexcept
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x9 && c <= 0xD);
    if (c < 0x85)
        return false;
    return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

// Prefix table for a linear-time search of needle (read through at(), so that the same code
// searches forwards and backwards).
template <typename At> std::vector<std::int64_t> failureTable(std::int64_t m, At at)
{
    std::vector<std::int64_t> f(std::size_t(m), 0);
    std::int64_t k = 0;
    for (std::int64_t q = 1; q < m; ++q) {
        while (k > 0 && at(k) != at(q))
            k = f[std::size_t(k - 1)];
        if (at(k) == at(q))
            ++k;
        f[std::size_t(q)] = k;
    }
    return f;
}

// First position >= 0 where the needle matches in the haystack, both read through accessors.
template <typename HAt, typename NAt> std::int64_t kmpSearch(std::int64_t n, HAt hat, std::int64_t m, NAt nat)
{
    std::vector<std::int64_t> f = failureTable(m, nat);
    std::int64_t q = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        while (q > 0 && nat(q) != hat(i))
            q = f[std::size_t(q - 1)];
        if (nat(q) == hat(i))
            ++q;
        if (q == m)
            return i - m + 1;
    }
    return -1;
}

// Needles up to this length are searched naively: the cost is bounded by a small factor.
constexpr std::int64_t naiveSearchLimit = 16;

std::int64_t findForward(const char16_t *h, std::int64_t n, const char16_t *s, std::int64_t m, std::int64_t from)
{
    if (m == 0)
        return from <= n ? from : -1;
    if (m > n - from)
        return -1;
    if (m <= naiveSearchLimit || n - from < 256) {
        const char16_t first = s[0];
        const std::int64_t last = n - m;
        for (std::int64_t i = from; i <= last; ++i) {
            if (h[i] == first && std::memcmp(h + i + 1, s + 1, std::size_t(m - 1) * 2) == 0)
                return i;
        }
        return -1;
    }
    std::int64_t r = kmpSearch(
        n - from, [h, from](std::int64_t i) { return h[from + i]; }, m, [s](std::int64_t i) { return s[i]; });
    return r < 0 ? -1 : r + from;
}

// Last position <= from where s starts.
std::int64_t findBackward(const char16_t *h, std::int64_t n, const char16_t *s, std::int64_t m, std::int64_t from)
{
    if (from > n - m)
        from = n - m;
    if (from < 0)
        return -1;
    if (m == 0)
        return from;
    if (m <= naiveSearchLimit || from < 256) {
        for (std::int64_t i = from; i >= 0; --i) {
            if (h[i] == s[0] && std::memcmp(h + i + 1, s + 1, std::size_t(m - 1) * 2) == 0)
                return i;
        }
        return -1;
    }
    // Search the reversed haystack prefix [0, from + m) for the reversed needle.
    const std::int64_t end = from + m;
    std::int64_t r = kmpSearch(
        end, [h, end](std::int64_t i) { return h[end - 1 - i]; }, m, [s, m](std::int64_t i) { return s[m - 1 - i]; });
    return r < 0 ? -1 : end - r - m;
}

// Digits of an unsigned magnitude in base 2..36, lower case, written backwards from *end.
char *writeUnsigned(unsigned long long v, int base, char *end)
{
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    do {
        *--end = digits[v % unsigned(base)];
        v /= unsigned(base);
    } while (v);
    return end;
}

VelString integerString(unsigned long long magnitude, bool negative, int base)
{
    if (base < 2 || base > 36)
        base = 10;
    char buf[72];
    char *end = buf + sizeof buf;
    char *p = writeUnsigned(magnitude, base, end);
    if (negative)
        *--p = '-';
    return VelString::fromLatin1(std::string_view(p, std::size_t(end - p)));
}

VelString signedString(long long n, int base)
{
    unsigned long long mag = n < 0 ? 0ULL - static_cast<unsigned long long>(n) : static_cast<unsigned long long>(n);
    return integerString(mag, n < 0, base);
}

} // namespace

// ---- VelLatin1StringView / VelAnyStringView

VelLatin1StringView::VelLatin1StringView(const char *s) noexcept
    : m_data(s), m_size(s ? std::int64_t(std::strlen(s)) : 0)
{
}

VelAnyStringView::VelAnyStringView(const char *utf8) noexcept
    : m_data(utf8), m_size(utf8 ? std::int64_t(std::strlen(utf8)) : 0), m_encoding(Encoding::Utf8)
{
}

VelString VelAnyStringView::toString() const
{
    if (!m_data)
        return VelString();
    switch (m_encoding) {
    case Encoding::Utf8:
        return VelString::fromUtf8(std::string_view(static_cast<const char *>(m_data), std::size_t(m_size)));
    case Encoding::Latin1:
        return VelString::fromLatin1(std::string_view(static_cast<const char *>(m_data), std::size_t(m_size)));
    case Encoding::Utf16:
        return VelString(static_cast<const char16_t *>(m_data), m_size);
    }
    return VelString();
}

// ---- construction

VelString::VelString(const char *utf8)
{
    if (utf8)
        *this = fromUtf8(std::string_view(utf8));
}

VelString::VelString(const char16_t *utf16)
{
    if (utf16) {
        std::int64_t n = std::int64_t(std::char_traits<char16_t>::length(utf16));
        d = asData(Ops::copyOf(utf16, n, n));
    }
}

VelString::VelString(const char16_t *utf16, std::int64_t n)
{
    if (utf16) {
        if (n < 0)
            n = std::int64_t(std::char_traits<char16_t>::length(utf16));
        d = asData(Ops::copyOf(utf16, n, n));
    }
}

VelString::VelString(std::int64_t n, char16_t c)
{
    if (n < 0)
        n = 0;
    d = asData(Ops::allocate(n));
    std::fill_n(units(d), n, c);
    d->size = n;
    units(d)[n] = 0;
}

VelString::VelString(char16_t c)
{
    d = asData(Ops::allocate(1));
    units(d)[0] = c;
    units(d)[1] = 0;
    d->size = 1;
}

void VelString::destroy(Data *d) noexcept
{
    Ops::destroy(d);
}

VelString &VelString::operator=(VelString &&other) noexcept
{
    if (this != &other) {
        Ops::deref(d);
        d = other.d;
        other.d = nullptr;
    }
    return *this;
}

VelString &VelString::operator=(const char *utf8)
{
    *this = VelString(utf8);
    return *this;
}

namespace {

// Decodes n bytes of UTF-8 into dst (room for n units), the ASCII start widened at once; answers
// the units written.
std::int64_t utf8ToUnits(const unsigned char *s, std::int64_t n, char16_t *dst) noexcept
{
    const std::int64_t ascii = widenAsciiPrefix(s, n, dst);
    std::int64_t len = ascii;
    if (ascii < n)
        len += decodeUtf8(s + ascii, n - ascii, dst + ascii);
    return len;
}

} // namespace

namespace {

// A heap string of n bytes of UTF-8 decoded by `decode`.
template <std::int64_t (*decode)(const unsigned char *, std::int64_t, char16_t *) noexcept>
VelString::Data *heapFromUtf8(std::string_view utf8)
{
    const std::int64_t n = std::int64_t(utf8.size());
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8.data());
    VelString::Data *d = asData(Ops::allocate(n));
    char16_t *dst = units(d);
    const std::int64_t len = decode(s, n, dst);
    d->size = len;
    dst[len] = 0;
    // Room was made for one unit a byte; give back what multi-byte sequences left unused once
    // it is worth an allocation granule, since the string may be kept for long (many text
    // nodes). Not for large blocks: some allocators shrink by copying, holding both at once.
    if (n - len >= 8 && n <= (std::int64_t(1) << 20))
        d = asData(Ops::resized(d, len));
    return d;
}

// A lent block of `utf8` decoded by `decode`.
template <std::int64_t (*decode)(const unsigned char *, std::int64_t, char16_t *) noexcept>
VelString::Data *lentFromUtf8(std::string_view utf8, void *block, std::uint32_t mark) noexcept
{
    const std::int64_t n = std::int64_t(utf8.size());
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8.data());
    VelString::Data *d = static_cast<VelString::Data *>(block);
    new (&d->ref) std::atomic<int>(1);
    d->lent = mark;
    char16_t *dst = units(d);
    const std::int64_t len = decode(s, n, dst);
    d->size = len;
    d->capacity = len;
    dst[len] = 0;
    return d;
}

} // namespace

VelString VelString::fromUtf8(std::string_view utf8)
{
    if (!utf8.data())
        return VelString();
    return VelString(heapFromUtf8<utf8ToUnits>(utf8));
}

namespace {

std::atomic<VelLentString::Release> lentRelease{nullptr};

} // namespace

void VelPrivate::releaseLent(ArrayHeader *h, std::size_t bytes, std::uint32_t mark) noexcept
{
    lentRelease.load(std::memory_order_acquire)(h, bytes, mark);
}

void VelLentString::setRelease(Release release) noexcept
{
    lentRelease.store(release, std::memory_order_release);
}

namespace {

std::atomic<VelLentString::SharesEnd> lentSharesEnd{nullptr};

} // namespace

void VelLentString::setSharesEnd(SharesEnd end) noexcept
{
    lentSharesEnd.store(end, std::memory_order_release);
}

void VelPrivate::derefLentShared(ArrayHeader *h) noexcept
{
    // Read before the count moves: from then on another holder may free the block and its home.
    std::atomic<long long> *const shares = lentShares(h);
    if (h->ref.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        Ops::destroy(h); // the others let go meanwhile: this was the block's last reference
        return;
    }
    shareGiven(shares);
}

// A thread's pending shares. Why the deferral is exact:
// - A counter is never below the true number of shares held in it: it is that number plus the
//   pending gives of every thread. A give only ever lags; a take on the pending counter cancels
//   a give this thread made before, which the counter still shows; any other take is an atomic
//   add made before the holder lets go of what it moved from (take before release).
// - So a counter at the value its lender expects when nothing is held (the document's tear-down
//   reads it) proves that nothing is held and nothing is pending; a pending give only makes the
//   lender take its careful way. A counter cannot reach zero (its lender's end) while a thread
//   has gives pending on it, so the pointer kept here stays valid while n > 0; with n == 0 it
//   may dangle, and is then only compared, never followed.
// - Orderings: the flush is one fetch_sub with release (and acquire, for the end it may run),
//   made after everything this thread did with the shares it gave; a reader of the counter that
//   loads with acquire and sees the flushed value therefore sees all of that. Takes stay relaxed
//   adds: they are read-modify-writes, so they never break a release sequence.
// - A thread flushes when it moves to another counter, when a lender asks (a document's seal
//   and tear-down, the end of a tree's release), and at its exit. After its exit flush (thread
//   destructors may still run library code) it gives and takes on the counters directly.
// - A claim (claimShares) lets this thread's takes run ahead of its gives, the counter then
//   below the true count: only while no other thread can reach the counter, and a claimed
//   counter is far above zero (its lender's own hold), so nothing reads it or ends it meanwhile.
//   The lender flushes before it lets anyone else reach the counter.
constinit thread_local VelPrivate::PendingShares VelPrivate::pendingShares{nullptr, 0, 0};

namespace {

// The entry of a thread whose exit flush ran.
std::atomic<long long> *const exitedMark = reinterpret_cast<std::atomic<long long> *>(alignof(std::atomic<long long>));

void giveDirect(std::atomic<long long> *counter, long long n) noexcept
{
    if (counter->fetch_sub(n, std::memory_order_acq_rel) == n)
        lentSharesEnd.load(std::memory_order_acquire)(counter);
}

// How far up a claim starts the entry: more takes than any thread can make in a claim.
constexpr long long claimBias = 1ll << 60;

void flushEntry(VelPrivate::PendingShares &p) noexcept
{
    std::atomic<long long> *const counter = p.counter;
    const long long n = p.n - p.bias;
    p.n = 0;
    p.bias = 0;
    if (n > 0) {
        p.counter = nullptr; // the end may run library code that gives again
        giveDirect(counter, n);
    } else if (n < 0) {
        counter->fetch_add(-n, std::memory_order_acq_rel);
    }
}

struct ExitFlush {
    void arm() noexcept {}
    ~ExitFlush()
    {
        VelPrivate::PendingShares &p = VelPrivate::pendingShares;
        flushEntry(p);
        p.counter = exitedMark;
    }
};

// False once the thread's exit flush ran; makes sure it will run otherwise.
bool entryUsable(VelPrivate::PendingShares &p) noexcept
{
    if (p.counter == exitedMark)
        return false;
    thread_local ExitFlush exitFlush;
    exitFlush.arm();
    return true;
}

} // namespace

void VelPrivate::shareGivenElsewhere(std::atomic<long long> *counter) noexcept
{
    PendingShares &p = pendingShares;
    if (!entryUsable(p)) {
        giveDirect(counter, 1);
        return;
    }
    flushEntry(p);
    p.counter = counter;
    p.n = 1;
}

void VelPrivate::shareTakenElsewhere(std::atomic<long long> *counter) noexcept
{
    PendingShares &p = pendingShares;
    counter->fetch_add(1, std::memory_order_relaxed);
    if (p.counter == counter || !entryUsable(p))
        return;
    flushEntry(p);
    p.counter = counter;
}

void VelPrivate::flushShares() noexcept
{
    PendingShares &p = pendingShares;
    if (p.n != p.bias)
        flushEntry(p);
    p.bias = p.n = 0;
}

void VelPrivate::claimShares(std::atomic<long long> *counter) noexcept
{
    PendingShares &p = pendingShares;
    if (!entryUsable(p))
        return;
    flushEntry(p);
    p.counter = counter;
    p.n = p.bias = claimBias;
}

void VelString::derefShared(Data *d) noexcept
{
    VelPrivate::derefLentShared(d);
}

VelString VelStaticString::make(std::u16string_view units)
{
    VelString::Data *d = asData(Ops::copyOf(units.data(), std::int64_t(units.size()), std::int64_t(units.size())));
    d->ref.store(-1, std::memory_order_relaxed);
    return StringAccess::adopt(d);
}

VelString VelLentString::fromUtf8(std::string_view utf8, void *block, std::uint32_t mark) noexcept
{
    return StringAccess::adopt(lentFromUtf8<utf8ToUnits>(utf8, block, mark));
}

namespace {

// An ASCII string of at most 32 bytes widened into `dst`, which has room for n + 1 units; false,
// with nothing promised of dst, for any other.
inline bool widenShortAscii(const unsigned char *s, std::size_t n, char16_t *dst) noexcept
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (n >= 8 && n <= 16) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(s + n - 8));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 8), _mm_unpacklo_epi8(b, zero));
        return true;
    }
    if (n >= 4 && n < 8) {
        std::uint32_t a, b;
        std::memcpy(&a, s, 4);
        std::memcpy(&b, s + n - 4, 4);
        if (((a | b) & 0x80808080u) != 0)
            return false;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), zero));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(dst + n - 4), _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(b)), zero));
        return true;
    }
    // Timestamps, identifiers, short phrases: the first and last sixteen bytes, overlapping.
    if (n > 16 && n <= 32) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + n - 16));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), _mm_unpacklo_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 8), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 16), _mm_unpacklo_epi8(b, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + n - 8), _mm_unpackhi_epi8(b, zero));
        return true;
    }
#endif
    if (n >= 4)
        return false;
    for (std::size_t i = 0; i < n; ++i) {
        if (s[i] >= 0x80)
            return false;
        dst[i] = char16_t(s[i]);
    }
    return true;
}

} // namespace

VelString VelLentString::fromWellFormedUtf8(std::string_view utf8, void *block, std::uint32_t mark) noexcept
{
    // Most parsed attribute values and texts are short and ASCII: widened here, without the
    // decoder's call and its dispatch on length.
    const std::size_t n = utf8.size();
    VelString::Data *d = static_cast<VelString::Data *>(block);
    if (widenShortAscii(reinterpret_cast<const unsigned char *>(utf8.data()), n, units(d))) {
        new (&d->ref) std::atomic<int>(1);
        d->lent = mark;
        d->size = std::int64_t(n);
        d->capacity = std::int64_t(n);
        units(d)[n] = 0;
        return StringAccess::adopt(d);
    }
    return StringAccess::adopt(lentFromUtf8<decodeWellFormedUtf8>(utf8, block, mark));
}

VelString VelLentString::fromWellFormedUtf8(std::string_view utf8)
{
    if (!utf8.data())
        return VelString();
    return StringAccess::adopt(heapFromUtf8<decodeWellFormedUtf8>(utf8));
}

VelString VelString::fromLatin1(std::string_view latin1)
{
    if (!latin1.data())
        return VelString();
    const std::int64_t n = std::int64_t(latin1.size());
    Data *d = asData(Ops::allocate(n));
    char16_t *dst = units(d);
    for (std::int64_t i = 0; i < n; ++i)
        dst[i] = char16_t(static_cast<unsigned char>(latin1[std::size_t(i)]));
    d->size = n;
    dst[n] = 0;
    return VelString(d);
}

VelString VelString::fromUtf16(std::u16string_view utf16)
{
    if (!utf16.data())
        return VelString();
    return VelString(utf16.data(), std::int64_t(utf16.size()));
}

VelString VelString::empty()
{
    return VelString(&staticEmpty.header);
}

// ---- access

std::int64_t VelString::capacity() const noexcept
{
    return d ? d->capacity : 0;
}

char16_t VelString::at(std::int64_t i) const noexcept
{
    if (!d || i < 0 || i >= d->size)
        return 0;
    return units(d)[i];
}

char16_t *VelString::data()
{
    detach(size());
    return units(d);
}

void VelString::detach(std::int64_t minCapacity)
{
    if (d && !Ops::isShared(d)) {
        if (d->capacity < minCapacity)
            d = asData(Ops::resized(d, minCapacity));
        return;
    }
    const std::int64_t n = size();
    std::int64_t cap = minCapacity < n ? n : minCapacity;
    Data *nd = asData(Ops::copyOf(d ? units(d) : nullptr, n, cap));
    Ops::deref(d);
    d = nd;
}

// ---- conversion

VelByteArray VelString::toUtf8() const
{
    if (!d)
        return VelByteArray();
    const std::int64_t n = d->size;
    const char16_t *s = units(d);
    std::int64_t ascii = 0;
    while (ascii < n && s[ascii] < 0x80)
        ++ascii;
    if (ascii == n) {
        VelByteArray out(n, '\0');
        char *p = out.data();
        for (std::int64_t i = 0; i < n; ++i)
            p[i] = char(s[i]);
        return out;
    }
    VelByteArray out(ascii + utf8Length(s + ascii, n - ascii), '\0');
    char *p = out.data();
    for (std::int64_t i = 0; i < ascii; ++i)
        p[i] = char(s[i]);
    encodeUtf8(s + ascii, n - ascii, p + ascii);
    return out;
}

VelByteArray VelString::toLatin1() const
{
    if (!d)
        return VelByteArray();
    const std::int64_t n = d->size;
    VelByteArray out(n, '\0');
    char *p = out.data();
    const char16_t *s = units(d);
    for (std::int64_t i = 0; i < n; ++i)
        p[i] = s[i] < 0x100 ? char(s[i]) : '?';
    return out;
}

VelByteArray VelString::toLocal8Bit() const
{
    return toUtf8();
}

std::string VelString::toStdString() const
{
    if (!d)
        return std::string();
    std::string out;
    out.resize(std::size_t(utf8Length(units(d), d->size)));
    encodeUtf8(units(d), d->size, out.data());
    return out;
}

std::u16string VelString::toStdU16String() const
{
    return std::u16string(view());
}

// ---- modification

VelString &VelString::append(const VelString &s)
{
    if (!s.d)
        return *this;
    if (!d) {
        *this = s;
        return *this;
    }
    return append(units(s.d), s.d->size);
}

VelString &VelString::append(char16_t c)
{
    const std::int64_t n = size();
    if (!d || Ops::isShared(d) || d->capacity < n + 1)
        detach(Ops::grownCapacity(capacity(), n + 1));
    units(d)[n] = c;
    units(d)[n + 1] = 0;
    d->size = n + 1;
    return *this;
}

VelString &VelString::append(const char16_t *s, std::int64_t n)
{
    if (!s)
        return *this;
    if (n < 0)
        n = std::int64_t(std::char_traits<char16_t>::length(s));
    const std::int64_t len = size();
    if (n > Ops::maxSize - len)
        Ops::outOfMemory();
    if (!d || Ops::isShared(d) || d->capacity < len + n) {
        // s may point into our own storage: keep the old block alive until the copy is done.
        Data *old = d;
        Ops::ref(old);
        detach(Ops::grownCapacity(capacity(), len + n));
        std::memcpy(units(d) + len, s, std::size_t(n) * 2);
        Ops::deref(old);
    } else if (n > 0) {
        std::memmove(units(d) + len, s, std::size_t(n) * 2);
    }
    d->size = len + n;
    units(d)[len + n] = 0;
    return *this;
}

VelString &VelString::append(const char *utf8)
{
    if (!utf8)
        return *this;
    if (!d)
        return *this = VelString(utf8);
    const std::size_t n = std::strlen(utf8);
    const unsigned char *s = reinterpret_cast<const unsigned char *>(utf8);
    const std::int64_t len = size();
    if (Ops::isShared(d) || d->capacity < len + std::int64_t(n))
        detach(Ops::grownCapacity(capacity(), len + std::int64_t(n)));
    std::int64_t w = decodeUtf8(s, std::int64_t(n), units(d) + len);
    d->size = len + w;
    units(d)[len + w] = 0;
    return *this;
}

VelString &VelString::append(VelLatin1StringView s)
{
    if (s.isNull())
        return *this;
    const std::int64_t len = size();
    const std::int64_t n = s.size() < 0 ? 0 : s.size();
    if (!d || Ops::isShared(d) || d->capacity < len + n)
        detach(Ops::grownCapacity(capacity(), len + n));
    char16_t *dst = units(d) + len;
    for (std::int64_t i = 0; i < n; ++i)
        dst[i] = char16_t(static_cast<unsigned char>(s.data()[i]));
    d->size = len + n;
    units(d)[len + n] = 0;
    return *this;
}

VelString &VelString::insert(std::int64_t pos, const VelString &s)
{
    if (!s.d)
        return *this;
    return replace(pos, 0, s);
}

VelString &VelString::insert(std::int64_t pos, char16_t c)
{
    return replace(pos, 0, VelString(c));
}

VelString &VelString::remove(std::int64_t pos, std::int64_t n)
{
    if (!d)
        return *this;
    clampRunNoEnd(d->size, pos, n);
    if (n == 0)
        return *this;
    if (pos + n == d->size) {
        truncate(pos);
        return *this;
    }
    detach(d->size);
    char16_t *u = units(d);
    std::memmove(u + pos, u + pos + n, std::size_t(d->size - pos - n) * 2);
    d->size -= n;
    u[d->size] = 0;
    return *this;
}

VelString &VelString::remove(char16_t c)
{
    if (!d)
        return *this;
    const char16_t *s = units(d);
    std::int64_t first = 0;
    while (first < d->size && s[first] != c)
        ++first;
    if (first == d->size)
        return *this;
    detach(d->size);
    char16_t *u = units(d);
    std::int64_t w = first;
    for (std::int64_t i = first; i < d->size; ++i) {
        if (u[i] != c)
            u[w++] = u[i];
    }
    d->size = w;
    u[w] = 0;
    return *this;
}

VelString &VelString::remove(const VelString &s)
{
    if (s.isEmpty())
        return *this;
    return replace(s, VelString::empty());
}

VelString &VelString::replace(std::int64_t pos, std::int64_t n, const VelString &after)
{
    const std::int64_t len = size();
    clampRunNoEnd(len, pos, n);
    const std::int64_t an = after.size();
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
    // Build into a fresh block when shared, growing, or when after aliases our storage.
    if (Ops::isShared(d) || d->capacity < newLen || after.d == d) {
        Data *nd = asData(Ops::allocate(newLen > len ? Ops::grownCapacity(d->capacity, newLen) : newLen));
        char16_t *dst = units(nd);
        const char16_t *src = units(d);
        std::memcpy(dst, src, std::size_t(pos) * 2);
        if (an)
            std::memcpy(dst + pos, after.utf16(), std::size_t(an) * 2);
        std::memcpy(dst + pos + an, src + pos + n, std::size_t(len - pos - n) * 2);
        nd->size = newLen;
        dst[newLen] = 0;
        Ops::deref(d);
        d = nd;
        return *this;
    }
    char16_t *u = units(d);
    std::memmove(u + pos + an, u + pos + n, std::size_t(len - pos - n) * 2);
    if (an)
        std::memcpy(u + pos, after.utf16(), std::size_t(an) * 2);
    d->size = newLen;
    u[newLen] = 0;
    return *this;
}

VelString &VelString::replace(const VelString &before, const VelString &after)
{
    if (!d || before.isEmpty())
        return *this;
    const char16_t *h = units(d);
    const std::int64_t n = d->size;
    const std::int64_t m = before.size();
    std::int64_t at = findForward(h, n, before.utf16(), m, 0);
    if (at < 0)
        return *this;
    // One pass into a new block: linear in the length of the result.
    VelString out = VelString::empty();
    out.reserve(n);
    std::int64_t from = 0;
    const VelString keepBefore = before; // may share our block
    const VelString keepAfter = after;
    while (at >= 0) {
        out.append(h + from, at - from);
        out.append(keepAfter.utf16(), keepAfter.size());
        from = at + m;
        at = findForward(h, n, keepBefore.utf16(), m, from);
    }
    out.append(h + from, n - from);
    *this = std::move(out);
    return *this;
}

VelString &VelString::replace(char16_t before, char16_t after)
{
    if (!d)
        return *this;
    std::int64_t first = indexOf(before);
    if (first < 0)
        return *this;
    detach(d->size);
    char16_t *u = units(d);
    for (std::int64_t i = first; i < d->size; ++i) {
        if (u[i] == before)
            u[i] = after;
    }
    return *this;
}

void VelString::truncate(std::int64_t pos)
{
    if (!d)
        return;
    if (pos < 0)
        pos = 0;
    if (pos >= d->size)
        return;
    if (Ops::isShared(d)) {
        Data *nd = asData(Ops::copyOf(units(d), pos, pos));
        Ops::deref(d);
        d = nd;
        return;
    }
    d->size = pos;
    units(d)[pos] = 0;
}

void VelString::chop(std::int64_t n)
{
    if (!d || n <= 0)
        return;
    truncate(n >= d->size ? 0 : d->size - n);
}

void VelString::reserve(std::int64_t n)
{
    if (n < size())
        n = size();
    if (n > Ops::maxSize)
        return;
    if (!d || Ops::isShared(d) || d->capacity < n)
        detach(n);
}

void VelString::resize(std::int64_t n)
{
    if (n < 0)
        n = 0;
    if (n > Ops::maxSize)
        Ops::outOfMemory();
    const std::int64_t len = size();
    if (n <= len) {
        if (!d)
            *this = VelString::empty();
        truncate(n);
        return;
    }
    detach(n > capacity() ? Ops::grownCapacity(capacity(), n) : n);
    std::fill(units(d) + len, units(d) + n, char16_t(0));
    d->size = n;
    units(d)[n] = 0;
}

void VelString::resizeForOverwrite(std::int64_t n)
{
    if (n <= size()) {
        resize(n);
        return;
    }
    if (n > Ops::maxSize)
        Ops::outOfMemory();
    detach(n); // keeps the block (and so the units written into it) when it has the room
    d->size = n;
    units(d)[n] = 0;
}

void VelString::squeeze()
{
    if (d && d->capacity > d->size) {
        if (!Ops::isShared(d)) {
            d = asData(Ops::resized(d, d->size));
            return;
        }
        Data *nd = asData(Ops::copyOf(units(d), d->size, d->size));
        Ops::deref(d);
        d = nd;
    }
}

// ---- substrings

VelString VelString::left(std::int64_t n) const
{
    if (!d || n < 0 || n >= d->size)
        return *this;
    return VelString(units(d), n);
}

VelString VelString::right(std::int64_t n) const
{
    if (!d || n < 0 || n >= d->size)
        return *this;
    return VelString(units(d) + d->size - n, n);
}

VelString VelString::mid(std::int64_t pos, std::int64_t n) const
{
    if (!d)
        return VelString();
    clampRun(d->size, pos, n);
    if (pos == 0 && n == d->size)
        return *this;
    return VelString(units(d) + pos, n);
}

VelString VelString::trimmed() const
{
    if (!d)
        return VelString();
    const char16_t *s = units(d);
    std::int64_t b = 0, e = d->size;
    while (b < e && isSpaceUnit(s[b]))
        ++b;
    while (e > b && isSpaceUnit(s[e - 1]))
        --e;
    if (b == 0 && e == d->size)
        return *this;
    return VelString(s + b, e - b);
}

VelString VelString::simplified() const
{
    if (!d)
        return VelString();
    const char16_t *s = units(d);
    const std::int64_t n = d->size;
    VelString out(s, 0);
    out.reserve(n);
    char16_t *o = out.data();
    std::int64_t w = 0;
    bool pendingSpace = false;
    for (std::int64_t i = 0; i < n; ++i) {
        if (isSpaceUnit(s[i])) {
            pendingSpace = w > 0;
            continue;
        }
        if (pendingSpace) {
            o[w++] = u' ';
            pendingSpace = false;
        }
        o[w++] = s[i];
    }
    out.d->size = w;
    o[w] = 0;
    return out;
}

VelString VelString::repeated(std::int64_t times) const
{
    if (!d)
        return VelString();
    if (times <= 0 || d->size == 0)
        return VelString::empty();
    if (times == 1)
        return *this;
    if (times > Ops::maxSize / d->size)
        Ops::outOfMemory();
    const std::int64_t n = d->size;
    Data *nd = asData(Ops::allocate(n * times));
    for (std::int64_t i = 0; i < times; ++i)
        std::memcpy(units(nd) + i * n, units(d), std::size_t(n) * 2);
    nd->size = n * times;
    units(nd)[nd->size] = 0;
    return VelString(nd);
}

// ---- searching

std::int64_t VelString::indexOf(const VelString &s, std::int64_t from) const noexcept
{
    const std::int64_t n = size();
    if (from < 0) {
        from += n;
        if (from < 0)
            from = 0;
    }
    if (from > n)
        return -1;
    return findForward(utf16(), n, s.utf16(), s.size(), from);
}

std::int64_t VelString::indexOf(char16_t c, std::int64_t from) const noexcept
{
    const std::int64_t n = size();
    if (from < 0) {
        from += n;
        if (from < 0)
            from = 0;
    }
    const char16_t *u = utf16();
    for (std::int64_t i = from; i < n; ++i) {
        if (u[i] == c)
            return i;
    }
    return -1;
}

std::int64_t VelString::lastIndexOf(const VelString &s, std::int64_t from) const noexcept
{
    const std::int64_t n = size();
    if (from < 0) {
        from += n;
        if (from < 0)
            return s.isEmpty() && n == 0 ? 0 : -1;
    }
    if (from > n)
        from = n;
    return findBackward(utf16(), n, s.utf16(), s.size(), from);
}

std::int64_t VelString::lastIndexOf(char16_t c, std::int64_t from) const noexcept
{
    const std::int64_t n = size();
    if (from < 0) {
        from += n;
        if (from < 0)
            return -1;
    }
    if (from >= n)
        from = n - 1;
    const char16_t *u = utf16();
    for (std::int64_t i = from; i >= 0; --i) {
        if (u[i] == c)
            return i;
    }
    return -1;
}

bool VelString::startsWith(const VelString &s) const noexcept
{
    const std::int64_t m = s.size();
    return m <= size() && std::memcmp(utf16(), s.utf16(), std::size_t(m) * 2) == 0;
}

bool VelString::startsWith(char16_t c) const noexcept
{
    return size() > 0 && units(d)[0] == c;
}

bool VelString::endsWith(const VelString &s) const noexcept
{
    const std::int64_t m = s.size();
    const std::int64_t n = size();
    return m <= n && std::memcmp(utf16() + n - m, s.utf16(), std::size_t(m) * 2) == 0;
}

bool VelString::endsWith(char16_t c) const noexcept
{
    return size() > 0 && units(d)[d->size - 1] == c;
}

int VelString::compare(const VelString &other) const noexcept
{
    const std::int64_t a = size(), b = other.size();
    const char16_t *x = utf16(), *y = other.utf16();
    const std::int64_t n = a < b ? a : b;
    for (std::int64_t i = 0; i < n; ++i) {
        if (x[i] != y[i])
            return x[i] < y[i] ? -1 : 1;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

bool operator==(const VelString &a, const VelString &b) noexcept
{
    const std::int64_t n = a.size();
    if (n != b.size())
        return false;
    return a.d == b.d || std::memcmp(a.utf16(), b.utf16(), std::size_t(n) * 2) == 0;
}

bool operator==(const VelString &a, const char *utf8) noexcept
{
    if (!utf8)
        return a.isEmpty();
    const char16_t *u = a.utf16();
    const std::int64_t n = a.size();
    std::int64_t i = 0;
    for (;; ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == 0)
            return i == n;
        if (c >= 0x80)
            break;
        if (i >= n || u[i] != c)
            return false;
    }
    // Non-ASCII: decode the rest and compare.
    const std::size_t rest = std::strlen(utf8 + i);
    std::vector<char16_t> buf(rest + 1);
    std::int64_t w =
        VelPrivate::decodeUtf8(reinterpret_cast<const unsigned char *>(utf8 + i), std::int64_t(rest), buf.data());
    return w == n - i && std::memcmp(u + i, buf.data(), std::size_t(w) * 2) == 0;
}

// ---- arg

namespace {

// Finds the lowest %N marker; stores its number and returns false when there is none.
bool lowestMarker(const char16_t *s, std::int64_t n, int &lowest)
{
    lowest = 100;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        if (s[i] != u'%' || s[i + 1] < u'0' || s[i + 1] > u'9')
            continue;
        int num = s[i + 1] - u'0';
        if (i + 2 < n && s[i + 2] >= u'0' && s[i + 2] <= u'9')
            num = num * 10 + (s[i + 2] - u'0');
        if (num >= 1 && num < lowest)
            lowest = num;
    }
    return lowest < 100;
}

} // namespace

VelString VelString::arg(const VelString &a) const
{
    const char16_t *s = utf16();
    const std::int64_t n = size();
    int lowest;
    if (!lowestMarker(s, n, lowest))
        return *this;
    VelString out = VelString::empty();
    out.reserve(n + a.size());
    std::int64_t from = 0;
    for (std::int64_t i = 0; i + 1 < n; ++i) {
        if (s[i] != u'%' || s[i + 1] < u'0' || s[i + 1] > u'9')
            continue;
        int num = s[i + 1] - u'0';
        std::int64_t len = 2;
        if (i + 2 < n && s[i + 2] >= u'0' && s[i + 2] <= u'9') {
            num = num * 10 + (s[i + 2] - u'0');
            len = 3;
        }
        if (num != lowest)
            continue;
        out.append(s + from, i - from);
        out.append(a.utf16(), a.size());
        from = i + len;
        i += len - 1;
    }
    out.append(s + from, n - from);
    return out;
}

VelString VelString::arg(long long a, int base) const
{
    return arg(number(a, base));
}

VelString VelString::arg(double a, char format, int precision) const
{
    return arg(number(a, format, precision));
}

// ---- numbers

VelString VelString::number(int n, int base)
{
    return signedString(n, base);
}
VelString VelString::number(long n, int base)
{
    return signedString(n, base);
}
VelString VelString::number(long long n, int base)
{
    return signedString(n, base);
}
VelString VelString::number(unsigned int n, int base)
{
    return integerString(n, false, base);
}
VelString VelString::number(unsigned long n, int base)
{
    return integerString(n, false, base);
}
VelString VelString::number(unsigned long long n, int base)
{
    return integerString(n, false, base);
}

VelString VelString::number(double n, char format, int precision)
{
    std::chars_format fmt;
    bool upper = false;
    switch (format) {
    case 'f':
    case 'F':
        fmt = std::chars_format::fixed;
        break;
    case 'e':
        fmt = std::chars_format::scientific;
        break;
    case 'E':
        fmt = std::chars_format::scientific;
        upper = true;
        break;
    case 'G':
        fmt = std::chars_format::general;
        upper = true;
        break;
    default:
        fmt = std::chars_format::general;
        break;
    }
    // Enough for every digit a double can have in fixed notation.
    constexpr int maxPrecision = 1100;
    char buf[1500];
    std::to_chars_result r;
    if (precision < 0)
        r = std::to_chars(buf, buf + sizeof buf, n, fmt);
    else
        r = std::to_chars(buf, buf + sizeof buf, n, fmt, precision > maxPrecision ? maxPrecision : precision);
    if (r.ec != std::errc())
        return VelString::empty();
    if (upper) {
        for (char *p = buf; p != r.ptr; ++p) {
            if (*p >= 'a' && *p <= 'z')
                *p = char(*p - 'a' + 'A');
        }
    }
    return fromLatin1(std::string_view(buf, std::size_t(r.ptr - buf)));
}

namespace {

// ASCII copy of the trimmed string, or false when it holds a non-ASCII character.
bool asciiTrimmed(const VelString &s, std::string &out)
{
    VelString t = s.trimmed();
    out.resize(std::size_t(t.size()));
    for (std::int64_t i = 0; i < t.size(); ++i) {
        char16_t c = t.at(i);
        if (c >= 0x80)
            return false;
        out[std::size_t(i)] = char(c);
    }
    return true;
}

} // namespace

long long VelString::toLongLong(bool *ok, int base) const
{
    if (ok)
        *ok = false;
    std::string a;
    if (!asciiTrimmed(*this, a) || a.empty())
        return 0;
    if (base != 0 && (base < 2 || base > 36))
        return 0;
    std::size_t i = 0;
    bool negative = false;
    if (a[i] == '+' || a[i] == '-') {
        negative = a[i] == '-';
        ++i;
    }
    const bool hexPrefix = i + 1 < a.size() && a[i] == '0' && (a[i + 1] == 'x' || a[i + 1] == 'X');
    if (base == 0) {
        if (hexPrefix) {
            base = 16;
            i += 2;
        } else if (i + 1 < a.size() && a[i] == '0') {
            base = 8;
        } else {
            base = 10;
        }
    } else if (base == 16 && hexPrefix) {
        i += 2;
    }
    if (i >= a.size() || a[i] == '+' || a[i] == '-')
        return 0;
    unsigned long long mag = 0;
    auto r = std::from_chars(a.data() + i, a.data() + a.size(), mag, base);
    if (r.ec != std::errc() || r.ptr != a.data() + a.size())
        return 0;
    const unsigned long long limit = negative ? 0x8000000000000000ULL : 0x7FFFFFFFFFFFFFFFULL;
    if (mag > limit)
        return 0;
    if (ok)
        *ok = true;
    return negative ? static_cast<long long>(0ULL - mag) : static_cast<long long>(mag);
}

int VelString::toInt(bool *ok, int base) const
{
    bool good = false;
    long long v = toLongLong(&good, base);
    if (!good || v < -2147483648LL || v > 2147483647LL) {
        if (ok)
            *ok = false;
        return 0;
    }
    if (ok)
        *ok = true;
    return int(v);
}

double VelString::toDouble(bool *ok) const
{
    if (ok)
        *ok = false;
    std::string a;
    if (!asciiTrimmed(*this, a) || a.empty())
        return 0.0;
    std::size_t i = 0;
    if (a[0] == '+') {
        if (a.size() > 1 && a[1] == '-')
            return 0.0;
        i = 1;
    }
    double v = 0;
    auto r = std::from_chars(a.data() + i, a.data() + a.size(), v, std::chars_format::general);
    if (r.ec != std::errc() || r.ptr != a.data() + a.size())
        return 0.0;
    if (ok)
        *ok = true;
    return v;
}

// ---- free operators

VelString operator+(const VelString &a, const VelString &b)
{
    if (a.isNull())
        return b;
    VelString r = VelString::empty();
    r.reserve(a.size() + b.size());
    r.append(a.utf16(), a.size());
    r.append(b);
    return r;
}

VelString operator+(const VelString &a, const char *b)
{
    return a + VelString(b);
}
VelString operator+(const char *a, const VelString &b)
{
    return VelString(a) + b;
}
VelString operator+(const VelString &a, char16_t b)
{
    VelString r = a;
    r.reserve(a.size() + 1);
    r.append(b);
    return r;
}

std::ostream &operator<<(std::ostream &os, const VelString &s)
{
    std::string u = s.toStdString();
    return os.write(u.data(), std::streamsize(u.size()));
}
