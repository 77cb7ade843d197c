// VelString: a UTF-16 string, implicitly shared, with null distinct from empty.
#pragma once

#include <velcore/velglobal.h>

#include <atomic>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

// Defined in velbytearray.h.
class VelByteArray;

// Read-only view of Latin-1 text.
class VEL_CORE_EXPORT VelLatin1StringView {
public:
    // A null view.
    constexpr VelLatin1StringView() noexcept = default;
    // n bytes from s.
    constexpr VelLatin1StringView(const char *s, std::int64_t n) noexcept : m_data(s), m_size(n) {}
    // Up to the terminating zero; null for nullptr.
    VelLatin1StringView(const char *s) noexcept;
    // The bytes, their count, and whether the view is null.
    constexpr const char *data() const noexcept { return m_data; }
    constexpr std::int64_t size() const noexcept { return m_size; }
    constexpr bool isNull() const noexcept { return m_data == nullptr; }

private:
    const char *m_data = nullptr;
    std::int64_t m_size = 0;
};

// Internal to the library.
namespace VelPrivate {
// Head of the shared storage of VelString and VelByteArray; the zero-terminated elements follow.
struct ArrayHeader {
    // -1 marks a static block that is never freed and always counts as shared.
    std::atomic<int> ref;
    // Nonzero: the block is storage another part of the library lent, `lent` bytes past the
    // start of the lender's home for it; it goes back there, and counts as shared, so that
    // nothing writes into it or resizes it in place. The home starts with a pointer to the
    // lender's share counter, which every reference taken beyond a block's first one moves
    // (see VelLentString).
    std::uint32_t lent;
    std::int64_t size;
    std::int64_t capacity;
};
struct StringAccess;

// Shares of a lender's counter (see VelLentString) that this thread gave back and has not yet
// taken off it: a give on the pending counter only adds one here, and a take on it while some
// are pending takes one back, with no atomic operation. A share on another counter first
// flushes the entry. The argument for it is beside its definition (velstring.cpp).
struct PendingShares {
    std::atomic<long long> *counter;
    long long n;
    // Nonzero while the counter is claimed (claimShares): n starts this far up, so takes may run
    // ahead of gives on the fast path; the flush applies n - bias.
    long long bias;
};
// Initial-exec: the library is linked, not loaded late.
extern VEL_CORE_EXPORT constinit thread_local PendingShares pendingShares __attribute__((tls_model("initial-exec")));
VEL_CORE_EXPORT void shareGivenElsewhere(std::atomic<long long> *counter) noexcept;
VEL_CORE_EXPORT void shareTakenElsewhere(std::atomic<long long> *counter) noexcept;
// Gives this thread's pending shares back to their counter now (and ends a claim).
VEL_CORE_EXPORT void flushShares() noexcept;
// For a lender whose counter only this thread can reach until it calls flushShares() (a parse
// building a tree nobody else sees yet): takes on it cost no atomic operation either.
VEL_CORE_EXPORT void claimShares(std::atomic<long long> *counter) noexcept;
inline void shareGiven(std::atomic<long long> *counter) noexcept
{
    PendingShares &p = pendingShares;
    if (p.counter == counter) {
        ++p.n;
        return;
    }
    shareGivenElsewhere(counter);
}
inline void shareTaken(std::atomic<long long> *counter) noexcept
{
    PendingShares &p = pendingShares;
    if (p.counter == counter && p.n > 0) {
        --p.n;
        return;
    }
    shareTakenElsewhere(counter);
}
} // namespace VelPrivate

// A UTF-16 string, implicitly shared (copies are cheap until one is changed), with a null
// string distinct from an empty one. Positions and counts are in UTF-16 code units.
class VEL_CORE_EXPORT VelString {
public:
    // Shared storage; one allocation holds the header and the code units.
    struct Data : VelPrivate::ArrayHeader {};

    VelString() noexcept = default;   // null
    VelString(const char *utf8);      // nullptr gives null, "" empty
    VelString(const char16_t *utf16); // nullptr gives null
    // n code units from utf16.
    VelString(const char16_t *utf16, std::int64_t n);
    // n copies of c.
    VelString(std::int64_t n, char16_t c);
    // The one unit c.
    VelString(char16_t c);
    // Copying and the accessors below are inline: they run for every name and value of a tree.
    VelString(const VelString &other) noexcept : d(other.d) { ref(d); }
    // Takes the other's text; the other becomes null.
    VelString(VelString &&other) noexcept : d(other.d) { other.d = nullptr; }
    // Drops this copy's share of the text.
    ~VelString() { deref(d); }
    // Shares the other's text.
    VelString &operator=(const VelString &other) noexcept
    {
        ref(other.d);
        deref(d);
        d = other.d;
        return *this;
    }
    // Takes the other's text; the other becomes null.
    VelString &operator=(VelString &&other) noexcept;
    // As VelString(utf8).
    VelString &operator=(const char *utf8);

    static VelString fromUtf8(std::string_view utf8); // invalid sequences decode to U+FFFD
    // Each byte one character.
    static VelString fromLatin1(std::string_view latin1);
    // A copy of the units.
    static VelString fromUtf16(std::u16string_view utf16);
    // The same from a pointer and a count; the local 8-bit encoding is UTF-8.
    static VelString fromUtf8(const char *s, std::int64_t n) { return fromUtf8(std::string_view(s, std::size_t(n))); }
    static VelString fromLatin1(const char *s, std::int64_t n)
    {
        return fromLatin1(std::string_view(s, std::size_t(n)));
    }
    static VelString fromLocal8Bit(std::string_view s) { return fromUtf8(s); }
    // An empty, non-null string.
    static VelString empty();

    // True for the null string only.
    bool isNull() const noexcept { return d == nullptr; }
    // True for the null and the empty string.
    bool isEmpty() const noexcept { return !d || d->size == 0; }
    // The number of code units.
    std::int64_t size() const noexcept { return d ? d->size : 0; }
    std::int64_t length() const noexcept { return size(); }
    // Units the storage holds before it grows.
    std::int64_t capacity() const noexcept;
    // Code unit at i; 0 when i is outside the string.
    char16_t at(std::int64_t i) const noexcept;
    char16_t operator[](std::int64_t i) const noexcept { return at(i); }
    // Pointer to the code units, zero-terminated; a pointer to an empty string for null.
    const char16_t *utf16() const noexcept { return d ? reinterpret_cast<const char16_t *>(d + 1) : u""; }
    const char16_t *constData() const noexcept { return utf16(); }
    // Iteration over the code units.
    const char16_t *begin() const noexcept { return utf16(); }
    const char16_t *end() const noexcept { return utf16() + size(); }
    // Mutable access detaches; a null string becomes empty.
    char16_t *data();
    // A view of the code units, valid while the string is unchanged.
    std::u16string_view view() const noexcept { return {utf16(), std::size_t(size())}; }
    operator std::u16string_view() const noexcept { return view(); }

    // The text in UTF-8, Latin-1 and the local 8-bit encoding (UTF-8).
    VelByteArray toUtf8() const;
    VelByteArray toLatin1() const;
    VelByteArray toLocal8Bit() const;
    // UTF-8 and UTF-16 standard strings.
    std::string toStdString() const;
    std::u16string toStdU16String() const;

    // Every position and count is clamped to the string: nothing here can fail.
    VelString &append(const VelString &s);
    VelString &append(char16_t c);
    VelString &append(const char16_t *s, std::int64_t n);
    VelString &append(const char *utf8);
    VelString &append(VelLatin1StringView s);
    // Inserts s at the start.
    VelString &prepend(const VelString &s) { return insert(0, s); }
    // Inserts at pos.
    VelString &insert(std::int64_t pos, const VelString &s);
    VelString &insert(std::int64_t pos, char16_t c);
    // Removes n units from pos.
    VelString &remove(std::int64_t pos, std::int64_t n);
    VelString &remove(char16_t c);         // every copy of c
    VelString &remove(const VelString &s); // every occurrence of s
    // Replaces n units from pos by after; every before by after; every unit before by after.
    VelString &replace(std::int64_t pos, std::int64_t n, const VelString &after);
    VelString &replace(const VelString &before, const VelString &after);
    VelString &replace(char16_t before, char16_t after);
    // Keeps the first pos units.
    void truncate(std::int64_t pos);
    // Removes the last n units.
    void chop(std::int64_t n);
    // Makes the string null.
    void clear() { *this = VelString(); }
    // Makes room for n units.
    void reserve(std::int64_t n);
    // Sets the size; new units are zero.
    void resize(std::int64_t n);
    // As resize, but units past the old size keep whatever the block holds there: for a writer
    // that has already filled them through data() within capacity(). Units it did not fill are
    // indeterminate.
    void resizeForOverwrite(std::int64_t n);
    // Frees unused capacity.
    void squeeze();

    // The first n units.
    VelString left(std::int64_t n) const;
    // The last n units.
    VelString right(std::int64_t n) const;
    VelString mid(std::int64_t pos, std::int64_t n = -1) const; // n < 0: to the end
    VelString trimmed() const;                                  // strips XML/ASCII white space and Unicode spaces
    // Trimmed, with each inner run of white space one space.
    VelString simplified() const;
    // The string times times over.
    VelString repeated(std::int64_t times) const;

    // Position of the first s (or c) at or after from; -1 when there is none.
    std::int64_t indexOf(const VelString &s, std::int64_t from = 0) const noexcept;
    std::int64_t indexOf(char16_t c, std::int64_t from = 0) const noexcept;
    // Position of the last s (or c) at or before from (-1: the end); -1 when there is none.
    std::int64_t lastIndexOf(const VelString &s, std::int64_t from = -1) const noexcept;
    std::int64_t lastIndexOf(char16_t c, std::int64_t from = -1) const noexcept;
    // True when s (or c) occurs.
    bool contains(const VelString &s) const noexcept { return indexOf(s) >= 0; }
    bool contains(char16_t c) const noexcept { return indexOf(c) >= 0; }
    // True when the string begins with s (or c).
    bool startsWith(const VelString &s) const noexcept;
    bool startsWith(char16_t c) const noexcept;
    // True when the string ends with s (or c).
    bool endsWith(const VelString &s) const noexcept;
    bool endsWith(char16_t c) const noexcept;
    int compare(const VelString &other) const noexcept; // <0, 0, >0 by code units

    // Replaces the lowest-numbered %N marker (N in 1..99) by a.
    VelString arg(const VelString &a) const;
    VelString arg(long long a, int base = 10) const;
    VelString arg(double a, char format = 'g', int precision = 6) const;

    // Locale-independent number formatting.
    static VelString number(int n, int base = 10);
    static VelString number(long n, int base = 10);
    static VelString number(long long n, int base = 10);
    static VelString number(unsigned int n, int base = 10);
    static VelString number(unsigned long n, int base = 10);
    static VelString number(unsigned long long n, int base = 10);
    static VelString number(double n, char format = 'g', int precision = 6);
    // As number(), assigned to this string.
    VelString &setNum(int n, int base = 10) { return *this = number(n, base); }
    VelString &setNum(long n, int base = 10) { return *this = number(n, base); }
    VelString &setNum(long long n, int base = 10) { return *this = number(n, base); }
    VelString &setNum(unsigned int n, int base = 10) { return *this = number(n, base); }
    VelString &setNum(unsigned long n, int base = 10) { return *this = number(n, base); }
    VelString &setNum(unsigned long long n, int base = 10) { return *this = number(n, base); }
    VelString &setNum(float n, char format = 'g', int precision = 6)
    {
        return *this = number(double(n), format, precision);
    }
    VelString &setNum(double n, char format = 'g', int precision = 6) { return *this = number(n, format, precision); }
    // The number the string spells; 0, and *ok false (when given), when it spells none.
    long long toLongLong(bool *ok = nullptr, int base = 10) const;
    int toInt(bool *ok = nullptr, int base = 10) const;
    double toDouble(bool *ok = nullptr) const;

    // As append.
    VelString &operator+=(const VelString &s) { return append(s); }
    VelString &operator+=(char16_t c) { return append(c); }
    VelString &operator+=(const char *utf8) { return append(utf8); }

    // Equality and ordering by code units; null equals empty.
    friend VEL_CORE_EXPORT bool operator==(const VelString &a, const VelString &b) noexcept;
    friend VEL_CORE_EXPORT bool operator==(const VelString &a, const char *utf8) noexcept;
    friend bool operator==(const char *utf8, const VelString &b) noexcept { return b == utf8; }
    friend bool operator!=(const VelString &a, const VelString &b) noexcept { return !(a == b); }
    friend bool operator!=(const VelString &a, const char *b) noexcept { return !(a == b); }
    friend bool operator!=(const char *a, const VelString &b) noexcept { return !(b == a); }
    friend bool operator<(const VelString &a, const VelString &b) noexcept { return a.compare(b) < 0; }
    friend bool operator>(const VelString &a, const VelString &b) noexcept { return a.compare(b) > 0; }
    friend bool operator<=(const VelString &a, const VelString &b) noexcept { return a.compare(b) <= 0; }
    friend bool operator>=(const VelString &a, const VelString &b) noexcept { return a.compare(b) >= 0; }
    friend bool operator<(const VelString &a, const char *b) { return a.compare(VelString(b)) < 0; }

    // True when both share one storage block (or both are null).
    bool isSharedWith(const VelString &other) const noexcept { return d == other.d; }
    // Exchanges the two strings.
    void swap(VelString &other) noexcept
    {
        Data *t = d;
        d = other.d;
        other.d = t;
    }

private:
    friend struct VelPrivate::StringAccess;
    explicit VelString(Data *data) noexcept : d(data) {}
    // A lent block's further references also move its lender's share counter (one predictable
    // branch for the others, on the line the count is on).
    static void ref(Data *d) noexcept
    {
        if (d && d->ref.load(std::memory_order_relaxed) != -1) {
            d->ref.fetch_add(1, std::memory_order_relaxed);
            if (d->lent) [[unlikely]]
                VelPrivate::shareTaken(lentShares(d));
        }
    }
    static std::atomic<long long> *lentShares(Data *d) noexcept
    {
        return *reinterpret_cast<std::atomic<long long> *const *>(reinterpret_cast<char *>(d) - d->lent);
    }
    // A count of 1 is this holder alone: nobody else can take a reference without one, so the
    // block dies without an atomic change (the acquire pairs with the release of the holders
    // that let go before).
    static void deref(Data *d) noexcept
    {
        if (!d)
            return;
        const int r = d->ref.load(std::memory_order_acquire);
        if (r == 1) {
            destroy(d);
        } else if (r != -1) {
            if (d->lent) [[unlikely]]
                derefLent(d);
            else if (d->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
                destroy(d);
        }
    }
    // deref() of a lent block another holder may see. Its counter is read before the count
    // moves: from then on another holder may free the block and its home.
    static void derefLent(Data *d) noexcept
    {
        std::atomic<long long> *const shares = lentShares(d);
        if (d->ref.fetch_sub(1, std::memory_order_acq_rel) == 1)
            destroy(d); // the others let go meanwhile: this was the block's last reference
        else
            VelPrivate::shareGiven(shares);
    }
    static void destroy(Data *d) noexcept;
    // The out-of-line deref() of a lent block, kept for code built against it.
    static void derefShared(Data *d) noexcept;
    void detach(std::int64_t minCapacity);
    Data *d = nullptr;
};

// Concatenation.
VEL_CORE_EXPORT VelString operator+(const VelString &a, const VelString &b);
VEL_CORE_EXPORT VelString operator+(const VelString &a, const char *b);
VEL_CORE_EXPORT VelString operator+(const char *a, const VelString &b);
VEL_CORE_EXPORT VelString operator+(const VelString &a, char16_t b);
// Writes UTF-8.
VEL_CORE_EXPORT std::ostream &operator<<(std::ostream &os, const VelString &s);

// Read-only view of text in UTF-8, Latin-1 or UTF-16.
class VEL_CORE_EXPORT VelAnyStringView {
public:
    // The encoding of the viewed text.
    enum class Encoding { Utf8, Latin1, Utf16 };
    // A null view.
    VelAnyStringView() noexcept = default;
    // Up to the terminating zero; null for nullptr.
    VelAnyStringView(const char *utf8) noexcept;
    // Views of UTF-8, UTF-16 and Latin-1 text; none copies it.
    VelAnyStringView(std::string_view utf8) noexcept
        : m_data(utf8.data()), m_size(std::int64_t(utf8.size())), m_encoding(Encoding::Utf8)
    {
    }
    VelAnyStringView(const std::string &utf8) noexcept : VelAnyStringView(std::string_view(utf8)) {}
    VelAnyStringView(const VelString &s) noexcept
        : m_data(s.isNull() ? nullptr : s.utf16()), m_size(s.size()), m_encoding(Encoding::Utf16)
    {
    }
    VelAnyStringView(std::u16string_view s) noexcept
        : m_data(s.data()), m_size(std::int64_t(s.size())), m_encoding(Encoding::Utf16)
    {
    }
    VelAnyStringView(const char16_t *s) noexcept : VelAnyStringView(s ? std::u16string_view(s) : std::u16string_view())
    {
    }
    VelAnyStringView(VelLatin1StringView s) noexcept : m_data(s.data()), m_size(s.size()), m_encoding(Encoding::Latin1)
    {
    }

    // The encoding and the first unit.
    Encoding encoding() const noexcept { return m_encoding; }
    const void *data() const noexcept { return m_data; }
    // Size in units of the encoding (bytes, or UTF-16 code units).
    std::int64_t size() const noexcept { return m_size; }
    // True for a view of nothing.
    bool isNull() const noexcept { return m_data == nullptr; }
    // Encoding tests.
    bool isUtf8() const noexcept { return m_encoding == Encoding::Utf8; }
    bool isLatin1() const noexcept { return m_encoding == Encoding::Latin1; }
    bool isUtf16() const noexcept { return m_encoding == Encoding::Utf16; }
    // The text as a VelString; null for a null view.
    VelString toString() const;

private:
    const void *m_data = nullptr;
    std::int64_t m_size = 0;
    Encoding m_encoding = Encoding::Utf8;
};
