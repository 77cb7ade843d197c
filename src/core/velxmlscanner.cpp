// The native scanner. It follows the token rules of the Expat path exactly inside the document
// element, where it reports faults itself. In the prolog (an internal subset included) it takes
// only what is plainly well-formed and answers NotMine for anything else (nothing has gone out
// yet), so that a fault there is always worded and placed by the Expat path. After the document element it takes white
// space, comments and processing instructions; for anything else, which is always a fault, Expat
// is asked about those bytes alone (see epilogFault).
//
// Inside the document element a fault is one of: a byte where the grammar allows none (Expat's
// "invalid token", at that byte), the input ending (the tokenizer's "premature end of
// document", at the end), or a fault of a complete tag or reference (at the place Expat gives).
// Start tags are checked in Expat's order: the whole tag's syntax first, then attribute by
// attribute its uniqueness, its value and its namespace declaration, then prefixes.
#include "core/velxmlscanner_p.h"

#include "core/velxmlstreamreader_p.h"

#include <velcore/velhash.h>
#include <velcore/velxmlutils.h>

#ifndef XML_DTD
#define XML_DTD
#endif
#include <expat.h>

#include <emmintrin.h>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELXMLSCAN_HAVE_AVX2_PATH 1
#endif

#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>

namespace VelXmlScan {
namespace {

constexpr std::string_view kXmlUri = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view kXmlnsUri = "http://www.w3.org/2000/xmlns/";
constexpr std::size_t kMaxInput = std::size_t(1) << 31; // offsets are kept in 32 bits

// ------------------------------------------------------------------ finding the next special byte

// Bytes that end a run: the given ones, control bytes other than tab and line feed (and those
// two as well when white space must be normalized), and every byte from 0x80 (checked as UTF-8).
template <char A, char B, char C, char D, bool StopOnTabAndLineFeed> struct Stops {
    static constexpr bool stops(unsigned c) noexcept
    {
        if (c == static_cast<unsigned char>(A) || c == static_cast<unsigned char>(B) ||
            c == static_cast<unsigned char>(C) || c == static_cast<unsigned char>(D))
            return true;
        if (c >= 0x80)
            return true;
        if (c < 0x20)
            return StopOnTabAndLineFeed || (c != '\t' && c != '\n');
        return false;
    }
    struct Table {
        bool stop[256] = {};
        constexpr Table()
        {
            for (unsigned c = 0; c < 256; ++c)
                stop[c] = stops(c);
        }
    };
    static constexpr Table kTable{};
    static bool scalar(unsigned char c) noexcept { return kTable.stop[c]; }

    static unsigned mask16(const unsigned char *p) noexcept
    {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        __m128i m =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(A)), _mm_cmpeq_epi8(b, _mm_set1_epi8(B))),
                         _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8(C)), _mm_cmpeq_epi8(b, _mm_set1_epi8(D))));
        // Signed: below 0x20 also takes every byte from 0x80.
        __m128i low = _mm_cmplt_epi8(b, _mm_set1_epi8(0x20));
        if (!StopOnTabAndLineFeed)
            low = _mm_andnot_si128(
                _mm_or_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('\t')), _mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))), low);
        return unsigned(_mm_movemask_epi8(_mm_or_si128(m, low)));
    }

#if VELXMLSCAN_HAVE_AVX2_PATH
    __attribute__((target("avx2"))) static const unsigned char *findAvx2(const unsigned char *p,
                                                                         const unsigned char *end) noexcept
    {
        while (end - p >= 32) {
            if (const std::uint32_t bits = mask32Avx2(p))
                return p + std::countr_zero(bits);
            p += 32;
        }
        return findSse2(p, end);
    }
#endif

    // The stop bits of 32 bytes.
    static std::uint32_t mask32Sse2(const unsigned char *p) noexcept
    {
        return std::uint32_t(mask16(p)) | std::uint32_t(mask16(p + 16)) << 16;
    }
#if VELXMLSCAN_HAVE_AVX2_PATH
    __attribute__((target("avx2"))) static std::uint32_t mask32Avx2(const unsigned char *p) noexcept
    {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        __m256i m = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(A)), _mm256_cmpeq_epi8(b, _mm256_set1_epi8(B))),
            _mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8(C)), _mm256_cmpeq_epi8(b, _mm256_set1_epi8(D))));
        __m256i low = _mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), b);
        if (!StopOnTabAndLineFeed)
            low = _mm256_andnot_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('\t')),
                                                      _mm256_cmpeq_epi8(b, _mm256_set1_epi8('\n'))),
                                      low);
        return std::uint32_t(_mm256_movemask_epi8(_mm256_or_si256(m, low)));
    }
#endif

    static const unsigned char *findSse2(const unsigned char *p, const unsigned char *end) noexcept
    {
        while (end - p >= 16) {
            const unsigned bits = mask16(p);
            if (bits)
                return p + std::countr_zero(bits);
            p += 16;
        }
        while (p < end && !scalar(*p))
            ++p;
        return p;
    }
};

#if VELXMLSCAN_HAVE_AVX2_PATH
// Read once at load, so that the finders test a plain flag.
const bool kHaveAvx2 = [] {
    __builtin_cpu_init();
    return bool(__builtin_cpu_supports("avx2"));
}();
#endif

inline bool haveAvx2() noexcept
{
#if VELXMLSCAN_HAVE_AVX2_PATH
    return kHaveAvx2;
#else
    return false;
#endif
}

// Attribute values and text runs between tags are mostly short: the first sixteen bytes at once.
template <class S>
inline const unsigned char *findShortRunStop(const unsigned char *p, const unsigned char *end) noexcept
{
    if (end - p >= 16) {
        const unsigned bits = S::mask16(p);
        if (bits)
            return p + std::countr_zero(bits);
        p += 16;
    }
#if VELXMLSCAN_HAVE_AVX2_PATH
    if (haveAvx2())
        return S::findAvx2(p, end);
#endif
    return S::findSse2(p, end);
}

template <class S> inline const unsigned char *findStop(const unsigned char *p, const unsigned char *end) noexcept
{
    // Most runs in markup-dense input are short: look at the first bytes one by one.
    for (int i = 0; i < 8; ++i, ++p) {
        if (p == end || S::scalar(*p))
            return p;
    }
#if VELXMLSCAN_HAVE_AVX2_PATH
    if (haveAvx2())
        return S::findAvx2(p, end);
#endif
    return S::findSse2(p, end);
}

// A carriage return is a control byte, stopped at as one; a repeated byte is compared once.
using TextStops = Stops<'<', '&', ']', ']', false>;
using CommentStops = Stops<'-', '-', '-', '-', false>;
using PiStops = Stops<'?', '?', '?', '?', false>;
using CdataStops = Stops<']', ']', ']', ']', false>;
using AposStops = Stops<'\'', '<', '&', '&', true>;
using QuotStops = Stops<'"', '<', '&', '&', true>;
using ValueStops = Stops<'"', '\'', '<', '&', true>;
using LiteralAposStops = Stops<'\'', '\'', '\'', '\'', false>;
using LiteralQuotStops = Stops<'"', '"', '"', '"', false>;

// ------------------------------------------------------------------ characters

// Byte classes for names: ASCII starts (letters, '_'; ':' only without namespace processing, not
// in the table) and further characters (also digits, '.', '-'); every byte from 0x80 is kHigh,
// read as UTF-8 out of line.
enum : unsigned char { kNameStart = 1, kName = 2, kColon = 4, kSpace = 8, kHigh = 16 };

struct AsciiTable {
    unsigned char c[256] = {};
    constexpr AsciiTable()
    {
        for (int i = 'a'; i <= 'z'; ++i)
            c[i] = kNameStart | kName;
        for (int i = 'A'; i <= 'Z'; ++i)
            c[i] = kNameStart | kName;
        c[int('_')] = kNameStart | kName;
        for (int i = '0'; i <= '9'; ++i)
            c[i] = kName;
        c[int('.')] = kName;
        c[int('-')] = kName;
        c[int(':')] = kColon;
        c[int(' ')] = kSpace;
        c[int('\t')] = kSpace;
        c[int('\n')] = kSpace;
        c[int('\r')] = kSpace;
        for (int i = 0x80; i < 0x100; ++i)
            c[i] = kHigh;
    }
};
constexpr AsciiTable kAscii;

inline bool isSpace(unsigned char c) noexcept
{
    return kAscii.c[c] & kSpace;
}

// The end of a run of ASCII name characters from p (with colons when colon is set): a class
// test of sixteen bytes at once where the input has them. The run must end before `end`.
inline __attribute__((always_inline)) const unsigned char *nameRun(const unsigned char *p, const unsigned char *end,
                                                                   bool colon) noexcept
{
    const unsigned char run = colon ? kName | kColon : kName;
    // Most names are short: their first bytes one by one.
    for (int i = 0; i < 8; ++i, ++p)
        if (!(kAscii.c[*p] & run))
            return p;
    while (end - p >= 16) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        // Letters of either case by folding; from '-' to '9' (or ':') but '/'; '_'. Bytes from
        // 0x80 are negative and fall outside every range.
        const __m128i folded = _mm_or_si128(b, _mm_set1_epi8(0x20));
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(folded, _mm_set1_epi8('a' - 1)),
                                             _mm_cmplt_epi8(folded, _mm_set1_epi8('z' + 1)));
        const __m128i digitDash =
            _mm_andnot_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('/')),
                             _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('-' - 1)),
                                           _mm_cmplt_epi8(b, _mm_set1_epi8(colon ? ':' + 1 : '9' + 1))));
        const __m128i name = _mm_or_si128(_mm_or_si128(letter, digitDash), _mm_cmpeq_epi8(b, _mm_set1_epi8('_')));
        const unsigned stop = ~unsigned(_mm_movemask_epi8(name)) & 0xFFFFu;
        if (stop)
            return p + std::countr_zero(stop);
        p += 16;
    }
    while (kAscii.c[*p] & run)
        ++p;
    return p;
}

// One character of UTF-8 as the Expat path checks it.
enum class Decoded { Ok, Invalid, Partial };

inline Decoded decodeUtf8(const unsigned char *p, const unsigned char *end, char32_t &cp, int &len) noexcept
{
    const unsigned c = p[0];
    if (c < 0x80) {
        cp = c;
        len = 1;
        return Decoded::Ok;
    }
    if (c < 0xC0 || c > 0xF4)
        return Decoded::Invalid;
    const int n = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (end - p < n)
        return Decoded::Partial;
    auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
    if (n == 2) {
        if (c < 0xC2 || !cont(p[1]))
            return Decoded::Invalid;
        cp = char32_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
    } else if (n == 3) {
        if (!cont(p[1]) || !cont(p[2]))
            return Decoded::Invalid;
        if (c == 0xE0 && p[1] < 0xA0)
            return Decoded::Invalid;
        if (c == 0xED && p[1] > 0x9F)
            return Decoded::Invalid;
        cp = char32_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        if (cp == 0xFFFE || cp == 0xFFFF)
            return Decoded::Invalid;
    } else {
        if (!cont(p[1]) || !cont(p[2]) || !cont(p[3]))
            return Decoded::Invalid;
        if (c == 0xF0 && p[1] < 0x90)
            return Decoded::Invalid;
        if (c == 0xF4 && p[1] > 0x8F)
            return Decoded::Invalid;
        cp = char32_t(((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F));
    }
    len = n;
    return Decoded::Ok;
}

// From p, the characters from 0x80 that are well-formed UTF-8 and XML characters (not U+FFFE or
// U+FFFF), as the Expat path takes them: where they end, at an ASCII byte, a fault or the end.
inline const unsigned char *skipUtf8(const unsigned char *p, const unsigned char *end) noexcept
{
    auto cont = [](unsigned b) { return (b & 0xC0) == 0x80; };
    while (p < end) {
        const unsigned c = p[0];
        const std::size_t left = std::size_t(end - p);
        if (c < 0xC2) // ASCII, a continuation byte or an overlong lead
            break;
        if (c < 0xE0) {
            if (left < 2 || !cont(p[1]))
                break;
            p += 2;
            continue;
        }
        if (c < 0xF0) {
            if (left < 3 || !cont(p[2]))
                break;
            const unsigned b = p[1];
            if (c == 0xE0 ? (b < 0xA0 || b > 0xBF) : c == 0xED ? (b < 0x80 || b > 0x9F) : !cont(b))
                break;
            if (c == 0xEF && b == 0xBF && p[2] >= 0xBE) // U+FFFE, U+FFFF
                break;
            p += 3;
            continue;
        }
        if (c > 0xF4 || left < 4 || !cont(p[2]) || !cont(p[3]))
            break;
        const unsigned b = p[1];
        if (c == 0xF0 ? (b < 0x90 || b > 0xBF) : c == 0xF4 ? (b < 0x80 || b > 0x8F) : !cont(b))
            break;
        p += 4;
    }
    return p;
}

#if VELXMLSCAN_HAVE_AVX2_PATH
// TextStops' bits of 32 bytes by two table lookups, one by each half of a byte: a class bit for
// the high half, the classes that take each low half. Classes: 1 high half 0 (all but tab and
// line feed), 2 high half 1 or from 8 (all), 4 '&', 8 '<', 16 ']'.
struct TextNibbles {
    alignas(32) unsigned char high[32] = {};
    alignas(32) unsigned char low[32] = {};
    alignas(32) unsigned char fifteen[32] = {};
    constexpr TextNibbles()
    {
        for (int half = 0; half < 2; ++half) {
            unsigned char *h = high + 16 * half, *l = low + 16 * half;
            h[0] = 1;
            h[1] = 2;
            for (int i = 8; i < 16; ++i)
                h[i] = 2;
            h[2] = 4;
            h[3] = 8;
            h[5] = 16;
            for (int i = 0; i < 16; ++i)
                l[i] = (i == '\t' || i == '\n' ? 0 : 1) | 2;
            l['&' & 15] |= 4;
            l['<' & 15] |= 8;
            l[']' & 15] |= 16;
            for (int i = 0; i < 16; ++i)
                fifteen[16 * half + i] = 15;
        }
    }
};
constexpr TextNibbles kTextNibbles;

__attribute__((target("avx2"))) inline std::uint32_t textMask32Avx2(const unsigned char *p) noexcept
{
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i fifteen = _mm256_load_si256(reinterpret_cast<const __m256i *>(kTextNibbles.fifteen));
    const __m256i high = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(kTextNibbles.high)),
                                             _mm256_and_si256(_mm256_srli_epi16(b, 4), fifteen));
    const __m256i low = _mm256_shuffle_epi8(_mm256_load_si256(reinterpret_cast<const __m256i *>(kTextNibbles.low)),
                                            _mm256_and_si256(b, fifteen));
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(high, low), _mm256_setzero_si256());
    return ~std::uint32_t(_mm256_movemask_epi8(none));
}
#endif

// From p, the next byte of a text run that the caller must look at: markup, a reference, ']', a
// carriage return, another control byte, a byte from 0x80 that does not start well-formed
// characters (every one, when highOk is false), or the end. Characters from 0x80 that skipUtf8
// takes are passed here, and the stop bits of a 32-byte block serve all the stops inside it.
template <bool Avx2>
__attribute__((always_inline)) inline const unsigned char *textStopIn(const unsigned char *p, const unsigned char *end,
                                                                      bool highOk) noexcept
{
    while (end - p >= 32) {
        const unsigned char *const base = p;
        std::uint32_t bits;
#if VELXMLSCAN_HAVE_AVX2_PATH
        if constexpr (Avx2)
            bits = textMask32Avx2(base);
        else
#endif
            bits = TextStops::mask32Sse2(base);
        p = base + 32;
        while (bits) {
            const unsigned at = unsigned(std::countr_zero(bits));
            const unsigned char *s = base + at;
            const unsigned c = *s;
            if (c < 0x80 || !highOk)
                return s;
            // A lone character of two bytes, or of three without a rule for its second byte, is
            // checked in line and the vector loop goes on right after it; anything else, and a
            // run of characters from 0x80 (a word of a script beyond ASCII), is read to its end.
            unsigned n;
            if (c - 0xC2 < 0x1E && end - s >= 3 && (s[1] & 0xC0) == 0x80 && s[2] < 0x80) {
                n = 2;
            } else if (c - 0xE1 < 0x0F && c != 0xED && c != 0xEF && end - s >= 4 && (s[1] & 0xC0) == 0x80 &&
                       (s[2] & 0xC0) == 0x80 && s[3] < 0x80) {
                n = 3;
            } else {
                const unsigned char *q = skipUtf8(s, end);
                if (q == s)
                    return s;
                n = unsigned(q - s);
            }
            if (at + n >= 32) {
                p = s + n;
                break;
            }
            bits &= ~std::uint32_t(0) << (at + n);
        }
    }
    for (;;) {
        p = TextStops::findSse2(p, end);
        if (p == end || *p < 0x80 || !highOk)
            return p;
        const unsigned char *q = skipUtf8(p, end);
        if (q == p)
            return p;
        p = q;
    }
}

const unsigned char *textStopSse2(const unsigned char *p, const unsigned char *end, bool highOk) noexcept
{
    return textStopIn<false>(p, end, highOk);
}

#if VELXMLSCAN_HAVE_AVX2_PATH
__attribute__((target("avx2"))) const unsigned char *textStopAvx2(const unsigned char *p, const unsigned char *end,
                                                                  bool highOk) noexcept
{
    return textStopIn<true>(p, end, highOk);
}
#endif

inline const unsigned char *findTextStopOutOfLine(const unsigned char *p, const unsigned char *end,
                                                  bool highOk) noexcept
{
#if VELXMLSCAN_HAVE_AVX2_PATH
    if (haveAvx2())
        return textStopAvx2(p, end, highOk);
#endif
    return textStopSse2(p, end, highOk);
}

// Most runs between tags are short: their first sixteen bytes are looked at in line. (Not so
// the rest of a run after a reference or a character from 0x80, mostly long.)
inline const unsigned char *findTextStop(const unsigned char *p, const unsigned char *end, bool highOk) noexcept
{
    if (end - p >= 16) {
        const unsigned bits = TextStops::mask16(p);
        if (!bits)
            p += 16;
        else if (*(p += std::countr_zero(bits)) < 0x80)
            return p;
    }
    return findTextStopOutOfLine(p, end, highOk);
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

bool isPredefined(std::string_view name, char &c) noexcept
{
    if (name == "lt")
        c = '<';
    else if (name == "gt")
        c = '>';
    else if (name == "amp")
        c = '&';
    else if (name == "quot")
        c = '"';
    else if (name == "apos")
        c = '\'';
    else
        return false;
    return true;
}

// At '&': the length of one of the five predefined references as they are mostly written, with
// its character, or 0 for any other (read in full then).
constexpr std::uint64_t littleWord(const char *s, int n) noexcept
{
    std::uint64_t w = 0;
    for (int i = 0; i < n; ++i)
        w |= std::uint64_t(static_cast<unsigned char>(s[i])) << (8 * i);
    return w;
}

inline __attribute__((always_inline)) std::size_t predefinedReference(const unsigned char *p, const unsigned char *end,
                                                                      char &c) noexcept
{
    const std::size_t left = std::size_t(end - p);
    // Mostly eight bytes are left: one load and masked compares in place of byte tests.
    if constexpr (std::endian::native == std::endian::little) {
        if (left >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const std::uint64_t w4 = w & 0xFFFFFFFFu;
            const std::uint64_t w6 = w & 0xFFFFFFFFFFFFu;
            if ((w6 & 0xFFFFFFFFFFu) == littleWord("&amp;", 5)) {
                c = '&';
                return 5;
            }
            if (w4 == littleWord("&lt;", 4)) {
                c = '<';
                return 4;
            }
            if (w4 == littleWord("&gt;", 4)) {
                c = '>';
                return 4;
            }
            if (w6 == littleWord("&quot;", 6)) {
                c = '"';
                return 6;
            }
            if (w6 == littleWord("&apos;", 6)) {
                c = '\'';
                return 6;
            }
            return 0;
        }
    }
    if (left >= 4 && p[3] == ';') {
        if (p[2] != 't')
            return 0;
        if (p[1] == 'l')
            c = '<';
        else if (p[1] == 'g')
            c = '>';
        else
            return 0;
        return 4;
    }
    if (left >= 5 && p[4] == ';') {
        if (p[1] != 'a' || p[2] != 'm' || p[3] != 'p')
            return 0;
        c = '&';
        return 5;
    }
    if (left >= 6 && p[5] == ';') {
        if (p[1] == 'q' && p[2] == 'u' && p[3] == 'o' && p[4] == 't')
            c = '"';
        else if (p[1] == 'a' && p[2] == 'p' && p[3] == 'o' && p[4] == 's')
            c = '\'';
        else
            return 0;
        return 6;
    }
    return 0;
}

std::string expatMessage(XML_Error code)
{
    const char *s = XML_ErrorString(code);
    return s ? s : "not well-formed";
}

// ------------------------------------------------------------------ buffered events

// Bytes of the input (arena false) or of the scanner's buffer, as 32-bit offsets.
struct Piece {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    bool arena = false; // in the buffer of the item being read
    bool present = false;
    bool uris = false; // in the store of namespace names in scope
};

// Elements are given to the sink as they are read; other items wait as records while the prolog
// may still turn out not to be the scanner's, and a text run waits for the event that closes it.
enum class Kind : std::uint8_t { Text, Cdata, Comment, Pi };

struct Record {
    Kind kind;
    std::uint32_t end;
    Piece a, b; // Text/Comment: text; Pi: target, data
};

struct OpenElement {
    std::uint32_t nameBegin, nameSize, colon;
    std::uint32_t bindingsBefore;
    Piece uri;
};

// Names are short: a loop beats a call.
inline bool sameBytes(const unsigned char *a, const unsigned char *b, std::size_t n) noexcept
{
    if (n > 16)
        return std::memcmp(a, b, n) == 0;
    for (std::size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

inline std::uint64_t load64(const unsigned char *p) noexcept
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The open elements, innermost last: a push and a pop a tag, both inline.
class OpenStack {
public:
    bool empty() const noexcept { return m_top == m_base; }
    const OpenElement &back() const noexcept { return m_top[-1]; }
    void pop_back() noexcept { --m_top; }
    void push_back(const OpenElement &e)
    {
        if (m_top == m_limit)
            grow();
        *m_top++ = e;
    }

private:
    __attribute__((noinline)) void grow()
    {
        const std::size_t n = std::size_t(m_top - m_base);
        m_store.resize(std::max<std::size_t>(64, 2 * m_store.size()));
        m_base = m_store.data();
        m_top = m_base + n;
        m_limit = m_base + m_store.size();
    }
    std::vector<OpenElement> m_store;
    OpenElement *m_base = nullptr, *m_top = nullptr, *m_limit = nullptr;
};

struct Binding {
    std::string_view prefix; // empty: the default namespace
    Piece uri;               // absent: undeclared (the default namespace only)
    int previous;            // the binding of the same prefix it hides, or -1
    std::size_t urisBefore;  // the size of the store of names before this one
};

// An attribute of the start tag being read, before its checks.
struct RawAttr {
    const unsigned char *name;
    std::uint32_t nameSize;
    std::uint32_t colon; // offset of the colon in the name, or 0 when none
    const unsigned char *value;
    std::uint32_t valueSize;
    bool plain;     // no reference, no white space to normalize
    bool decl;      // a namespace declaration
    bool tokenized; // declared with a type other than CDATA: spaces are collapsed too
    bool defaulted; // a default of the internal subset, the value normalized already
    Piece normalized;
    Piece uri;
};

// An attribute as the internal subset declares it for one element type: the first declaration of
// the name holds, as in Expat.
struct DeclaredAttribute {
    const unsigned char *name;
    std::uint32_t nameSize;
    std::uint32_t colon; // as in RawAttr
    bool tokenized;
    bool hasDefault;
    // The default, normalized; plain: as written in the input (else in the scanner's store).
    const unsigned char *value = nullptr;
    std::uint32_t valueSize = 0;
    std::size_t stored = 0; // offset into the store until the subset is read
    bool plain = true;
    std::uint32_t stamp = 0; // the last start tag that gave the attribute itself
};

// Names from the document, hashed under the process's random key.
struct KeyedViewHash {
    std::uint64_t key = std::uint64_t(VelHashSeed::globalSeed());
    std::size_t operator()(std::string_view s) const noexcept
    {
        return std::size_t(VelXmlReaderInternal::nameHash(s.data(), s.size(), key));
    }
};

struct DeclaredElement {
    std::vector<DeclaredAttribute> attributes;
    std::unordered_map<std::string_view, std::uint32_t, KeyedViewHash> byName;
    std::vector<std::uint32_t> defaults; // attributes with a default, in the order Expat adds them
    bool matters = false;                // a default or a tokenized type: the tags need a look

    DeclaredAttribute *find(std::string_view qname)
    {
        if (attributes.size() <= 8) {
            for (DeclaredAttribute &d : attributes)
                if (d.nameSize == qname.size() && std::memcmp(d.name, qname.data(), qname.size()) == 0)
                    return &d;
            return nullptr;
        }
        const auto it = byName.find(qname);
        return it == byName.end() ? nullptr : &attributes[it->second];
    }
};

class Scanner {
public:
    Scanner(const unsigned char *data, std::size_t size, const Options &o)
        : m_begin(data), m_end(data + size), m_ns(o.namespaces)
    {
        std::fill(std::begin(m_prefixMemo), std::end(m_prefixMemo), -1);
    }

    Result run(Sink &sink);

private:
    enum class Stop { None, Fault, NotMine };

    const unsigned char *m_begin, *m_end;
    bool m_ns;
    bool m_inContent = false;
    bool m_externalSubset = false; // a DOCTYPE with an external id
    bool m_standaloneYes = false;
    bool m_asciiOnly = false;
    bool m_lastByteEndsNames = false; // a run of name bytes always stops before the end

    // the fault, when one was found
    std::string m_message;
    bool m_premature = false;
    std::size_t m_faultAt = 0;

    Sink *m_sink = nullptr;
    // Before the document element events wait in m_records (the prolog may still turn out not
    // to be the scanner's); from it on they go to the sink as they are read.
    bool m_streaming = false;
    bool m_inEpilog = false;
    std::string m_arena; // decoded bytes of the item being read (of the whole prolog before)
    std::string m_uris;  // namespace names in scope that are not as written
    // The text run waiting for the next event, when it is not as written: its first
    // m_textLength bytes (the rest is room, grown by doubling).
    std::string m_textArena;
    std::size_t m_textLength = 0;
    std::string m_referenceCharacter; // that of a character reference in text
    // Text is read only inside the document element, where events go out as they are read.
    Span m_pendingText;
    std::uint32_t m_pendingTextEnd = 0;
    bool m_textPending = false;
    std::vector<Record> m_records;
    OpenStack m_open;
    std::vector<Binding> m_bindings;
    // Prefix -> index of its latest binding, for bindings from index kDirectBindings on only: those
    // below it are few enough to be looked through, so most documents never hash a prefix. Keyed:
    // the prefixes are the document's, which could otherwise choose them to collide.
    std::unordered_map<std::string_view, int, KeyedViewHash> m_latest;
    int m_defaultBinding = -1; // that of the default namespace
    // A direct-mapped memo of lookups, by prefixKey(): -1, or a binding that is the latest of its
    // prefix. Pushes and pops keep that true, so a hit only has to compare the prefix's bytes.
    int m_prefixMemo[64];
    std::vector<RawAttr> m_raw;
    std::vector<Attribute> m_out;          // the attributes of the start tag given to the sink
    std::size_t m_outRoom = 0;             // m_out.size(), kept by quickStartTag()
    std::vector<std::uint32_t> m_slots;    // the hash table of firstDuplicate(), reused
    std::vector<std::uint32_t> m_order;    // its fallback's sort, reused
    std::vector<std::uint32_t> m_prefixed; // attributes with a prefix, by index into m_raw

    // prolog items
    bool m_hasXmlDecl = false;
    Piece m_version, m_encoding;
    int m_standalone = -1;
    std::uint32_t m_xmlDeclEnd = 0;
    bool m_hasDoctype = false;
    Piece m_dtName, m_dtPublic, m_dtSystem, m_dtText;
    std::uint32_t m_doctypeEnd = 0;
    std::size_t m_prologRecords = 0; // records before the doctype, which is replayed in order

    // what the internal subset declares: by element type, those whose tags it changes
    std::unordered_map<std::string_view, DeclaredElement, KeyedViewHash> m_declared;
    // A bit for each declaredNameKey() of those element types: most tags of a document with a
    // subset are of types it does not change, and a clear bit says so without a look at the memo.
    std::uint64_t m_declaredNames[4] = {};
    static unsigned declaredNameKey(const unsigned char *name, std::size_t size) noexcept
    {
        return (unsigned(name[0]) * 7u + unsigned(size) * 29u) & 255u;
    }
    bool mayBeDeclared(const unsigned char *name, std::size_t size) const noexcept
    {
        const unsigned k = declaredNameKey(name, size);
        return (m_declaredNames[k >> 6] >> (k & 63)) & 1u;
    }
    std::string m_declStore;      // defaults that are not as written
    std::uint32_t m_tagStamp = 0; // start tags of declared element types so far
    // The answers for tag names met lately, declared or not: a few bytes compared instead of a hash.
    struct DeclaredMemo {
        const unsigned char *name = nullptr;
        std::uint32_t size = 0;
        DeclaredElement *element = nullptr;
    };
    DeclaredMemo m_declaredMemo[64];
    std::uint64_t m_defaultBytes = 0; // what the defaults added so far cost, as the tokenizer counts

    std::uint32_t off(const unsigned char *p) const noexcept { return std::uint32_t(p - m_begin); }
    Piece inputPiece(const unsigned char *p, std::size_t n) const noexcept
    {
        return Piece{off(p), std::uint32_t(n), false, true};
    }
    __attribute__((always_inline)) Span span(const Piece &pc) const noexcept
    {
        if (!pc.present)
            return Span{};
        if (pc.offset == 0xFFFFFFFFu)
            return Span{kXmlUri.data(), kXmlUri.size()};
        const char *base = pc.uris    ? m_uris.data()
                           : pc.arena ? m_arena.data()
                                      : reinterpret_cast<const char *>(m_begin);
        return Span{base + pc.offset, pc.size};
    }
    // A new item: the buffer of the last one is free again.
    void fresh() noexcept
    {
        if (m_streaming)
            m_arena.clear();
    }
    void emit(const Record &r)
    {
        if (!m_streaming) {
            m_records.push_back(r);
            return;
        }
        flushText();
        deliver(r);
    }
    // The text run before the event about to be given, which closes it.
    void flushText()
    {
        if (m_textPending) {
            m_textPending = false;
            m_sink->text(m_pendingText, false, m_pendingTextEnd);
        }
    }
    // A start tag read whole, its attributes in out[0, count), to the sink; opens its element.
    // declared: the tag made bindings, those from bindingsBefore on, which an empty element ends.
    __attribute__((always_inline)) void giveStartTag(const unsigned char *nameStart, std::uint32_t nameSize,
                                                     std::uint32_t nameColon, const Piece &uri, const Attribute *out,
                                                     std::size_t count, std::size_t end, bool empty, bool declared,
                                                     std::size_t bindingsBefore)
    {
        const Name name = nameOf(nameStart, nameSize, nameColon, uri);
        flushText();
        m_sink->startElement(name, out, count, end);
        if (empty) {
            m_sink->endElement(name, end);
            if (declared)
                popBindings(bindingsBefore);
        } else {
            const std::size_t before = declared ? bindingsBefore : m_bindings.size();
            m_open.push_back(OpenElement{off(nameStart), nameSize, nameColon, std::uint32_t(before), uri});
        }
    }
    void deliver(const Record &r);
    void flushProlog();
    bool epilogFault(const unsigned char *epilogStart);
    bool entityReferencesOutsideTheScanner(const unsigned char *from) const;
    // Ends the scope of the declarations made since there were `to`.
    void popBindings(std::size_t to)
    {
        if (m_bindings.size() > to)
            popBindingsTo(to);
    }
    void popBindingsTo(std::size_t to)
    {
        while (m_bindings.size() > to) {
            const Binding &b = m_bindings.back();
            const int index = int(m_bindings.size() - 1);
            // A prefix out of scope keeps its entry (-1): declaring it again, as every entry of a
            // feed may, then costs no allocation. Entries are as many as the distinct prefixes.
            if (index >= kDirectBindings)
                m_latest[b.prefix] = b.previous >= kDirectBindings ? b.previous : -1;
            int &memo = m_prefixMemo[prefixKey(b.prefix)];
            if (memo == index)
                memo = b.previous;
            if (b.prefix.empty())
                m_defaultBinding = b.previous;
            m_uris.resize(b.urisBefore);
            m_bindings.pop_back();
        }
    }
    std::string_view view(const Piece &pc) const noexcept { return span(pc).view(); }
    static constexpr int kDirectBindings = 8;
    static unsigned prefixKey(const unsigned char *prefix, std::size_t size) noexcept
    {
        // Its ends and size spread by a multiply: common prefixes (dc, geo, xsi, xlink) keep apart.
        if (size == 0)
            return 0;
        const std::uint32_t k =
            std::uint32_t(prefix[0]) | std::uint32_t(prefix[size - 1]) << 8 | std::uint32_t(size) << 16;
        return (k * 0x9E3779B1u) >> 26;
    }
    static unsigned prefixKey(std::string_view prefix) noexcept
    {
        return prefixKey(reinterpret_cast<const unsigned char *>(prefix.data()), prefix.size());
    }
    // A declaration of prefix (empty: the default namespace) binding it to uri (absent: undeclared).
    void pushBinding(std::string_view prefix, const Piece &uri)
    {
        Binding b;
        b.prefix = prefix;
        b.urisBefore = m_uris.size();
        b.uri = uri;
        if (b.uri.arena) {
            // The buffer is reused by the next item; names in scope outlive it.
            const std::string_view name = view(uri);
            b.uri = Piece{std::uint32_t(m_uris.size()), std::uint32_t(name.size()), false, true, true};
            m_uris.append(name);
        }
        b.previous = latestBinding(prefix);
        const int index = int(m_bindings.size());
        if (index >= kDirectBindings)
            m_latest[prefix] = index;
        m_prefixMemo[prefixKey(prefix)] = index;
        if (prefix.empty())
            m_defaultBinding = index;
        m_bindings.push_back(b);
    }
    // The binding in scope of a prefix, or -1. The memo answers most; then the innermost few are
    // looked at directly, and the map for deeper ones, with the first few looked through last.
    int latestBinding(std::string_view prefix)
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(prefix.data());
        return quickBinding(bytes, std::uint32_t(prefix.size()));
    }
    __attribute__((always_inline)) int quickBinding(const unsigned char *prefix, std::uint32_t size)
    {
        const int memo = m_prefixMemo[prefixKey(prefix, size)];
        if (memo >= 0) {
            const std::string_view b = m_bindings[std::size_t(memo)].prefix;
            const auto *bound = reinterpret_cast<const unsigned char *>(b.data());
            // Prefixes are short: one word each where eight bytes can be read at both.
            if (b.size() == size && size - 1 < 8 && m_end - prefix >= 8 && m_end - bound >= 8 &&
                std::endian::native == std::endian::little) {
                if (((load64(bound) ^ load64(prefix)) & (~std::uint64_t(0) >> (64 - 8 * size))) == 0)
                    return memo;
            } else if (b.size() == size && sameBytes(bound, prefix, size)) {
                return memo;
            }
        }
        return bindingLookup(prefix, size);
    }
    __attribute__((noinline)) int bindingLookup(const unsigned char *prefix, std::uint32_t size)
    {
        const auto same = [&](std::size_t i) {
            const std::string_view b = m_bindings[i].prefix;
            return b.size() == size && sameBytes(reinterpret_cast<const unsigned char *>(b.data()), prefix, size);
        };
        const std::size_t n = m_bindings.size();
        const std::size_t nearest = n > kDirectBindings ? n - kDirectBindings : 0;
        int found = -1;
        for (std::size_t i = n; i-- > nearest;)
            if (same(i)) {
                found = int(i);
                break;
            }
        if (found < 0 && nearest > 0) {
            const auto it = m_latest.find(std::string_view(reinterpret_cast<const char *>(prefix), size));
            if (it != m_latest.end() && it->second >= 0)
                found = it->second;
            for (std::size_t i = std::min<std::size_t>(nearest, kDirectBindings); found < 0 && i-- > 0;)
                if (same(i))
                    found = int(i);
        }
        if (found >= 0)
            m_prefixMemo[prefixKey(prefix, size)] = found;
        return found;
    }

    // --- faults. Each returns false, for `return fault...;` in the scanning functions.
    bool notMine() noexcept
    {
        m_stop = Stop::NotMine;
        return false;
    }
    bool faultAt(const unsigned char *p, XML_Error code)
    {
        if (m_inEpilog)
            return false; // epilog() asks Expat
        if (!m_inContent)
            return notMine();
        m_stop = Stop::Fault;
        m_message = expatMessage(code);
        m_faultAt = off(p);
        return false;
    }
    bool invalid(const unsigned char *p) { return faultAt(p, XML_ERROR_INVALID_TOKEN); }
    bool premature()
    {
        if (m_inEpilog)
            return false; // epilog() asks Expat
        if (!m_inContent)
            return notMine();
        m_stop = Stop::Fault;
        m_message = "premature end of document";
        m_premature = true;
        m_faultAt = off(m_end);
        return false;
    }
    // A byte from 0x80 where any character may stand: Ok, or the fault.
    bool character(const unsigned char *&p)
    {
        if (*p < 0x80) {
            if (*p < 0x20 && *p != '\t' && *p != '\n' && *p != '\r')
                return invalid(p);
            ++p;
            return true;
        }
        char32_t cp;
        int len;
        switch (decodeUtf8(p, m_end, cp, len)) {
        case Decoded::Ok:
            if (m_asciiOnly)
                return notMine();
            p += len;
            return true;
        case Decoded::Invalid:
            return invalid(p);
        case Decoded::Partial:
            return premature();
        }
        return false;
    }

    Stop m_stop = Stop::None;

    // --- names
    // Classifies the character at p: 0 not a name character, 1 a name character, 2 also a name
    // start, 3 a colon (namespace processing on). Faults for invalid or cut-off UTF-8.
    bool nameClass(const unsigned char *p, int &cls, int &len)
    {
        const unsigned c = *p;
        if (c < 0x80) {
            len = 1;
            const unsigned char t = kAscii.c[c];
            if (t & kColon)
                cls = m_ns ? 3 : 2;
            else
                cls = (t & kNameStart) ? 2 : (t & kName) ? 1 : 0;
            return true;
        }
        char32_t cp;
        switch (decodeUtf8(p, m_end, cp, len)) {
        case Decoded::Invalid:
            return invalid(p);
        case Decoded::Partial:
            return premature();
        case Decoded::Ok:
            break;
        }
        if (m_asciiOnly)
            return notMine();
        if (cp >= 0x10000) {
            cls = -1; // never a name character: a fault wherever a name character is looked at
            return true;
        }
        const char16_t u = char16_t(cp);
        cls = (VelXmlUtils::isLetter(u) || u == '_') ? 2 : VelXmlUtils::isNameChar(u) ? 1 : -1;
        return true;
    }

    // A name from p: the first character must start one. qname: colons follow the namespace
    // rules (one, between name starts); otherwise a colon is invalid (namespace processing) or
    // an ordinary start character. anyColon: colons pass unchecked (end tags).
    // On return p is at the first byte that ends the name, an ASCII non-name character.
    __attribute__((always_inline)) bool scanName(const unsigned char *&p, bool qname, bool anyColon,
                                                 std::uint32_t *colonAt = nullptr)
    {
        // The common case inline: ASCII name characters, at most one colon between two runs of
        // them where it is special, ended by an ASCII byte that is none. Anything else is read
        // again out of line.
        const unsigned char *q = p;
        if (q < m_end && (kAscii.c[*q] & kNameStart)) {
            const unsigned char run = !m_ns || anyColon ? kName | kColon : kName;
            ++q;
            if (m_lastByteEndsNames) {
                while (kAscii.c[*q] & run)
                    ++q;
            } else {
                while (q < m_end && (kAscii.c[*q] & run))
                    ++q;
            }
            if (q == m_end)
                return premature();
            unsigned char t = kAscii.c[*q];
            if (!(t & (kColon | kHigh))) {
                p = q;
                return true;
            }
            if (t & kHigh)
                return scanNameRest(p, q, qname, anyColon, colonAt);
            // a colon where it is special
            if (qname && q + 1 < m_end && (kAscii.c[q[1]] & kNameStart)) {
                const unsigned char *colon = q;
                q += 2;
                if (m_lastByteEndsNames) {
                    while (kAscii.c[*q] & kName)
                        ++q;
                } else {
                    while (q < m_end && (kAscii.c[*q] & kName))
                        ++q;
                }
                if (q < m_end && !(kAscii.c[*q] & (kColon | kHigh))) {
                    if (colonAt)
                        *colonAt = std::uint32_t(colon - p);
                    p = q;
                    return true;
                }
            }
        }
        return scanNameFrom(p, qname, anyColon, colonAt);
    }
    bool scanNameFrom(const unsigned char *&p, bool qname, bool anyColon, std::uint32_t *colonAt);
    // From q, after the start character and further characters that are plain ASCII.
    bool scanNameRest(const unsigned char *&p, const unsigned char *q, bool qname, bool anyColon,
                      std::uint32_t *colonAt);

    // --- references: p at '&'. Appends the replacement to out. In an attribute value, Expat
    // checks the reference's number and name only after the whole tag: check false there.
    bool reference(const unsigned char *&p, std::string &out, bool check, const unsigned char *tagStart);
    bool referenceSyntax(const unsigned char *&p, bool &isChar, std::size_t &nameEnd);
    bool charRefValue(const unsigned char *amp, const unsigned char *semicolon, char32_t &value);
    bool undefinedEntity(const unsigned char *amp, const unsigned char *searchFrom);

    // --- markup
    // The common start tag in one pass, its records built as it is read: ASCII names, values
    // with no references but the predefined ones, no white space to normalize or control bytes,
    // namespace declarations only
    // before any prefixed attribute and of no reserved name, prefixes bound, no repeated name, no
    // declarations for its element type. False for anything else, a fault included, with nothing
    // given out and no binding left: startTag() reads it again. Wide: the reading again of a tag
    // that declares or has predefined references in its values, so that the common tag pays
    // nothing for them.
    template <bool Wide = false> bool quickStartTag(const unsigned char *&p);
    bool m_wideRetry = false; // the common reading left the tag to the wide one
    // After the common reading gave up: the wide one where it said so, else startTag().
    __attribute__((noinline)) bool otherStartTag(const unsigned char *&p)
    {
        if (m_wideRetry) {
            m_wideRetry = false;
            if (quickStartTag<true>(p))
                return true;
        }
        return startTag(p);
    }
    struct ValueFixup {
        std::size_t attribute, offset, size; // a value replaced, in m_arena
    };
    std::vector<ValueFixup> m_valueFixups;
    const unsigned char *quickName(const unsigned char *q, std::uint32_t &colon) const noexcept;
    bool quickPrefix(const unsigned char *name, std::uint32_t colon, Span &uri);
    bool quickDeclarations(Attribute *out, std::size_t count);
    bool quickDeclared(DeclaredElement &e, std::size_t &count);
    bool quickDefaultsWithinBudget(const Attribute *defaults, std::size_t n, const unsigned char *tagStart);
    bool expandedRepeat(const Attribute *out, std::size_t count) const;
    std::size_t m_tagBindingsBefore = 0; // of the one-pass tag that declares, before it
    bool startTag(const unsigned char *&p);
    bool endTag(const unsigned char *&p);
    bool comment(const unsigned char *&p);
    bool pi(const unsigned char *&p, bool &isXmlDecl);
    bool cdata(const unsigned char *&p);
    bool text(const unsigned char *&p);
    bool textReference(const unsigned char *&p, const unsigned char *pending);
    // Room for n more bytes of the text run.
    char *textRoom(std::size_t n)
    {
        if (m_textArena.size() - m_textLength < n + 16)
            growTextArena(n + 16);
        return m_textArena.data() + m_textLength;
    }
    void growTextArena(std::size_t n);
    // n bytes of the input from src to the end of the text run.
    void copyText(const unsigned char *src, std::size_t n)
    {
        std::memcpy(textRoom(n), src, n);
        m_textLength += n;
    }
    void appendText(char c)
    {
        *textRoom(1) = c;
        ++m_textLength;
    }
    bool attributeValue(const unsigned char *&p, RawAttr &a);
    // defaults: the internal subset added attributes to the tag.
    bool checkStartTag(const unsigned char *tagStart, const unsigned char *nameStart, std::uint32_t nameSize,
                       std::uint32_t nameColon, bool empty, const unsigned char *tagEnd, bool defaults);
    // As written, and with namespace processing neither a declaration nor prefixed.
    bool plainAttribute(const RawAttr &a) const noexcept
    {
        return a.plain && !a.tokenized &&
               (!m_ns || (a.colon == 0 && (a.nameSize != 5 || std::memcmp(a.name, "xmlns", 5) != 0)));
    }
    // A tag whose attributes are all plain and whose name, with namespace processing, has no
    // prefix: only a repeated name can be at fault.
    bool plainStartTag(const unsigned char *nameStart, std::uint32_t nameSize, std::uint32_t nameColon, bool empty,
                       const unsigned char *tagEnd);
    std::size_t writtenDuplicate();
    std::size_t outDuplicate(std::size_t n);
    bool prolog(const unsigned char *&p);
    bool xmlDeclaration(const unsigned char *&p);
    bool doctype(const unsigned char *&p);
    bool epilog(const unsigned char *p);

    // --- the internal subset
    bool internalSubset(const unsigned char *&p);
    bool elementDeclaration(const unsigned char *&p);
    bool contentModel(const unsigned char *&p);
    bool attlistDeclaration(const unsigned char *&p);
    bool attributeDefault(const unsigned char *&p, DeclaredAttribute &d);
    bool nmtoken(const unsigned char *&p);
    void finishDeclarations();
    // For a start tag of a declared element type, before its checks.
    bool declaredAttributes(const unsigned char *nameStart, std::uint32_t nameSize);
    // The declarations that change tags of this element type, or null: the answer for a name met
    // lately is a few bytes compared.
    __attribute__((always_inline)) DeclaredElement *declaredElement(const unsigned char *nameStart,
                                                                    std::uint32_t nameSize)
    {
        DeclaredMemo &memo = m_declaredMemo[(nameSize * 31 + nameStart[0] * 7 + nameStart[nameSize - 1]) & 63];
        if (memo.size == nameSize && memo.name && sameNameBefore(memo.name, nameStart, nameSize))
            return memo.element;
        return declaredElementLookup(memo, nameStart, nameSize);
    }
    DeclaredElement *declaredElementLookup(DeclaredMemo &memo, const unsigned char *nameStart, std::uint32_t nameSize);
    void collapseSpaces(RawAttr &a);
    bool defaultsWithinBudget(const unsigned char *tagStart, const unsigned char *tagEnd);

    void pushText(Kind kind, const Piece &text, const unsigned char *end)
    {
        Record r{};
        r.kind = kind;
        r.end = off(end);
        r.a = text;
        emit(r);
    }

    // The arena's bytes from `from` as a piece.
    Piece arenaPiece(std::size_t from) const noexcept
    {
        return Piece{std::uint32_t(from), std::uint32_t(m_arena.size() - from), true, true};
    }

    // Appends [from, to) with CR LF and lone CR made LF; to must not cut a CR LF pair.
    void appendNormalizedLines(const unsigned char *from, const unsigned char *to)
    {
        while (from < to) {
            const void *cr = std::memchr(from, '\r', std::size_t(to - from));
            const unsigned char *stop = cr ? static_cast<const unsigned char *>(cr) : to;
            m_arena.append(reinterpret_cast<const char *>(from), std::size_t(stop - from));
            if (stop == to)
                break;
            m_arena.push_back('\n');
            from = stop + 1;
            if (from < to && *from == '\n')
                ++from;
        }
    }

    Piece lineNormalized(const unsigned char *from, const unsigned char *to, bool sawCr)
    {
        if (!sawCr)
            return inputPiece(from, std::size_t(to - from));
        const std::size_t at = m_arena.size();
        appendNormalizedLines(from, to);
        return arenaPiece(at);
    }

    bool sameNameBefore(const unsigned char *open, const unsigned char *here, std::size_t n) const noexcept;
    __attribute__((always_inline)) Name nameOf(const unsigned char *qname, std::uint32_t size, std::uint32_t colon,
                                               const Piece &uri) const
    {
        const Span q{reinterpret_cast<const char *>(qname), size};
        const Span u = uri.present ? span(uri) : Span{};
        if (!m_ns || colon == 0)
            return Name{q, Span{}, q, u};
        return Name{q, Span{q.data, colon}, Span{q.data + colon + 1, size - colon - 1}, u};
    }
    // colon: where the qualified name's colon is, as its scan found it (never at 0), or 0. The
    // namespace is made absent.
    void setName(Name &n, const unsigned char *qname, std::uint32_t size, std::uint32_t colon) const noexcept
    {
        n.qualified = Span{reinterpret_cast<const char *>(qname), size};
        if (!m_ns || colon == 0) {
            n.prefix = Span{};
            n.local = n.qualified;
        } else {
            n.prefix = Span{n.qualified.data, colon};
            n.local = Span{n.qualified.data + colon + 1, size - colon - 1};
        }
        n.uri = Span{};
    }
    template <class QuickHash, class Hash, class Equal>
    std::size_t firstDuplicate(std::size_t n, const QuickHash &quick, const Hash &hash, const Equal &equal);
};

// ------------------------------------------------------------------ names

bool Scanner::scanNameFrom(const unsigned char *&p, bool qname, bool anyColon, std::uint32_t *colonAt)
{
    if (p == m_end)
        return premature();
    int cls = 0, len = 0;
    if (!nameClass(p, cls, len))
        return false;
    if (cls != 2)
        return invalid(p);
    return scanNameRest(p, p + len, qname, anyColon, colonAt);
}

bool Scanner::scanNameRest(const unsigned char *&p, const unsigned char *q, bool qname, bool anyColon,
                           std::uint32_t *colonAt)
{
    const unsigned char *start = p;
    bool hadColon = false;
    int cls = 0, len = 0;
    for (;;) {
        if (q == m_end) {
            p = q;
            return premature();
        }
        const unsigned char t = kAscii.c[*q];
        if (t & kName) {
            ++q;
            continue;
        }
        if (!(t & kHigh)) {
            if (!(t & kColon)) {
                p = q;
                return true;
            }
            if (!m_ns || anyColon) {
                ++q;
                continue;
            }
            if (!qname || hadColon) {
                p = q;
                return invalid(q);
            }
            hadColon = true;
            if (colonAt)
                *colonAt = std::uint32_t(q - start);
            ++q;
            if (q == m_end) {
                p = q;
                return premature();
            }
            if (!nameClass(q, cls, len))
                return false;
            if (cls != 2) {
                p = q;
                return invalid(q);
            }
            q += len;
            continue;
        }
        if (!nameClass(q, cls, len))
            return false;
        if (cls < 1) {
            p = q;
            return invalid(q);
        }
        q += len;
    }
}

// ------------------------------------------------------------------ references

bool Scanner::referenceSyntax(const unsigned char *&p, bool &isChar, std::size_t &nameEnd)
{
    const unsigned char *q = p + 1;
    if (q == m_end)
        return premature();
    if (*q == '#') {
        isChar = true;
        ++q;
        if (q == m_end)
            return premature();
        bool hex = false;
        if (*q == 'x') {
            hex = true;
            ++q;
            if (q == m_end)
                return premature();
        }
        auto digit = [hex](unsigned char c) {
            return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
        };
        if (!digit(*q))
            return invalid(q);
        ++q;
        for (;;) {
            if (q == m_end)
                return premature();
            if (*q == ';')
                break;
            if (!digit(*q))
                return invalid(q);
            ++q;
        }
        nameEnd = std::size_t(q - m_begin);
        p = q + 1;
        return true;
    }
    isChar = false;
    // An entity name: a colon is an ordinary character only without namespace processing.
    if (!scanName(q, false, false))
        return false;
    if (*q != ';')
        return invalid(q);
    nameEnd = std::size_t(q - m_begin);
    p = q + 1;
    return true;
}

bool Scanner::charRefValue(const unsigned char *amp, const unsigned char *semicolon, char32_t &value)
{
    const unsigned char *q = amp + 2;
    const bool hex = *q == 'x';
    if (hex)
        ++q;
    std::uint32_t v = 0;
    for (; q < semicolon; ++q) {
        const unsigned c = *q;
        const unsigned d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
        v = hex ? (v << 4) | d : v * 10 + d;
        if (v >= 0x110000)
            return false;
    }
    if ((v >= 0xD800 && v <= 0xDFFF) || v == 0xFFFE || v == 0xFFFF)
        return false;
    if (v < 0x20 && v != 0x9 && v != 0xA && v != 0xD)
        return false;
    value = v;
    return true;
}

// The tokenizer names the first reference to an undeclared entity from where Expat points: the
// reference itself in content, the start tag for one in an attribute value.
bool Scanner::undefinedEntity(const unsigned char *amp, const unsigned char *searchFrom)
{
    if (m_externalSubset && !m_standaloneYes)
        return notMine(); // skipped or external: the Expat path reports it
    m_stop = Stop::Fault;
    m_message = expatMessage(XML_ERROR_UNDEFINED_ENTITY);
    m_faultAt = off(searchFrom);
    const unsigned char *p = searchFrom;
    const std::size_t n = std::min<std::size_t>(std::size_t(m_end - p), 65536);
    for (std::size_t i = 0; i < n; ++i) {
        if (p[i] != '&' || i + 1 >= n || p[i + 1] == '#')
            continue;
        std::size_t k = i + 1;
        while (k < n && k - i < 256 && p[k] != ';')
            ++k;
        if (k >= n || p[k] != ';')
            break;
        const std::string_view name(reinterpret_cast<const char *>(p + i + 1), k - i - 1);
        char c;
        if (!isPredefined(name, c)) {
            m_message = "undefined entity '" + std::string(name) + "'";
            m_faultAt = off(p + i);
            break;
        }
        i = k;
    }
    (void)amp;
    return false;
}

bool Scanner::reference(const unsigned char *&p, std::string &out, bool check, const unsigned char *tagStart)
{
    char predefined;
    if (const std::size_t n = predefinedReference(p, m_end, predefined)) {
        if (check)
            out.push_back(predefined);
        p += n;
        return true;
    }
    const unsigned char *amp = p;
    bool isChar = false;
    std::size_t nameEnd = 0;
    if (!referenceSyntax(p, isChar, nameEnd))
        return false;
    if (!check)
        return true;
    const unsigned char *semicolon = m_begin + nameEnd;
    if (isChar) {
        char32_t v;
        if (!charRefValue(amp, semicolon, v))
            return faultAt(amp, XML_ERROR_BAD_CHAR_REF);
        appendUtf8(out, v);
        return true;
    }
    char c;
    const std::string_view name(reinterpret_cast<const char *>(amp + 1), std::size_t(semicolon - amp - 1));
    if (!isPredefined(name, c))
        return undefinedEntity(amp, tagStart ? tagStart : amp);
    out.push_back(c);
    return true;
}

// ------------------------------------------------------------------ content

__attribute__((noinline)) void Scanner::growTextArena(std::size_t n)
{
    m_textArena.resize(std::max(m_textLength + n, 2 * m_textArena.size()));
}

// p at '&' in text: the run from pending, then the reference's character, into m_textArena.
__attribute__((noinline)) bool Scanner::textReference(const unsigned char *&p, const unsigned char *pending)
{
    char predefined;
    if (const std::size_t n = predefinedReference(p, m_end, predefined)) {
        // The run and the '&' in one copy; the '&' then becomes the character.
        copyText(pending, std::size_t(p + 1 - pending));
        m_textArena[m_textLength - 1] = predefined;
        p += n;
        return true;
    }
    copyText(pending, std::size_t(p - pending));
    m_referenceCharacter.clear();
    if (!reference(p, m_referenceCharacter, true, nullptr))
        return false;
    std::memcpy(textRoom(m_referenceCharacter.size()), m_referenceCharacter.data(), m_referenceCharacter.size());
    m_textLength += m_referenceCharacter.size();
    return true;
}

// In line in the main loop, which calls it for every run of text (the compiler's own choice
// depends on how large the rest of the file has grown).
__attribute__((always_inline)) inline bool Scanner::text(const unsigned char *&p)
{
    m_textLength = 0;
    const unsigned char *start = p;
    bool copied = false;              // the run so far is in m_textArena
    const unsigned char *pending = p; // input not yet copied, when copied
    for (p = findTextStop(p, m_end, !m_asciiOnly);; p = findTextStopOutOfLine(p, m_end, !m_asciiOnly)) {
        if (p == m_end)
            return premature();
        const unsigned char c = *p;
        if (c == '<')
            break;
        if (c == '&') {
            copied = true;
            // A predefined reference with room for the run: the run and the '&' in one copy,
            // the '&' then becomes the character. Anything else takes the full path.
            const std::size_t run = std::size_t(p + 1 - pending);
            char predefined;
            std::size_t n;
            if (m_textArena.size() - m_textLength >= run + 16 && (n = predefinedReference(p, m_end, predefined)) != 0) {
                char *dst = m_textArena.data() + m_textLength;
                std::memcpy(dst, pending, run);
                dst[run - 1] = predefined;
                m_textLength += run;
                p += n;
            } else if (!textReference(p, pending)) {
                return false;
            }
            pending = p;
            continue;
        }
        if (c == ']') {
            if (m_end - p >= 3 && p[1] == ']' && p[2] == '>')
                return invalid(p + 2);
            ++p;
            continue;
        }
        if (c == '\r') {
            copied = true;
            copyText(pending, std::size_t(p - pending));
            appendText('\n');
            ++p;
            if (p < m_end && *p == '\n')
                ++p;
            pending = p;
            continue;
        }
        if (!character(p))
            return false;
    }
    // The run waits for the next event: a fault in the markup after it drops it, as on the Expat
    // path, where text that no later event closed is not reported.
    if (copied) {
        copyText(pending, std::size_t(p - pending));
        m_pendingText = Span{m_textArena.data(), m_textLength};
    } else if (p > start) {
        m_pendingText = Span{reinterpret_cast<const char *>(start), std::size_t(p - start)};
    } else {
        return true;
    }
    m_pendingTextEnd = off(p);
    m_textPending = true;
    return true;
}

// p at "<!--".
bool Scanner::comment(const unsigned char *&p)
{
    fresh();
    const unsigned char *start = p + 4;
    const unsigned char *q = start;
    bool sawCr = false;
    for (;;) {
        q = findStop<CommentStops>(q, m_end);
        if (q == m_end)
            return premature();
        if (*q == '-') {
            ++q;
            if (q == m_end)
                return premature();
            if (*q != '-')
                continue;
            ++q;
            if (q == m_end)
                return premature();
            if (*q != '>')
                return invalid(q);
            break;
        }
        if (*q == '\r') {
            sawCr = true;
            ++q;
            continue;
        }
        if (!character(q))
            return false;
    }
    pushText(Kind::Comment, lineNormalized(start, q - 2, sawCr), q + 1);
    p = q + 1;
    return true;
}

// p at "<?". isXmlDecl: the target is "xml" (not recorded then).
bool Scanner::pi(const unsigned char *&p, bool &isXmlDecl)
{
    fresh();
    const unsigned char *target = p + 2;
    const unsigned char *q = target;
    // A target is a name in which a colon is never special but with namespace processing never
    // allowed either.
    if (!scanName(q, false, false))
        return false;
    const std::size_t targetSize = std::size_t(q - target);
    // "xml" in any mix of case: the exact form is the XML declaration; another is invalid.
    isXmlDecl = false;
    if (targetSize == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l') {
        if (target[0] != 'x' || target[1] != 'm' || target[2] != 'l') {
            if (isSpace(*q) || *q == '?')
                return invalid(q);
        } else {
            isXmlDecl = true;
        }
    }
    const unsigned char *data = nullptr;
    bool sawCr = false;
    if (*q == '?') {
        ++q;
        if (q == m_end)
            return premature();
        if (*q != '>')
            return invalid(q);
        data = q - 1;
    } else if (isSpace(*q)) {
        while (q < m_end && isSpace(*q))
            ++q;
        data = q;
        for (;;) {
            q = findStop<PiStops>(q, m_end);
            if (q == m_end)
                return premature();
            if (*q == '?') {
                ++q;
                if (q == m_end)
                    return premature();
                if (*q == '>')
                    break;
                continue;
            }
            if (*q == '\r') {
                sawCr = true;
                ++q;
                continue;
            }
            if (!character(q))
                return false;
        }
    } else {
        return invalid(q);
    }
    if (!isXmlDecl) {
        Record r{};
        r.kind = Kind::Pi;
        r.end = off(q + 1);
        r.a = inputPiece(target, targetSize);
        r.b = lineNormalized(data, q - 1, sawCr);
        emit(r);
    }
    p = q + 1;
    return true;
}

// p at "<![CDATA[".
bool Scanner::cdata(const unsigned char *&p)
{
    fresh();
    const unsigned char *start = p + 9;
    const unsigned char *q = start;
    bool sawCr = false;
    for (;;) {
        q = findStop<CdataStops>(q, m_end);
        if (q == m_end)
            return premature();
        if (*q == ']') {
            if (m_end - q >= 3 && q[1] == ']' && q[2] == '>')
                break;
            ++q;
            continue;
        }
        if (*q == '\r') {
            sawCr = true;
            ++q;
            continue;
        }
        if (!character(q))
            return false;
    }
    pushText(Kind::Cdata, lineNormalized(start, q, sawCr), q + 3);
    p = q + 3;
    return true;
}

// p at the opening quote.
bool Scanner::attributeValue(const unsigned char *&p, RawAttr &a)
{
    const unsigned char quote = *p;
    const unsigned char *start = ++p;
    bool plain = true;
    for (;;) {
        p = quote == '"' ? findShortRunStop<QuotStops>(p, m_end) : findShortRunStop<AposStops>(p, m_end);
        if (p == m_end)
            return premature();
        const unsigned char c = *p;
        if (c == quote)
            break;
        if (c == '<')
            return invalid(p);
        if (c == '&') {
            plain = false;
            std::string none;
            if (!reference(p, none, false, nullptr))
                return false;
            continue;
        }
        if (c == '\t' || c == '\n' || c == '\r') {
            plain = false;
            ++p;
            continue;
        }
        if (!character(p))
            return false;
    }
    a.value = start;
    a.valueSize = std::uint32_t(p - start);
    a.plain = plain;
    ++p;
    return true;
}

// An ASCII name at q, which starts one: the byte after it, or null when the name goes on in a byte
// from 0x80 or, with namespace processing, has a colon other than one between two runs of name
// characters (colon: its offset, else 0). The loops stop before the end, as the input's last byte
// ends names.
inline __attribute__((always_inline)) const unsigned char *Scanner::quickName(const unsigned char *q,
                                                                              std::uint32_t &colon) const noexcept
{
    const unsigned char *const start = q;
    // Without namespace processing a colon is one more name character.
    q = nameRun(q + 1, m_end, !m_ns);
    colon = 0;
    if (!(kAscii.c[*q] & (kColon | kHigh)))
        return q;
    if (*q != ':' || !(kAscii.c[q[1]] & kNameStart))
        return nullptr;
    colon = std::uint32_t(q - start);
    q = nameRun(q + 2, m_end, false);
    return kAscii.c[*q] & (kColon | kHigh) ? nullptr : q;
}

// The namespace name a prefix other than "xml" is bound to in scope, or false when it is not bound.
// Out of line: in the attribute loop it would cost tags without prefixes.
__attribute__((noinline)) bool Scanner::quickPrefix(const unsigned char *name, std::uint32_t colon, Span &uri)
{
    const int latest = quickBinding(name, colon);
    if (latest < 0 || !m_bindings[std::size_t(latest)].uri.present)
        return false;
    uri = span(m_bindings[std::size_t(latest)].uri);
    return true;
}

// p at '<' of a start tag.
template <bool Wide> bool Scanner::quickStartTag(const unsigned char *&p)
{
    const unsigned char *const end = m_end;
    const unsigned char *q = p + 1;
    if (!m_lastByteEndsNames || q == end || !(kAscii.c[*q] & kNameStart))
        return false;
    const unsigned char *const nameStart = q;
    std::uint32_t nameColon;
    if (!(q = quickName(q, nameColon)))
        return false;
    const std::uint32_t nameSize = std::uint32_t(q - nameStart);
    [[maybe_unused]] DeclaredElement *declared = nullptr;
    if (!m_declared.empty() && mayBeDeclared(nameStart, nameSize) &&
        (declared = declaredElement(nameStart, nameSize))) {
        if constexpr (!Wide) {
            m_wideRetry = true; // the internal subset changes tags of this type
            return false;
        }
    }
    if constexpr (Wide) {
        fresh();
        m_valueFixups.clear();
    }
    std::size_t count = 0, room = m_outRoom, prefixed = 0;
    Attribute *out = m_out.data();
    bool empty = false;
    for (;;) {
        unsigned char c = *q;
        const bool spaced = isSpace(c);
        if (spaced) {
            do
                ++q;
            while (q < end && isSpace(*q));
            if (q == end)
                return false;
            c = *q;
        }
        if (c == '>') {
            ++q;
            break;
        }
        if (c == '/') {
            if (end - q < 2 || q[1] != '>')
                return false;
            q += 2;
            empty = true;
            break;
        }
        if (!spaced || !(kAscii.c[c] & kNameStart))
            return false;
        const unsigned char *const attrName = q;
        std::uint32_t colon;
        if (!(q = quickName(q, colon)))
            return false;
        const std::uint32_t attrNameSize = std::uint32_t(q - attrName);
        if (m_ns && (colon ? colon == 5 : attrNameSize == 5) && std::memcmp(attrName, "xmlns", 5) == 0) {
            // A namespace declaration, bound once the tag is read: the tag is read again by the
            // wide reading, which binds. A prefixed name before it would have been resolved without it.
            if constexpr (!Wide) {
                m_wideRetry = true;
                return false;
            }
            if (prefixed)
                return false;
        }
        if (*q != '=') {
            while (q < end && isSpace(*q))
                ++q;
            if (q == end || *q != '=')
                return false;
        }
        ++q;
        while (q < end && isSpace(*q))
            ++q;
        if (q == end)
            return false;
        const unsigned char quote = *q;
        if (quote != '"' && quote != '\'')
            return false;
        const unsigned char *const value = ++q;
        [[maybe_unused]] const unsigned char *copyFrom = nullptr; // the value's rest not yet in m_arena
        [[maybe_unused]] std::size_t copyStart = 0;
        for (;;) {
            // One finder for both quotes keeps this loop small; the other quote is passed over.
            q = findShortRunStop<ValueStops>(q, end);
            if (q == end)
                return false;
            if (*q == quote)
                break;
            if (*q == '"' || *q == '\'') {
                ++q;
                continue;
            }
            if (*q == '&') {
                // The value as replaced goes to m_arena; the tag is read again by the reading
                // that does that. References other than the five predefined are startTag()'s.
                if constexpr (!Wide) {
                    m_wideRetry = true;
                    return false;
                } else {
                    char replaced;
                    const std::size_t n = predefinedReference(q, end, replaced);
                    if (n == 0)
                        return false;
                    if (!copyFrom) {
                        copyFrom = value;
                        copyStart = m_arena.size();
                    }
                    m_arena.append(reinterpret_cast<const char *>(copyFrom), std::size_t(q - copyFrom));
                    m_arena.push_back(replaced);
                    q += n;
                    copyFrom = q;
                    continue;
                }
            }
            // Only a character from 0x80 as such passes; '<', white space that is not a space and
            // control bytes are startTag()'s.
            char32_t cp;
            int len;
            if (*q < 0x80 || m_asciiOnly || decodeUtf8(q, end, cp, len) != Decoded::Ok)
                return false;
            q += len;
        }
        if (count == room) {
            m_out.resize(2 * room + 8);
            room = m_outRoom = m_out.size();
            out = m_out.data();
        }
        Attribute &a = out[count++];
        a.name.qualified = Span{reinterpret_cast<const char *>(attrName), attrNameSize};
        if (colon) {
            a.name.prefix = Span{a.name.qualified.data, colon};
            a.name.local = Span{a.name.qualified.data + colon + 1, attrNameSize - colon - 1};
            if constexpr (Wide) { // resolved once the declarations are bound
                a.name.uri = Span{};
                if (colon != 5 || std::memcmp(attrName, "xmlns", 5) != 0)
                    ++prefixed;
            } else {
                if (colon == 3 && attrName[0] == 'x' && attrName[1] == 'm' && attrName[2] == 'l')
                    a.name.uri = Span{kXmlUri.data(), kXmlUri.size()};
                else if (!quickPrefix(attrName, colon, a.name.uri))
                    return false;
                ++prefixed;
            }
        } else {
            a.name.prefix = Span{};
            a.name.local = a.name.qualified;
            a.name.uri = Span{};
        }
        a.value = Span{reinterpret_cast<const char *>(value), std::size_t(q - value)};
        a.namespaceDeclaration = false;
        a.defaulted = false;
        if constexpr (Wide) {
            if (copyFrom) {
                // Spans into m_arena wait until it has stopped growing.
                m_arena.append(reinterpret_cast<const char *>(copyFrom), std::size_t(q - copyFrom));
                m_valueFixups.push_back(ValueFixup{count - 1, copyStart, m_arena.size() - copyStart});
            }
        }
        ++q;
    }
    if constexpr (Wide) {
        for (const ValueFixup &f : m_valueFixups)
            out[f.attribute].value = Span{m_arena.data() + f.offset, f.size};
    }
    if (count > 1 && outDuplicate(count) < count)
        return false;
    [[maybe_unused]] const std::size_t written = count;
    if constexpr (Wide) {
        if (declared) {
            if (!quickDeclared(*declared, count))
                return false;
            out = m_out.data();
        }
        if (!quickDeclarations(out, count))
            return false;
    } else if (prefixed > 1) {
        // Two prefixed names may still be one once expanded; a few are compared pair by pair.
        if (prefixed > 8)
            return false;
        for (std::size_t i = 1; i < count; ++i) {
            if (!out[i].name.prefix.present())
                continue;
            for (std::size_t j = 0; j < i; ++j)
                if (out[j].name.prefix.present() && out[i].name.local.view() == out[j].name.local.view() &&
                    out[i].name.uri.view() == out[j].name.uri.view())
                    return false;
        }
    }
    // The element's prefix last, once the tag's own declarations are bound.
    Piece uri{};
    if (nameColon) {
        // The element's namespace is kept as a piece for its end tag; "xml" is left to startTag().
        const bool xml = nameColon == 3 && nameStart[0] == 'x' && nameStart[1] == 'm' && nameStart[2] == 'l';
        const int latest = xml ? -1 : quickBinding(nameStart, nameColon);
        if (latest < 0 || !m_bindings[std::size_t(latest)].uri.present) {
            if constexpr (Wide)
                popBindings(m_tagBindingsBefore);
            return false;
        }
        uri = m_bindings[std::size_t(latest)].uri;
    } else if (m_ns && m_defaultBinding >= 0) {
        uri = m_bindings[std::size_t(m_defaultBinding)].uri;
    }
    if constexpr (Wide) {
        // Last: what the defaults cost is counted once the tag cannot be left to startTag().
        if (count > written && !quickDefaultsWithinBudget(out + written, count - written, p)) {
            popBindings(m_tagBindingsBefore);
            return false;
        }
    }
    giveStartTag(nameStart, nameSize, nameColon, uri, out, count, off(q), empty, Wide, m_tagBindingsBefore);
    p = q;
    return true;
}

// Two prefixed names of the one-pass tag that are one once expanded, compared pair by pair; true
// also for more than a few, left to startTag().
bool Scanner::expandedRepeat(const Attribute *out, std::size_t count) const
{
    std::size_t prefixed = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (!out[i].name.prefix.present() || out[i].namespaceDeclaration)
            continue;
        if (++prefixed > 8)
            return true;
        for (std::size_t j = 0; j < i; ++j)
            if (out[j].name.prefix.present() && !out[j].namespaceDeclaration &&
                out[i].name.local.view() == out[j].name.local.view() &&
                out[i].name.uri.view() == out[j].name.uri.view())
                return true;
    }
    return false;
}

// The declarations of the internal subset for the wide reading's tag, its records in m_out[0,
// count): the defaults of the attributes it leaves out follow its own, as Expat adds them. False
// for a value of a tokenized type whose spaces need collapsing: startTag() does that.
__attribute__((noinline)) bool Scanner::quickDeclared(DeclaredElement &e, std::size_t &count)
{
    const std::uint32_t stamp = ++m_tagStamp;
    for (std::size_t i = 0; i < count; ++i) {
        const Attribute &a = m_out[i];
        DeclaredAttribute *d = e.find(a.name.qualified.view());
        if (!d)
            continue;
        d->stamp = stamp;
        if (d->tokenized) {
            const std::string_view v = a.value.view();
            if (!v.empty() && (v.front() == ' ' || v.back() == ' ' || v.find("  ") != std::string_view::npos))
                return false;
        }
    }
    for (const std::uint32_t i : e.defaults) {
        const DeclaredAttribute &d = e.attributes[i];
        if (d.stamp == stamp)
            continue;
        if (count == m_out.size()) {
            m_out.resize(2 * count + 8);
            m_outRoom = m_out.size();
        }
        Attribute &a = m_out[count++];
        setName(a.name, d.name, d.nameSize, d.colon);
        a.value = Span{reinterpret_cast<const char *>(d.value), d.valueSize};
        a.namespaceDeclaration = false;
        a.defaulted = true;
    }
    return true;
}

// What one added default costs against the amplification bound: a record, the name as Expat
// reports it and the value. `declaration`, `prefixed`: with namespace processing.
static std::uint64_t defaultCost(bool declaration, bool prefixed, std::size_t nameSize, std::size_t uriSize,
                                 std::string_view value) noexcept
{
    constexpr std::uint64_t kRecord = 32;
    if (declaration) {
        // The xmlns namespace, the prefix and "xmlns", and the value as UTF-16 (two bytes a unit).
        std::uint64_t units = 0;
        for (const char c : value)
            units +=
                (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? (static_cast<unsigned char>(c) >= 0xF0 ? 2 : 1) : 0;
        const std::uint64_t name = nameSize == 5 ? kXmlnsUri.size() + 1 + 5 : kXmlnsUri.size() + nameSize - 6 + 2 + 5;
        return kRecord + name + 2 * units;
    }
    if (prefixed)
        return kRecord + uriSize + 1 + nameSize + value.size();
    return kRecord + nameSize + value.size();
}

// Whether defaults costing `total` so far stay within the bound for a tag `at` bytes in: always
// below a threshold, then at most a hundred times the bytes before the tag.
static bool withinDefaultBound(std::uint64_t total, std::uint32_t at) noexcept
{
    constexpr std::uint64_t kThreshold = 4ull * 1024 * 1024;
    constexpr double kFactor = 100.0;
    return total < kThreshold || double(total) <= double(at > 0 ? at : 1) * kFactor;
}

// defaultsWithinBudget() for the wide reading's defaults, their names resolved: counted only when
// within the bound, so that startTag() counts them itself when it is not.
bool Scanner::quickDefaultsWithinBudget(const Attribute *defaults, std::size_t n, const unsigned char *tagStart)
{
    std::uint64_t cost = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Attribute &a = defaults[i];
        cost += defaultCost(m_ns && a.namespaceDeclaration, m_ns && a.name.prefix.present(), a.name.qualified.size,
                            a.name.uri.size, a.value.view());
    }
    const std::uint64_t total = m_defaultBytes + cost;
    if (cost == 0 || withinDefaultBound(total, off(tagStart))) {
        m_defaultBytes = total;
        return true;
    }
    return false;
}

// The one-pass tag's namespace declarations, their values as written or replaced, bound in order, their
// records made theirs, and the prefixed names after them resolved. False, with nothing bound, for
// a declaration that may be at fault (a prefix undeclared, a reserved prefix or name), a prefix
// not bound or two names one once expanded: startTag() words those.
__attribute__((noinline)) bool Scanner::quickDeclarations(Attribute *out, std::size_t count)
{
    m_tagBindingsBefore = m_bindings.size();
    bool prefixed = false;
    for (std::size_t i = 0; i < count; ++i) {
        Attribute &a = out[i];
        const std::string_view qname = a.name.qualified.view();
        const bool colon = a.name.prefix.present();
        if (m_ns && qname.starts_with("xmlns") && (qname.size() == 5 || (colon && a.name.prefix.size == 5))) {
            const std::string_view prefix = colon ? a.name.local.view() : std::string_view();
            const std::string_view uri = a.value.view();
            if ((colon && (uri.empty() || prefix == "xml" || prefix == "xmlns")) || uri == kXmlUri ||
                uri == kXmlnsUri) {
                popBindings(m_tagBindingsBefore);
                return false;
            }
            // As written in the input, else (replaced, or a default normalized) kept with the
            // names in scope.
            const auto at = reinterpret_cast<std::uintptr_t>(uri.data());
            const bool written =
                at >= reinterpret_cast<std::uintptr_t>(m_begin) && at <= reinterpret_cast<std::uintptr_t>(m_end);
            if (uri.empty() || written) {
                const auto *value = reinterpret_cast<const unsigned char *>(uri.data());
                pushBinding(prefix, uri.empty() ? Piece{} : inputPiece(value, uri.size()));
            } else {
                pushBinding(prefix, Piece{});
                m_bindings.back().uri =
                    Piece{std::uint32_t(m_uris.size()), std::uint32_t(uri.size()), false, true, true};
                m_uris.append(uri);
            }
            a.name.uri = Span{kXmlnsUri.data(), kXmlnsUri.size()};
            a.namespaceDeclaration = true;
        } else if (colon) {
            prefixed = true;
            const auto *name = reinterpret_cast<const unsigned char *>(qname.data());
            const std::uint32_t size = std::uint32_t(a.name.prefix.size);
            if (size == 3 && name[0] == 'x' && name[1] == 'm' && name[2] == 'l') {
                a.name.uri = Span{kXmlUri.data(), kXmlUri.size()};
            } else if (!quickPrefix(name, size, a.name.uri)) {
                popBindings(m_tagBindingsBefore);
                return false;
            }
        }
    }
    if (prefixed && expandedRepeat(out, count)) {
        popBindings(m_tagBindingsBefore);
        return false;
    }
    return true;
}

// p at '<' of a start tag.
bool Scanner::startTag(const unsigned char *&p)
{
    fresh();
    const unsigned char *tagStart = p;
    const unsigned char *q = p + 1;
    std::uint32_t nameColon = 0;
    if (!scanName(q, true, false, &nameColon))
        return false;
    const unsigned char *nameStart = p + 1;
    const std::uint32_t nameSize = std::uint32_t(q - nameStart);
    m_raw.clear();
    bool empty = false;
    // After the name and after each attribute: white space, then another attribute, '>' or "/>".
    for (;;) {
        if (q == m_end)
            return premature();
        unsigned char c = *q;
        const bool spaced = isSpace(c);
        if (spaced) {
            do
                ++q;
            while (q < m_end && isSpace(*q));
            if (q == m_end)
                return premature();
            c = *q;
        }
        if (c == '>') {
            ++q;
            break;
        }
        if (c == '/') {
            ++q;
            if (q == m_end)
                return premature();
            if (*q != '>')
                return invalid(q);
            ++q;
            empty = true;
            break;
        }
        // Directly after the name or a value only white space, '>' or '/' may come.
        if (!spaced)
            return invalid(q);
        RawAttr &a = m_raw.emplace_back();
        a.name = q;
        std::uint32_t colon = 0;
        if (!scanName(q, true, false, &colon))
            return false;
        a.nameSize = std::uint32_t(q - a.name);
        a.colon = colon;
        if (*q != '=') { // the name ended at a byte before the end
            while (q < m_end && isSpace(*q))
                ++q;
            if (q == m_end)
                return premature();
            if (*q != '=')
                return invalid(q);
        }
        ++q;
        if (q < m_end && isSpace(*q)) {
            do
                ++q;
            while (q < m_end && isSpace(*q));
        }
        if (q == m_end)
            return premature();
        if (*q != '"' && *q != '\'')
            return invalid(q);
        if (!attributeValue(q, a))
            return false;
    }
    // Most tags have only attributes as written, and no declarations apply: such a tag has no check
    // left but that of repeated names.
    const bool defaults = !m_declared.empty() && declaredAttributes(nameStart, nameSize);
    bool plain = !defaults && (!m_ns || nameColon == 0);
    for (std::size_t k = 0; plain && k < m_raw.size(); ++k)
        plain = plainAttribute(m_raw[k]);
    if (plain ? !plainStartTag(nameStart, nameSize, nameColon, empty, q)
              : !checkStartTag(tagStart, nameStart, nameSize, nameColon, empty, q, defaults))
        return false;
    p = q;
    return true;
}

inline __attribute__((always_inline)) bool Scanner::plainStartTag(const unsigned char *nameStart,
                                                                  std::uint32_t nameSize, std::uint32_t nameColon,
                                                                  bool empty, const unsigned char *tagEnd)
{
    const std::size_t count = m_raw.size();
    // Nothing before a repeated name can fail.
    if (count > 1) {
        const std::size_t duplicate = writtenDuplicate();
        if (duplicate < count)
            return faultAt(m_raw[duplicate].name, XML_ERROR_DUPLICATE_ATTRIBUTE);
    }
    if (m_out.size() < count) {
        m_out.resize(count);
        m_outRoom = count;
    }
    Attribute *out = m_out.data();
    for (std::size_t k = 0; k < count; ++k) {
        const RawAttr &ra = m_raw[k];
        Attribute &a = out[k];
        a.value = Span{reinterpret_cast<const char *>(ra.value), ra.valueSize};
        a.namespaceDeclaration = false;
        a.defaulted = false;
        setName(a.name, ra.name, ra.nameSize, ra.colon);
    }
    const Piece uri = m_ns && m_defaultBinding >= 0 ? m_bindings[std::size_t(m_defaultBinding)].uri : Piece{};
    giveStartTag(nameStart, nameSize, nameColon, uri, out, count, off(tagEnd), empty, false, 0);
    return true;
}

// The open element's name (at `open`, before `here`) against the n bytes at `here`, of which the
// input holds more than n. Up to sixteen bytes by two words, where sixteen can be read at both.
inline __attribute__((always_inline)) bool Scanner::sameNameBefore(const unsigned char *open, const unsigned char *here,
                                                                   std::size_t n) const noexcept
{
    if (std::endian::native == std::endian::little && n <= 16 && m_end - here >= 16) {
        const std::uint64_t a0 = load64(open), b0 = load64(here);
        if (n <= 8) {
            const std::uint64_t mask = ~std::uint64_t(0) >> (64 - 8 * n); // n is at least 1
            return ((a0 ^ b0) & mask) == 0;
        }
        const std::uint64_t mask = ~std::uint64_t(0) >> (128 - 8 * n);
        return a0 == b0 && ((load64(open + 8) ^ load64(here + 8)) & mask) == 0;
    }
    return sameBytes(open, here, n);
}

namespace {

// A short summary of a name to tell most unequal ones apart at once: its size and its ends.
inline unsigned nameKey(const unsigned char *name, std::size_t size) noexcept
{
    return unsigned(size) * 5u + name[0] * 3u + name[size - 1];
}

inline std::uint64_t hashBytes(std::uint64_t h, const unsigned char *p, std::size_t n) noexcept
{
    for (std::size_t i = 0; i < n; ++i)
        h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

} // namespace

// The first of items [0, n) equal to one before it, or n. Few items set a bit each of a 64-bit
// mask by a quick hash, and only one whose bit is taken is compared with those before it; more
// go into a hash table, and a run of collisions longer than the items warrant (a hostile input)
// falls back to a sort: never quadratic.
template <class QuickHash, class Hash, class Equal>
inline __attribute__((always_inline)) std::size_t Scanner::firstDuplicate(std::size_t n, const QuickHash &quick,
                                                                          const Hash &hash, const Equal &equal)
{
    if (n <= 16) {
        std::uint64_t taken = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint64_t bit = std::uint64_t(1) << (quick(i) & 63);
            if (taken & bit) {
                for (std::size_t j = 0; j < i; ++j)
                    if (equal(j, i))
                        return i;
            }
            taken |= bit;
        }
        return n;
    }
    std::size_t buckets = 32;
    while (buckets < 2 * n)
        buckets *= 2;
    m_slots.assign(buckets, 0xFFFFFFFFu);
    std::size_t probes = 0;
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t at = std::size_t(hash(i)) & (buckets - 1);
        for (;;) {
            const std::uint32_t other = m_slots[at];
            if (other == 0xFFFFFFFFu) {
                m_slots[at] = std::uint32_t(i);
                break;
            }
            if (equal(other, i))
                return i;
            if (++probes > 4 * n + 64)
                goto sorted;
            at = (at + 1) & (buckets - 1);
        }
    }
    return n;
sorted:
    // Sorted by value, then by place: in each run of equals all but the first are duplicates.
    m_order.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        m_order[i] = std::uint32_t(i);
    std::sort(m_order.begin(), m_order.end(), [&](std::uint32_t x, std::uint32_t y) {
        const int c = equal.compare(x, y);
        return c != 0 ? c < 0 : x < y;
    });
    std::size_t first = n;
    for (std::size_t k = 1; k < n; ++k)
        if (equal.compare(m_order[k - 1], m_order[k]) == 0)
            first = std::min<std::size_t>(first, m_order[k]);
    return first;
}

// The first attribute of the tag whose name as written repeats one before it, or their count.
std::size_t Scanner::writtenDuplicate()
{
    struct WrittenNames {
        const std::vector<RawAttr> &raw;
        int compare(std::size_t x, std::size_t y) const noexcept
        {
            const RawAttr &a = raw[x], &b = raw[y];
            const int c = std::memcmp(a.name, b.name, std::min(a.nameSize, b.nameSize));
            return c != 0 ? c : a.nameSize < b.nameSize ? -1 : a.nameSize > b.nameSize ? 1 : 0;
        }
        bool operator()(std::size_t x, std::size_t y) const noexcept
        {
            const RawAttr &a = raw[x], &b = raw[y];
            return a.nameSize == b.nameSize && sameBytes(a.name, b.name, a.nameSize);
        }
    };
    const std::size_t count = m_raw.size();
    if (count < 2)
        return count;
    return firstDuplicate(
        count, [&](std::size_t i) { return nameKey(m_raw[i].name, m_raw[i].nameSize); },
        [&](std::size_t i) { return hashBytes(0xCBF29CE484222325ull, m_raw[i].name, m_raw[i].nameSize); },
        WrittenNames{m_raw});
}

// The first of the first n records of m_out whose name repeats one before it, or n.
inline __attribute__((always_inline)) std::size_t Scanner::outDuplicate(std::size_t n)
{
    struct OutNames {
        const Attribute *out;
        const unsigned char *name(std::size_t i) const noexcept
        {
            return reinterpret_cast<const unsigned char *>(out[i].name.qualified.data);
        }
        std::size_t size(std::size_t i) const noexcept { return out[i].name.qualified.size; }
        int compare(std::size_t x, std::size_t y) const noexcept
        {
            const int c = std::memcmp(name(x), name(y), std::min(size(x), size(y)));
            return c != 0 ? c : size(x) < size(y) ? -1 : size(x) > size(y) ? 1 : 0;
        }
        bool operator()(std::size_t x, std::size_t y) const noexcept
        {
            return size(x) == size(y) && sameBytes(name(x), name(y), size(x));
        }
    };
    const OutNames names{m_out.data()};
    return firstDuplicate(
        n, [&](std::size_t i) { return nameKey(names.name(i), names.size(i)); },
        [&](std::size_t i) { return hashBytes(0xCBF29CE484222325ull, names.name(i), names.size(i)); }, names);
}

bool Scanner::checkStartTag(const unsigned char *tagStart, const unsigned char *nameStart, std::uint32_t nameSize,
                            std::uint32_t nameColon, bool empty, const unsigned char *tagEnd, bool defaults)
{
    const std::uint32_t bindingsBefore = std::uint32_t(m_bindings.size());
    const std::size_t count = m_raw.size();
    // Unique as written: the first attribute that repeats one is the fault, once those before it
    // passed their own checks.
    const std::size_t duplicate = writtenDuplicate();
    m_prefixed.clear();
    for (std::size_t i = 0; i < count; ++i) {
        RawAttr &a = m_raw[i];
        if (i == duplicate)
            return faultAt(a.name, XML_ERROR_DUPLICATE_ATTRIBUTE);
        // The value, normalized.
        if (a.plain) {
            a.normalized = inputPiece(a.value, a.valueSize);
        } else {
            const std::size_t at = m_arena.size();
            const unsigned char *v = a.value, *ve = a.value + a.valueSize;
            while (v < ve) {
                const unsigned char c = *v;
                if (c == '&') {
                    if (!reference(v, m_arena, true, tagStart))
                        return false;
                } else if (c == '\r') {
                    m_arena.push_back(' ');
                    ++v;
                    if (v < ve && *v == '\n')
                        ++v;
                } else if (c == '\t' || c == '\n') {
                    m_arena.push_back(' ');
                    ++v;
                } else {
                    const unsigned char *run = v;
                    while (v < ve && *v != '&' && *v != '\r' && *v != '\t' && *v != '\n')
                        ++v;
                    m_arena.append(reinterpret_cast<const char *>(run), std::size_t(v - run));
                }
            }
            a.normalized = arenaPiece(at);
        }
        if (a.tokenized)
            collapseSpaces(a);
        if (!m_ns)
            continue;
        // A namespace declaration binds as it is met.
        const bool isXmlns =
            (a.nameSize == 5 || (a.colon == 5 && a.nameSize > 6)) && std::memcmp(a.name, "xmlns", 5) == 0;
        if (isXmlns) {
            const std::string_view prefix =
                a.nameSize == 5 ? std::string_view()
                                : std::string_view(reinterpret_cast<const char *>(a.name) + 6, a.nameSize - 6);
            const std::string_view uri = view(a.normalized);
            if (uri.empty() && !prefix.empty())
                return faultAt(tagStart, XML_ERROR_UNDECLARING_PREFIX);
            const bool mustBeXml = prefix == "xml";
            if (prefix == "xmlns")
                return faultAt(tagStart, XML_ERROR_RESERVED_PREFIX_XMLNS);
            const bool isXmlUri = uri == kXmlUri;
            if (mustBeXml != isXmlUri)
                return faultAt(tagStart, mustBeXml ? XML_ERROR_RESERVED_PREFIX_XML : XML_ERROR_RESERVED_NAMESPACE_URI);
            if (!mustBeXml && uri == kXmlnsUri)
                return faultAt(tagStart, XML_ERROR_RESERVED_NAMESPACE_URI);
            pushBinding(prefix, uri.empty() ? Piece{} : a.normalized);
            a.uri = Piece{};
            a.decl = true;
        } else if (a.colon) {
            m_prefixed.push_back(std::uint32_t(i));
        }
    }
    auto lookup = [&](std::string_view prefix, Piece &uri) {
        if (prefix == "xml") {
            uri = Piece{};
            uri.present = true; // resolved when given
            uri.offset = 0xFFFFFFFFu;
            return true;
        }
        const int latest = latestBinding(prefix);
        if (latest < 0 || !m_bindings[std::size_t(latest)].uri.present)
            return false;
        uri = m_bindings[std::size_t(latest)].uri;
        return true;
    };
    Piece elementUri{};
    if (m_ns) {
        // Prefixed attributes, in order: bound, and unique once expanded. The first fault in
        // that order counts: a repeat before the first unbound prefix, else that prefix.
        if (!m_prefixed.empty()) {
            std::size_t unbound = m_prefixed.size();
            for (std::size_t k = 0; k < m_prefixed.size(); ++k) {
                RawAttr &a = m_raw[m_prefixed[k]];
                if (!lookup(std::string_view(reinterpret_cast<const char *>(a.name), a.colon), a.uri)) {
                    unbound = k;
                    break;
                }
            }
            struct ExpandedNames {
                const Scanner &s;
                std::string_view uri(std::size_t k) const noexcept { return s.view(s.m_raw[s.m_prefixed[k]].uri); }
                std::string_view local(std::size_t k) const noexcept
                {
                    const RawAttr &a = s.m_raw[s.m_prefixed[k]];
                    return std::string_view(reinterpret_cast<const char *>(a.name) + a.colon + 1,
                                            a.nameSize - a.colon - 1);
                }
                int compare(std::size_t x, std::size_t y) const noexcept
                {
                    const int c = uri(x).compare(uri(y));
                    return c != 0 ? c : local(x).compare(local(y));
                }
                bool operator()(std::size_t x, std::size_t y) const noexcept
                {
                    return local(x) == local(y) && uri(x) == uri(y);
                }
            };
            const ExpandedNames names{*this};
            const std::size_t repeat =
                unbound < 2
                    ? unbound
                    : firstDuplicate(
                          unbound,
                          [&](std::size_t k) {
                              const std::string_view l = names.local(k);
                              return unsigned(l.size()) * 5u + static_cast<unsigned char>(l.back()) +
                                     unsigned(names.uri(k).size()) * 3u;
                          },
                          [&](std::size_t k) {
                              const std::string_view u = names.uri(k), l = names.local(k);
                              const std::uint64_t h = hashBytes(
                                  0xCBF29CE484222325ull, reinterpret_cast<const unsigned char *>(u.data()), u.size());
                              return hashBytes(h * 31 + 1, reinterpret_cast<const unsigned char *>(l.data()), l.size());
                          },
                          names);
            if (repeat < unbound)
                return faultAt(tagStart, XML_ERROR_DUPLICATE_ATTRIBUTE);
            if (unbound < m_prefixed.size())
                return faultAt(tagStart, XML_ERROR_UNBOUND_PREFIX);
        }
        if (nameColon) {
            const std::string_view prefix(reinterpret_cast<const char *>(nameStart), nameColon);
            if (!lookup(prefix, elementUri))
                return faultAt(tagStart, XML_ERROR_UNBOUND_PREFIX);
        } else {
            if (m_defaultBinding >= 0)
                elementUri = m_bindings[std::size_t(m_defaultBinding)].uri;
        }
    }
    if (defaults && !defaultsWithinBudget(tagStart, tagEnd))
        return false;
    // Given to the sink straight from the tag: every buffer the spans point into is final now.
    if (m_out.size() < count) {
        m_out.resize(count);
        m_outRoom = count;
    }
    Attribute *out = m_out.data();
    for (std::size_t k = 0; k < count; ++k) {
        const RawAttr &ra = m_raw[k];
        Attribute &a = out[k];
        // A value as written needs no look at where its piece lies.
        a.value = ra.plain && !ra.tokenized && !ra.defaulted
                      ? Span{reinterpret_cast<const char *>(ra.value), ra.valueSize}
                      : span(ra.normalized);
        a.namespaceDeclaration = ra.decl;
        a.defaulted = ra.defaulted;
        setName(a.name, ra.name, ra.nameSize, ra.colon);
        if (ra.decl)
            a.name.uri = Span{kXmlnsUri.data(), kXmlnsUri.size()};
        else if (m_ns && ra.uri.present)
            a.name.uri = span(ra.uri);
    }
    const Name name = nameOf(nameStart, nameSize, nameColon, elementUri);
    const std::size_t end = off(tagEnd);
    flushText();
    m_sink->startElement(name, out, count, end);
    if (empty) {
        m_sink->endElement(name, end);
        // Declarations of an empty element go out of scope at once.
        popBindings(bindingsBefore);
    } else {
        m_open.push_back(OpenElement{off(nameStart), nameSize, nameColon, bindingsBefore, elementUri});
    }
    return true;
}

// p at "</".
bool Scanner::endTag(const unsigned char *&p)
{
    const unsigned char *name = p + 2;
    const unsigned char *q = name;
    const OpenElement &open = m_open.back();
    // The open element's name was checked in its start tag: when the same bytes stand here and
    // end at a byte that no name holds, a scan would stop at that byte too. Anything else is
    // scanned, so that a fault is placed as before.
    const std::size_t openSize = open.nameSize;
    const bool same = std::size_t(m_end - name) > openSize && (name[openSize] == '>' || isSpace(name[openSize])) &&
                      sameNameBefore(m_begin + open.nameBegin, name, openSize);
    if (same)
        q = name + openSize;
    else if (!scanName(q, false, true))
        return false;
    const std::size_t nameSize = std::size_t(q - name);
    if (*q != '>') {
        while (q < m_end && isSpace(*q))
            ++q;
        if (q == m_end)
            return premature();
        if (*q != '>')
            return invalid(q);
    }
    ++q;
    if (!same && (open.nameSize != nameSize || !sameBytes(m_begin + open.nameBegin, name, nameSize)))
        return faultAt(name, XML_ERROR_TAG_MISMATCH);
    flushText();
    m_sink->endElement(nameOf(name, std::uint32_t(nameSize), open.colon, open.uri), off(q));
    popBindings(open.bindingsBefore);
    m_open.pop_back();
    p = q;
    return true;
}

bool Scanner::epilog(const unsigned char *p)
{
    const unsigned char *start = p;
    m_inEpilog = true;
    for (;;) {
        while (p < m_end && isSpace(*p))
            ++p;
        if (p == m_end) {
            m_inEpilog = false;
            return true;
        }
        bool ok = false;
        if (*p == '<' && m_end - p >= 2 && p[1] == '?') {
            bool isXmlDecl = false;
            ok = pi(p, isXmlDecl) && !isXmlDecl;
        } else if (m_end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
            ok = comment(p);
        }
        if (!ok)
            return epilogFault(start);
    }
}

// What follows the document element is read by Expat's prolog rules a token at a time, and none
// of it depends on what came before: Expat itself, given a document element of its own and the
// same bytes after it, words and places a fault there.
bool Scanner::epilogFault(const unsigned char *epilogStart)
{
    static constexpr std::string_view root = "<r/>";
    m_inEpilog = false;
    std::string doc(root);
    doc.append(reinterpret_cast<const char *>(epilogStart), std::size_t(m_end - epilogStart));
    XML_Parser parser = m_ns ? XML_ParserCreateNS("UTF-8", '\x01') : XML_ParserCreate("UTF-8");
    if (!parser)
        return notMine();
    // Fed as the Expat path feeds a document: all of it, then the end of input on its own.
    bool final = false;
    XML_Status status = XML_Parse(parser, doc.data(), int(doc.size()), XML_FALSE);
    if (status == XML_STATUS_OK) {
        final = true;
        status = XML_Parse(parser, nullptr, 0, XML_TRUE);
    }
    if (status == XML_STATUS_OK) {
        XML_ParserFree(parser);
        return notMine(); // not expected: the scanner takes every well-formed epilog
    }
    const XML_Error code = XML_GetErrorCode(parser);
    const XML_Index at = XML_GetCurrentByteIndex(parser);
    XML_ParserFree(parser);
    m_stop = Stop::Fault;
    m_message = expatMessage(code);
    m_premature = final && (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN ||
                            code == XML_ERROR_PARTIAL_CHAR || code == XML_ERROR_UNCLOSED_CDATA_SECTION);
    const std::size_t rel = at < XML_Index(root.size()) ? 0 : std::size_t(at) - root.size();
    m_faultAt = off(epilogStart) + rel;
    return false;
}

// With an external subset that is not read, a reference to an entity other than the five
// predefined ones is skipped or reported as a reference, not a fault: the Expat path's. Any '&'
// counts, even in a comment: this only decides who reads the document.
bool Scanner::entityReferencesOutsideTheScanner(const unsigned char *from) const
{
    const unsigned char *p = from;
    while ((p = static_cast<const unsigned char *>(std::memchr(p, '&', std::size_t(m_end - p)))) != nullptr) {
        ++p;
        if (p == m_end)
            break;
        if (*p == '#')
            continue;
        const unsigned char *q = p;
        while (q < m_end && *q != ';' && q - p < 5)
            ++q;
        char c;
        if (q == m_end || *q != ';' ||
            !isPredefined(std::string_view(reinterpret_cast<const char *>(p), std::size_t(q - p)), c))
            return true;
    }
    return false;
}

// p at "<?xml" followed by white space or '?'. Only the plain forms are taken.
bool Scanner::xmlDeclaration(const unsigned char *&p)
{
    const unsigned char *q = p + 5;
    auto skipSpace = [&] {
        const unsigned char *s = q;
        while (q < m_end && isSpace(*q))
            ++q;
        return q > s;
    };
    // name S? = S? quoted value; only [A-Za-z0-9._-] in values.
    auto pseudo = [&](std::string_view name, Piece &value) {
        if (std::size_t(m_end - q) < name.size() || std::memcmp(q, name.data(), name.size()) != 0)
            return false;
        q += name.size();
        skipSpace();
        if (q == m_end || *q != '=')
            return false;
        ++q;
        skipSpace();
        if (q == m_end || (*q != '"' && *q != '\''))
            return false;
        const unsigned char quote = *q++;
        const unsigned char *v = q;
        while (q < m_end && *q != quote) {
            const unsigned char c = *q;
            if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
                  c == '_'))
                return false;
            ++q;
        }
        if (q == m_end)
            return false;
        value = inputPiece(v, std::size_t(q - v));
        ++q;
        return true;
    };
    if (!skipSpace() || !pseudo("version", m_version) || view(m_version) != "1.0")
        return notMine();
    bool space = skipSpace();
    if (space && q < m_end && *q == 'e') {
        if (!pseudo("encoding", m_encoding) || m_encoding.size == 0)
            return notMine();
        const char first = view(m_encoding)[0];
        if (!((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z')))
            return notMine();
        space = skipSpace();
    }
    if (space && q < m_end && *q == 's') {
        Piece sa;
        if (!pseudo("standalone", sa))
            return notMine();
        if (view(sa) == "yes")
            m_standalone = 1;
        else if (view(sa) == "no")
            m_standalone = 0;
        else
            return notMine();
        skipSpace();
    }
    if (m_end - q < 2 || q[0] != '?' || q[1] != '>')
        return notMine();
    q += 2;
    m_hasXmlDecl = true;
    m_xmlDeclEnd = off(q);
    m_standaloneYes = m_standalone == 1;
    p = q;
    return true;
}

// p at "<!DOCTYPE" followed by white space. In its plain forms, with an internal subset the scanner takes.
bool Scanner::doctype(const unsigned char *&p)
{
    const unsigned char *start = p;
    const unsigned char *q = p + 9;
    while (q < m_end && isSpace(*q))
        ++q;
    const unsigned char *name = q;
    std::uint32_t colon = 0;
    if (!scanName(q, true, false, &colon))
        return false;
    m_dtName = inputPiece(name, std::size_t(q - name));
    auto space = [&] {
        const unsigned char *s = q;
        while (q < m_end && isSpace(*q))
            ++q;
        return q > s;
    };
    auto literal = [&](Piece &out, bool pubid) {
        if (q == m_end || (*q != '"' && *q != '\''))
            return false;
        const unsigned char quote = *q++;
        const unsigned char *v = q;
        q = quote == '"' ? findStop<LiteralQuotStops>(q, m_end) : findStop<LiteralAposStops>(q, m_end);
        while (q < m_end && *q != quote) {
            if (*q == '\r') {
                ++q;
            } else if (!character(q)) {
                return false;
            }
            q = quote == '"' ? findStop<LiteralQuotStops>(q, m_end) : findStop<LiteralAposStops>(q, m_end);
        }
        if (q == m_end)
            return false;
        if (pubid) {
            static constexpr std::string_view extra = "-'()+,./:=?;!*#@$_%";
            for (const unsigned char *c = v; c < q; ++c) {
                const bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
                                *c == ' ' || *c == '\r' || *c == '\n' || extra.find(char(*c)) != std::string_view::npos;
                if (!ok)
                    return false;
            }
            // Runs of white space become one space; none is left at either end.
            const std::size_t at = m_arena.size();
            for (const unsigned char *c = v; c < q; ++c) {
                if (*c == ' ' || *c == '\r' || *c == '\n') {
                    if (m_arena.size() > at && m_arena.back() != ' ')
                        m_arena.push_back(' ');
                } else {
                    m_arena.push_back(char(*c));
                }
            }
            if (m_arena.size() > at && m_arena.back() == ' ')
                m_arena.pop_back();
            out = arenaPiece(at);
        } else {
            out = inputPiece(v, std::size_t(q - v));
        }
        ++q;
        return true;
    };
    bool sp = space();
    if (sp && q < m_end && (*q == 'S' || *q == 'P')) {
        const bool isPublic = *q == 'P';
        const std::string_view kw = isPublic ? "PUBLIC" : "SYSTEM";
        if (std::size_t(m_end - q) < 6 || std::memcmp(q, kw.data(), 6) != 0)
            return notMine();
        q += 6;
        if (!space())
            return notMine();
        if (isPublic) {
            if (!literal(m_dtPublic, true) || !space())
                return notMine();
        }
        if (!literal(m_dtSystem, false))
            return notMine();
        m_externalSubset = true;
        space();
    }
    if (q < m_end && *q == '[') {
        if (!internalSubset(q))
            return false;
        space();
    }
    if (q == m_end || *q != '>')
        return notMine(); // not well-formed
    ++q;
    m_hasDoctype = true;
    m_dtText = inputPiece(start, std::size_t(q - start));
    m_doctypeEnd = off(q);
    p = q;
    return true;
}

// ------------------------------------------------------------------ the internal subset
//
// Taken when it holds only white space, comments, processing instructions and element type and
// attribute-list declarations, each token where Expat's prolog rules end it and only in the forms
// in which they read it as the grammar does. Anything else (parameter entities, entity and
// notation declarations, conditional sections, a reference or '<' in a default value, a name Expat
// would take for another kind of token) is NotMine. Comments and instructions inside the DTD make
// no token on the Expat path, element type declarations change nothing in the document, and
// attribute-list declarations give defaults and types, kept for the start tags.

// Whether the token before q ends there by Expat's prolog rules: at white space or one of `also`.
bool endsToken(const unsigned char *q, const unsigned char *end, std::string_view also) noexcept
{
    return q < end && (isSpace(*q) || also.find(char(*q)) != std::string_view::npos);
}

bool skipSpaces(const unsigned char *&q, const unsigned char *end) noexcept
{
    const unsigned char *from = q;
    while (q < end && isSpace(*q))
        ++q;
    return q > from;
}

bool startsWith(const unsigned char *q, const unsigned char *end, std::string_view s) noexcept
{
    return std::size_t(end - q) >= s.size() && std::memcmp(q, s.data(), s.size()) == 0;
}

std::string_view bytes(const unsigned char *from, const unsigned char *to) noexcept
{
    return std::string_view(reinterpret_cast<const char *>(from), std::size_t(to - from));
}

// p at '['; past the closing ']' on return.
bool Scanner::internalSubset(const unsigned char *&p)
{
    const unsigned char *q = p + 1;
    for (;;) {
        skipSpaces(q, m_end);
        if (q == m_end)
            return notMine();
        if (*q == ']') {
            finishDeclarations();
            p = q + 1;
            return true;
        }
        const std::size_t records = m_records.size();
        if (startsWith(q, m_end, "<?")) {
            bool isXmlDecl = false;
            if (!pi(q, isXmlDecl))
                return false;
            if (isXmlDecl)
                return notMine();
        } else if (startsWith(q, m_end, "<!--")) {
            if (!comment(q))
                return false;
        } else if (startsWith(q, m_end, "<!ELEMENT") && m_end - q > 9 && isSpace(q[9])) {
            if (!elementDeclaration(q))
                return false;
        } else if (startsWith(q, m_end, "<!ATTLIST") && m_end - q > 9 && isSpace(q[9])) {
            if (!attlistDeclaration(q))
                return false;
        } else {
            return notMine();
        }
        // Nothing inside the DTD is a token.
        m_records.erase(m_records.begin() + std::ptrdiff_t(records), m_records.end());
    }
}

// p at "<!ELEMENT" and white space.
bool Scanner::elementDeclaration(const unsigned char *&p)
{
    const unsigned char *q = p + 9;
    skipSpaces(q, m_end);
    if (!scanName(q, true, false))
        return false;
    if (!skipSpaces(q, m_end))
        return notMine();
    if (q < m_end && *q == '(') {
        if (!contentModel(q))
            return false;
    } else {
        const unsigned char *keyword = q;
        if (!scanName(q, true, false))
            return false;
        const std::string_view k = bytes(keyword, q);
        if ((k != "EMPTY" && k != "ANY") || !endsToken(q, m_end, ">"))
            return notMine();
    }
    skipSpaces(q, m_end);
    if (q == m_end || *q != '>')
        return notMine();
    p = q + 1;
    return true;
}

// p at the '(' that opens a content model; past its ')' (and '*', '?' or '+') on return.
bool Scanner::contentModel(const unsigned char *&p)
{
    auto repetition = [](unsigned char c) { return c == '?' || c == '*' || c == '+'; };
    const unsigned char *q = p + 1;
    skipSpaces(q, m_end);
    if (startsWith(q, m_end, "#PCDATA")) {
        q += 7;
        bool names = false;
        for (;;) {
            if (!endsToken(q, m_end, ")|"))
                return notMine();
            skipSpaces(q, m_end);
            if (q == m_end)
                return notMine();
            if (*q == ')')
                break;
            if (*q != '|')
                return notMine();
            ++q;
            skipSpaces(q, m_end);
            if (!scanName(q, true, false))
                return false;
            names = true;
        }
        ++q;
        if (q < m_end && *q == '*')
            ++q;
        else if (names || !endsToken(q, m_end, ">"))
            return notMine();
        p = q;
        return true;
    }
    // Element content: groups nest without recursion; a group keeps one connector.
    std::vector<unsigned char> connectors{0};
    for (;;) {
        skipSpaces(q, m_end);
        if (q == m_end)
            return notMine();
        if (*q == '(') {
            connectors.push_back(0);
            ++q;
            continue;
        }
        if (!scanName(q, true, false))
            return false;
        if (q < m_end && repetition(*q))
            ++q;
        else if (!endsToken(q, m_end, "),|"))
            return notMine();
        // After a particle: a connector, or the ends of groups.
        for (;;) {
            skipSpaces(q, m_end);
            if (q == m_end)
                return notMine();
            if (*q == ',' || *q == '|') {
                unsigned char &c = connectors.back();
                if (c != 0 && c != *q)
                    return notMine();
                c = *q++;
                break;
            }
            if (*q != ')')
                return notMine();
            connectors.pop_back();
            ++q;
            if (q < m_end && repetition(*q))
                ++q;
            else if (!endsToken(q, m_end, ">),|"))
                return notMine();
            if (connectors.empty()) {
                p = q;
                return true;
            }
        }
    }
}

// A name token of an enumeration: name characters, at least one. With namespace processing a
// colon ends it (Expat reads such tokens otherwise).
bool Scanner::nmtoken(const unsigned char *&p)
{
    const unsigned char *from = p;
    while (p < m_end) {
        int cls = 0, len = 0;
        if (!nameClass(p, cls, len))
            return false;
        if (cls != 1 && cls != 2)
            break;
        p += len;
    }
    return p > from || notMine();
}

// p at "<!ATTLIST" and white space.
bool Scanner::attlistDeclaration(const unsigned char *&p)
{
    const unsigned char *q = p + 9;
    skipSpaces(q, m_end);
    const unsigned char *element = q;
    if (!scanName(q, true, false))
        return false;
    if (!endsToken(q, m_end, ">"))
        return notMine();
    DeclaredElement &e = m_declared[bytes(element, q)];
    for (;;) {
        const bool spaced = skipSpaces(q, m_end);
        if (q == m_end)
            return notMine();
        if (*q == '>') {
            p = q + 1;
            return true;
        }
        if (!spaced)
            return notMine();
        DeclaredAttribute d{};
        d.name = q;
        if (!scanName(q, true, false, &d.colon))
            return false;
        d.nameSize = std::uint32_t(q - d.name);
        if (!skipSpaces(q, m_end))
            return notMine();
        if (q < m_end && *q == '(') {
            // An enumeration.
            ++q;
            for (;;) {
                skipSpaces(q, m_end);
                if (!nmtoken(q))
                    return false;
                if (!endsToken(q, m_end, ")|"))
                    return notMine();
                skipSpaces(q, m_end);
                if (q < m_end && *q == '|') {
                    ++q;
                    continue;
                }
                if (q == m_end || *q != ')')
                    return notMine();
                ++q;
                break;
            }
            d.tokenized = true;
        } else {
            const unsigned char *type = q;
            if (!scanName(q, true, false))
                return false;
            const std::string_view t = bytes(type, q);
            if (!endsToken(q, m_end, ""))
                return notMine();
            if (t == "NOTATION") {
                skipSpaces(q, m_end);
                if (q == m_end || *q != '(')
                    return notMine();
                ++q;
                for (;;) {
                    skipSpaces(q, m_end);
                    std::uint32_t colon = 0;
                    if (!scanName(q, true, false, &colon))
                        return false;
                    // With namespace processing Expat takes a prefixed name for another token.
                    if (colon || !endsToken(q, m_end, ")|"))
                        return notMine();
                    skipSpaces(q, m_end);
                    if (q < m_end && *q == '|') {
                        ++q;
                        continue;
                    }
                    if (q == m_end || *q != ')')
                        return notMine();
                    ++q;
                    break;
                }
            } else if (t != "CDATA" && t != "ID" && t != "IDREF" && t != "IDREFS" && t != "ENTITY" && t != "ENTITIES" &&
                       t != "NMTOKEN" && t != "NMTOKENS") {
                return notMine();
            }
            d.tokenized = t != "CDATA";
        }
        if (!skipSpaces(q, m_end))
            return notMine();
        if (!attributeDefault(q, d))
            return false;
        const std::string_view name = bytes(d.name, d.name + d.nameSize);
        if (e.byName.emplace(name, std::uint32_t(e.attributes.size())).second)
            e.attributes.push_back(d);
    }
}

// p at the default of an attribute definition; past it on return, where white space or '>' follows.
bool Scanner::attributeDefault(const unsigned char *&p, DeclaredAttribute &d)
{
    const unsigned char *q = p;
    for (std::string_view keyword : {std::string_view("#REQUIRED"), std::string_view("#IMPLIED")}) {
        if (startsWith(q, m_end, keyword)) {
            q += keyword.size();
            if (!endsToken(q, m_end, ">"))
                return notMine();
            p = q;
            return true;
        }
    }
    if (startsWith(q, m_end, "#FIXED")) {
        q += 6;
        if (!skipSpaces(q, m_end))
            return notMine();
    }
    if (q == m_end || (*q != '"' && *q != '\''))
        return notMine();
    const unsigned char quote = *q++;
    const unsigned char *value = q;
    for (;;) {
        q = quote == '"' ? findStop<QuotStops>(q, m_end) : findStop<AposStops>(q, m_end);
        if (q == m_end)
            return notMine();
        const unsigned char c = *q;
        if (c == quote)
            break;
        if (c == '<' || c == '&')
            return notMine(); // a fault, or a reference Expat resolves by its own rules here
        if (c == '\t' || c == '\n' || c == '\r') {
            ++q;
            continue;
        }
        if (!character(q))
            return false;
    }
    const unsigned char *valueEnd = q++;
    if (!endsToken(q, m_end, ">"))
        return notMine();
    // Normalized as a value in a tag of that type would be.
    std::string normalized;
    for (const unsigned char *c = value; c < valueEnd; ++c) {
        char ch = char(*c);
        if (ch == '\r') {
            ch = ' ';
            if (c + 1 < valueEnd && c[1] == '\n')
                ++c;
        } else if (ch == '\t' || ch == '\n') {
            ch = ' ';
        }
        if (d.tokenized && ch == ' ' && (normalized.empty() || normalized.back() == ' '))
            continue;
        normalized.push_back(ch);
    }
    if (d.tokenized && !normalized.empty() && normalized.back() == ' ')
        normalized.pop_back();
    d.hasDefault = true;
    d.valueSize = std::uint32_t(normalized.size());
    if (bytes(value, valueEnd) == normalized) {
        d.value = value;
    } else {
        d.plain = false;
        d.stored = m_declStore.size();
        m_declStore += normalized;
    }
    p = q;
    return true;
}

// The subset is read: the store holds still from here on, and only the element types whose tags
// the declarations change are kept.
void Scanner::finishDeclarations()
{
    for (auto it = m_declared.begin(); it != m_declared.end();) {
        DeclaredElement &e = it->second;
        // With namespace processing Expat binds the declarations among the defaults before it adds
        // the others.
        for (int pass = 0; pass < 2; ++pass) {
            for (std::uint32_t i = 0; i < e.attributes.size(); ++i) {
                DeclaredAttribute &d = e.attributes[i];
                e.matters = e.matters || d.tokenized || d.hasDefault;
                const bool xmlns = m_ns && (d.nameSize == 5 || d.colon == 5) && std::memcmp(d.name, "xmlns", 5) == 0;
                if (!d.hasDefault || (m_ns && xmlns != (pass == 0)) || (!m_ns && pass == 1))
                    continue;
                if (!d.plain)
                    d.value = reinterpret_cast<const unsigned char *>(m_declStore.data()) + d.stored;
                e.defaults.push_back(i);
            }
        }
        if (e.matters)
            ++it;
        else
            it = m_declared.erase(it);
    }
    for (const auto &[name, e] : m_declared) {
        const unsigned k = declaredNameKey(reinterpret_cast<const unsigned char *>(name.data()), name.size());
        m_declaredNames[k >> 6] |= std::uint64_t(1) << (k & 63);
    }
}

// Before the checks of a start tag of a declared element type: the attributes of the tag that are
// declared with a tokenized type are marked, and the defaults of those it leaves out follow its own
// (already normalized), as Expat adds them. True when a default was added.
DeclaredElement *Scanner::declaredElementLookup(DeclaredMemo &memo, const unsigned char *nameStart,
                                                std::uint32_t nameSize)
{
    const auto it = m_declared.find(bytes(nameStart, nameStart + nameSize));
    memo = DeclaredMemo{nameStart, nameSize, it == m_declared.end() ? nullptr : &it->second};
    return memo.element;
}

bool Scanner::declaredAttributes(const unsigned char *nameStart, std::uint32_t nameSize)
{
    DeclaredElement *const declared = declaredElement(nameStart, nameSize);
    if (!declared)
        return false;
    DeclaredElement &e = *declared;
    const std::uint32_t stamp = ++m_tagStamp;
    for (RawAttr &a : m_raw) {
        DeclaredAttribute *d = e.find(bytes(a.name, a.name + a.nameSize));
        if (d) {
            d->stamp = stamp;
            a.tokenized = d->tokenized;
        }
    }
    bool added = false;
    for (const std::uint32_t i : e.defaults) {
        const DeclaredAttribute &d = e.attributes[i];
        if (d.stamp == stamp)
            continue;
        added = true;
        RawAttr a{};
        a.name = d.name;
        a.nameSize = d.nameSize;
        a.colon = d.colon;
        a.value = d.value;
        a.valueSize = d.valueSize;
        a.plain = d.plain;
        a.defaulted = true;
        m_raw.push_back(a);
    }
    return added;
}

// A normalized value of a tokenized type: no space at either end, none twice in a row. Character
// references have been replaced already, and a space they gave counts like any other.
void Scanner::collapseSpaces(RawAttr &a)
{
    const std::string_view v = view(a.normalized);
    bool needed = !v.empty() && (v.front() == ' ' || v.back() == ' ');
    for (std::size_t i = 1; !needed && i < v.size(); ++i)
        needed = v[i] == ' ' && v[i - 1] == ' ';
    if (!needed)
        return;
    const std::string value(v); // the value may lie in the buffer it is written to
    const std::size_t at = m_arena.size();
    for (const char c : value) {
        if (c == ' ' && (m_arena.size() == at || m_arena.back() == ' '))
            continue;
        m_arena.push_back(c);
    }
    if (m_arena.size() > at && m_arena.back() == ' ')
        m_arena.pop_back();
    a.normalized = arenaPiece(at);
}

// Defaults are bounded as the tokenizer bounds them: what all those added so far cost (a record,
// the name as Expat reports it and the value) against the bytes before the tag, once past a
// threshold. Past the bound the tag is not reported.
bool Scanner::defaultsWithinBudget(const unsigned char *tagStart, const unsigned char *tagEnd)
{
    std::uint64_t cost = 0;
    for (const RawAttr &a : m_raw)
        if (a.defaulted)
            cost += defaultCost(m_ns && a.decl, m_ns && a.colon, a.nameSize, view(a.uri).size(), view(a.normalized));
    m_defaultBytes += cost;
    if (cost == 0 || withinDefaultBound(m_defaultBytes, off(tagStart)))
        return true;
    m_stop = Stop::Fault;
    m_message = "attribute defaults exceed the amplification limit";
    m_faultAt = off(tagEnd); // Expat stops once the tag is read
    return false;
}

bool Scanner::prolog(const unsigned char *&p)
{
    if (m_end - p >= 6 && std::memcmp(p, "<?xml", 5) == 0 && (isSpace(p[5]) || p[5] == '?')) {
        if (!xmlDeclaration(p))
            return false;
    }
    for (;;) {
        while (p < m_end && isSpace(*p))
            ++p;
        if (m_end - p < 2 || *p != '<')
            return notMine();
        const unsigned char c = p[1];
        if (c == '?') {
            bool isXmlDecl = false;
            if (!pi(p, isXmlDecl))
                return false;
            if (isXmlDecl)
                return notMine();
        } else if (c == '!') {
            if (m_end - p >= 4 && p[2] == '-' && p[3] == '-') {
                if (!comment(p))
                    return false;
            } else if (!m_hasDoctype && m_end - p >= 10 && std::memcmp(p, "<!DOCTYPE", 9) == 0 && isSpace(p[9])) {
                m_prologRecords = m_records.size();
                if (!doctype(p))
                    return false;
            } else {
                return notMine();
            }
        } else if (c >= 0x80 || (kAscii.c[c] & kNameStart) || (c == ':' && !m_ns)) {
            return true; // the document element
        } else {
            return notMine();
        }
    }
}

void Scanner::deliver(const Record &r)
{
    Sink &sink = *m_sink;
    switch (r.kind) {
    case Kind::Text:
        sink.text(span(r.a), false, r.end);
        break;
    case Kind::Cdata:
        sink.text(span(r.a), true, r.end);
        break;
    case Kind::Comment:
        sink.comment(span(r.a), r.end);
        break;
    case Kind::Pi:
        sink.processingInstruction(span(r.a), span(r.b), r.end);
        break;
    }
}

// The prolog proved to be the scanner's: its events go out, in order.
void Scanner::flushProlog()
{
    Sink &sink = *m_sink;
    if (m_hasXmlDecl)
        sink.xmlDeclaration(span(m_version), span(m_encoding), m_standalone, m_xmlDeclEnd);
    for (std::size_t i = 0; i <= m_records.size(); ++i) {
        if (m_hasDoctype && i == m_prologRecords)
            sink.doctype(span(m_dtName), span(m_dtPublic), span(m_dtSystem), span(m_dtText), m_doctypeEnd);
        if (i < m_records.size())
            deliver(m_records[i]);
    }
    m_records.clear();
    m_records.shrink_to_fit();
    m_streaming = true;
}

Result Scanner::run(Sink &sink)
{
    m_sink = &sink;
    Result result;
    const unsigned char *p = m_begin;
    const unsigned char *end = m_end;
    // The encoding, decided as the Expat path decides it.
    {
        using namespace VelXmlReaderInternal;
        const std::size_t n = std::size_t(end - p);
        if (n < 4)
            return result; // the Expat path never decides it and reports the end at the start
        const SniffResult s = sniffFamily(p, n);
        const bool utf16 = s.family == Family::Utf16LE || s.family == Family::Utf16BE;
        if (s.family != Family::Utf8 && s.family != Family::Unknown && !utf16)
            return result;
        std::string declared;
        // As the Expat path asks on its first piece: one that cannot tell yet (a declaration that
        // is not closed in a short input) is never decided there.
        // Its search looks at up to 64 KiB; the bytes after the first "?>" as it sees them (any
        // byte from 0x80 reads as '?') change nothing, so the search ends there.
        std::size_t searched = n;
        if (!utf16) {
            const std::size_t limit = std::min(n, kMaxDeclarationBytes + s.bomLength);
            for (const unsigned char *gt = p + s.bomLength + 1; gt < p + limit;) {
                gt = static_cast<const unsigned char *>(std::memchr(gt, '>', std::size_t(p + limit - gt)));
                if (!gt)
                    break;
                if (gt[-1] == '?' || gt[-1] >= 0x80) {
                    searched = std::size_t(gt + 1 - p);
                    break;
                }
                ++gt;
            }
        }
        const int found = findDeclaredEncoding(p, searched, s, false, declared);
        if (found < 0)
            return result;
        if (utf16) {
            // Decoded to UTF-8 first, as the Expat path does: its offsets count that UTF-8.
            const bool le = s.family == Family::Utf16LE;
            if (found == 1) {
                const std::string folded = foldEncodingName(declared);
                const bool is16 = folded == "utf16" || folded == "utf16le" || folded == "utf16be" ||
                                  folded == "iso10646ucs2" || folded == "ucs2" || folded == "unicode" ||
                                  folded == "csunicode";
                if (!is16 || (folded == "utf16le" && !le) || (folded == "utf16be" && le))
                    return result;
            }
            Decoder decoder;
            decoder.init(le ? Decoder::Kind::Utf16LE : Decoder::Kind::Utf16BE);
            if (!decoder.decode(reinterpret_cast<const char *>(p + s.bomLength), n - s.bomLength, true, result.decoded))
                return result; // the decoder's own fault, worded by the Expat path
            p = reinterpret_cast<const unsigned char *>(result.decoded.data());
            end = p + result.decoded.size();
            m_end = end;
        } else if (found == 1) {
            const std::string folded = foldEncodingName(declared);
            const bool ascii = folded == "usascii" || folded == "ascii" || folded == "ansix341968" ||
                               folded == "iso646us" || folded == "us" || folded == "csascii";
            if (s.hasBom && folded != "utf8")
                return result;
            if (folded != "utf8" && !ascii)
                return result;
            // Another byte makes the decoder's own error: the Expat path words it.
            if (ascii)
                for (std::size_t i = 0; i < n; ++i)
                    if (p[i] >= 0x80)
                        return result;
            m_asciiOnly = ascii;
        }
        if (!utf16)
            p += s.bomLength;
        result.bomLength = s.bomLength;
    }
    m_begin = p;
    m_lastByteEndsNames = m_end > m_begin && !(kAscii.c[m_end[-1]] & (kName | kColon));
    if (std::size_t(end - p) >= kMaxInput)
        return result;
    p = m_begin;
    if (!prolog(p)) {
        if (m_stop == Stop::NotMine)
            return result;
    } else {
        // The document element and its content, given to the sink as they are read.
        if (m_externalSubset && !m_standaloneYes && entityReferencesOutsideTheScanner(p))
            return result;
        flushProlog();
        m_inContent = true;
        bool ok = quickStartTag(p) || otherStartTag(p);
        while (ok && !m_open.empty()) {
            if (p == m_end) {
                ok = premature();
                break;
            }
            if (*p != '<') {
                ok = text(p);
                continue;
            }
            if (m_end - p < 2) {
                ok = premature();
                break;
            }
            const unsigned char c = p[1];
            if (c == '/') {
                ok = endTag(p);
            } else if (c == '!') {
                if (m_end - p < 3) {
                    ok = premature();
                } else if (p[2] == '-') {
                    if (m_end - p < 4)
                        ok = premature();
                    else if (p[3] != '-')
                        ok = invalid(p + 3);
                    else
                        ok = comment(p);
                } else if (p[2] == '[') {
                    // The keyword is looked at only once all of it is there.
                    static const char kCdata[] = "CDATA[";
                    const unsigned char *q = p + 3;
                    if (m_end - q < 6)
                        ok = premature();
                    for (int i = 0; ok && i < 6; ++i, ++q) {
                        if (*q != static_cast<unsigned char>(kCdata[i]))
                            ok = invalid(q);
                    }
                    if (ok) {
                        flushText(); // the section has begun: the Expat path reports its start here
                        ok = cdata(p);
                    }
                } else {
                    ok = invalid(p + 2);
                }
            } else if (c == '?') {
                bool isXmlDecl = false;
                const unsigned char *start = p;
                ok = pi(p, isXmlDecl);
                if (ok && isXmlDecl)
                    ok = faultAt(start, XML_ERROR_MISPLACED_XML_PI);
            } else {
                ok = quickStartTag(p) || otherStartTag(p);
            }
        }
        if (ok)
            ok = epilog(p);
        if (!ok && m_stop == Stop::NotMine && !m_streaming)
            return result;
        if (!ok && m_stop == Stop::NotMine) {
            // Not expected once events went out: say so as a fault rather than leave them half told.
            m_stop = Stop::Fault;
            m_message = expatMessage(XML_ERROR_JUNK_AFTER_DOC_ELEMENT);
            m_faultAt = off(p);
        }
    }
    result.verdict = Verdict::Handled;
    if (m_stop == Stop::Fault)
        sink.error(m_message, m_premature, m_faultAt);
    else
        sink.endDocument(std::size_t(m_end - m_begin));
    return result;
}

} // namespace

Result scan(const char *data, std::size_t size, const Options &options, Sink &sink)
{
    Scanner s(reinterpret_cast<const unsigned char *>(data), size, options);
    return s.run(sink);
}

namespace {

// Per 64-byte block, a bit for each byte: line feeds, carriage returns, UTF-8 continuation bytes
// (which start no UTF-16 unit) and lead bytes of four (which start two).
struct BlockBits {
    std::uint64_t lf, cr, continuation, fourByteLead;
};

__attribute__((always_inline)) inline BlockBits blockBits(const unsigned char *p) noexcept
{
    BlockBits r{0, 0, 0, 0};
    for (int k = 0; k < 4; ++k) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const int shift = 16 * k;
        r.lf |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))))) << shift;
        r.cr |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))))) << shift;
        // As signed bytes: continuation bytes are below -64, lead bytes of four from -16 to -1.
        r.continuation |= std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi8(b, _mm_set1_epi8(-64))))) << shift;
        r.fourByteLead |=
            std::uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpgt_epi8(b, _mm_set1_epi8(-17))) & _mm_movemask_epi8(b)))
            << shift;
    }
    return r;
}

#if VELXMLSCAN_HAVE_AVX2_PATH
__attribute__((target("avx2"))) BlockBits blockBitsAvx2(const unsigned char *p) noexcept
{
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    auto bits = [](int lo, int hi) {
        return std::uint64_t(std::uint32_t(lo)) | std::uint64_t(std::uint32_t(hi)) << 32;
    };
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    BlockBits r{bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b0, lf)), _mm256_movemask_epi8(_mm256_cmpeq_epi8(b1, lf))),
                bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b0, cr)), _mm256_movemask_epi8(_mm256_cmpeq_epi8(b1, cr))),
                0, 0};
    const std::uint64_t high = bits(_mm256_movemask_epi8(b0), _mm256_movemask_epi8(b1));
    if (high) { // not all ASCII
        const __m256i c = _mm256_set1_epi8(-64), f = _mm256_set1_epi8(-17);
        r.continuation =
            bits(_mm256_movemask_epi8(_mm256_cmpgt_epi8(c, b0)), _mm256_movemask_epi8(_mm256_cmpgt_epi8(c, b1)));
        r.fourByteLead =
            high & bits(_mm256_movemask_epi8(_mm256_cmpgt_epi8(b0, f)), _mm256_movemask_epi8(_mm256_cmpgt_epi8(b1, f)));
    }
    return r;
}
#endif

// UTF-16 units started by the bytes whose bits are set in range.
__attribute__((always_inline)) inline std::int64_t unitsIn(const BlockBits &b, std::uint64_t range) noexcept
{
    return std::popcount(range & ~b.continuation) + std::popcount(range & b.fourByteLead);
}

// A block in a stretch without events: whether it holds a line break and, when it holds none, the
// UTF-16 units its bytes start (continuation bytes start none, lead bytes of four start two).
inline bool quietBlock(const unsigned char *p, std::int64_t &units) noexcept
{
    __m128i b[4];
    __m128i breaks = _mm_setzero_si128(), high = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        b[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        breaks = _mm_or_si128(
            breaks, _mm_or_si128(_mm_cmpeq_epi8(b[k], _mm_set1_epi8('\n')), _mm_cmpeq_epi8(b[k], _mm_set1_epi8('\r'))));
        high = _mm_or_si128(high, b[k]);
    }
    if (_mm_movemask_epi8(breaks))
        return false;
    units = 64;
    if (_mm_movemask_epi8(high)) {
        // A lane's units, 4 less its continuation bytes and more its lead bytes of four, summed
        // by a sum of absolute differences (no population count, which this path may lack).
        __m128i lane = _mm_set1_epi8(4);
        const __m128i f = _mm_set1_epi8(char(0xF0));
        for (int k = 0; k < 4; ++k) {
            lane = _mm_add_epi8(lane, _mm_cmplt_epi8(b[k], _mm_set1_epi8(-64)));
            lane = _mm_sub_epi8(lane, _mm_cmpeq_epi8(_mm_max_epu8(b[k], f), b[k]));
        }
        const __m128i sums = _mm_sad_epu8(lane, _mm_setzero_si128());
        units = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
    return true;
}

#if VELXMLSCAN_HAVE_AVX2_PATH
__attribute__((target("avx2"))) inline bool quietBlockAvx2(const unsigned char *p, std::int64_t &units) noexcept
{
    const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    const __m256i lf = _mm256_set1_epi8('\n'), cr = _mm256_set1_epi8('\r');
    const __m256i breaks = _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(b0, lf), _mm256_cmpeq_epi8(b0, cr)),
                                           _mm256_or_si256(_mm256_cmpeq_epi8(b1, lf), _mm256_cmpeq_epi8(b1, cr)));
    if (!_mm256_testz_si256(breaks, breaks))
        return false;
    const __m256i high = _mm256_or_si256(b0, b1);
    if (!_mm256_movemask_epi8(high)) {
        units = 64;
        return true;
    }
    const __m256i c = _mm256_set1_epi8(-64), f = _mm256_set1_epi8(char(0xF0));
    auto bits = [](int lo, int hi) {
        return std::uint64_t(std::uint32_t(lo)) | std::uint64_t(std::uint32_t(hi)) << 32;
    };
    const std::uint64_t continuation =
        bits(_mm256_movemask_epi8(_mm256_cmpgt_epi8(c, b0)), _mm256_movemask_epi8(_mm256_cmpgt_epi8(c, b1)));
    const std::uint64_t fourByteLead = bits(_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b0, f), b0)),
                                            _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_max_epu8(b1, f), b1)));
    units = 64 - std::popcount(continuation) + std::popcount(fourByteLead);
    return true;
}
#endif

// From block `from` to block `to`, the blocks that hold no line break: the first block not
// taken, and the units of those taken. (Returned, not written through a reference: the caller's
// line and column then stay in registers.)
struct QuietStretch {
    std::size_t end;
    std::int64_t units;
};

__attribute__((noinline)) QuietStretch quietBlocks(const unsigned char *p, std::size_t from, std::size_t to) noexcept
{
    QuietStretch r{from, 0};
    for (std::int64_t units; r.end < to && quietBlock(p + r.end, units); r.end += 64)
        r.units += units;
    return r;
}

#if VELXMLSCAN_HAVE_AVX2_PATH
__attribute__((target("avx2,popcnt"), noinline)) QuietStretch quietBlocksAvx2(const unsigned char *p, std::size_t from,
                                                                              std::size_t to) noexcept
{
    QuietStretch r{from, 0};
    for (std::int64_t units; r.end < to && quietBlockAvx2(p + r.end, units); r.end += 64)
        r.units += units;
    return r;
}
#endif

// Line breaks are counted over whole 64-byte blocks; a column counts the units since the block's
// last break before the offset, or carries over from the block before. Blocks without breaks, or
// all ASCII, or without four-byte characters take the shorter ways.
template <bool Avx2>
__attribute__((always_inline)) inline void positionsIn(const char *body, std::size_t size, const std::size_t *offsets,
                                                       std::size_t count, Position *out) noexcept
{
    const auto *p = reinterpret_cast<const unsigned char *>(body);
    std::int64_t line = 1, column = 0; // at the start of the block
    bool afterCr = false;              // the block before ended with a carriage return
    std::size_t i = 0;
    // The events of one block, at offsets below its end (in the last block, every one left, its
    // offset clamped to the end): each is at most 63 bytes into the block.
    auto place = [&](auto lastBlock, const BlockBits &b, std::uint64_t breaks, std::uint64_t resets, std::size_t block)
        __attribute__((always_inline))
    {
        constexpr bool Last = decltype(lastBlock)::value;
        const std::size_t blockEnd = block + 64;
        auto next = [&](unsigned &at) __attribute__((always_inline))
        {
            if (i == count)
                return false;
            std::size_t o = offsets[i];
            if constexpr (Last)
                o = std::min(o, size);
            else if (o >= blockEnd)
                return false;
            at = unsigned(o - block);
            return true;
        };
        unsigned at;
        if (!(resets | b.continuation | b.fourByteLead)) {
            // No break and a unit for every byte: the column is the distance into the block.
            for (; next(at); ++i)
                out[i] = Position{line, column + std::int64_t(at)};
        } else if (!(b.continuation | b.fourByteLead)) {
            // ASCII with breaks: a unit for every byte since the last one.
            for (; next(at); ++i) {
                const std::uint64_t below = (std::uint64_t(1) << at) - 1;
                const std::uint64_t before = resets & below;
                const std::int64_t col =
                    before ? std::int64_t(at) - 64 + std::countl_zero(before) : column + std::int64_t(at);
                out[i] = Position{line + std::popcount(breaks & below), col};
            }
        } else {
            const bool twoUnits = b.fourByteLead != 0;
            for (; next(at); ++i) {
                const std::uint64_t below = (std::uint64_t(1) << at) - 1;
                const std::uint64_t before = resets & below;
                const std::uint64_t range =
                    before ? below & ~((std::uint64_t(2) << (63 - std::countl_zero(before))) - 1) : below;
                std::int64_t col = std::popcount(range & ~b.continuation);
                if (twoUnits)
                    col += std::popcount(range & b.fourByteLead);
                if (!before)
                    col += column;
                out[i] = Position{line + std::popcount(breaks & below), col};
            }
        }
    };
    for (std::size_t block = 0; i < count; block += 64) {
        BlockBits b;
        unsigned char tail[64];
        const unsigned char *from = p + block;
        const bool last = size - std::min(block, size) < 64;
        if (last) {
            // The last, short block, padded: bytes past the end are never below an offset.
            std::memset(tail, 0, sizeof tail);
            if (block < size)
                std::memcpy(tail, p + block, size - block);
            from = tail;
        }
#if VELXMLSCAN_HAVE_AVX2_PATH
        if constexpr (Avx2)
            b = blockBitsAvx2(from);
        else
#endif
            b = blockBits(from);
        // A line feed right after a carriage return ends no further line.
        const std::uint64_t breaks = b.cr | (b.lf & ~((b.cr << 1) | std::uint64_t(afterCr)));
        const std::uint64_t resets = b.cr | b.lf;
        if (last) {
            place(std::true_type{}, b, breaks, resets, block);
            break;
        }
        const bool events = i < count && offsets[i] < block + 64;
        if (events)
            place(std::false_type{}, b, breaks, resets, block);
        line += std::popcount(breaks);
        if (resets) {
            const unsigned lastBreak = 63u - unsigned(std::countl_zero(resets));
            column = lastBreak == 63 ? 0 : unitsIn(b, ~((std::uint64_t(2) << lastBreak) - 1));
        } else {
            column += unitsIn(b, ~std::uint64_t(0));
        }
        afterCr = (b.cr >> 63) != 0;
        // A stretch of blocks before the next event: out of line, as dense input seldom has one.
        // It can start only after a block with events, or with a break that ended the last one.
        if ((events || resets) && i < count && offsets[i] >= block + 256) {
            const std::size_t quietEnd = std::min(offsets[i], size) & ~std::size_t(63);
            QuietStretch q;
#if VELXMLSCAN_HAVE_AVX2_PATH
            if constexpr (Avx2)
                q = quietBlocksAvx2(p, block + 64, quietEnd);
            else
#endif
                q = quietBlocks(p, block + 64, quietEnd);
            if (q.end > block + 64) {
                column += q.units;
                afterCr = false;
                block = q.end - 64;
            }
        }
    }
}

#if VELXMLSCAN_HAVE_AVX2_PATH
// The same with the processor's population count, and with AVX2, where it has them.
__attribute__((target("popcnt"))) void positionsWithPopcnt(const char *body, std::size_t size,
                                                           const std::size_t *offsets, std::size_t count,
                                                           Position *out) noexcept
{
    positionsIn<false>(body, size, offsets, count, out);
}

__attribute__((target("avx2,popcnt"))) void positionsWithAvx2(const char *body, std::size_t size,
                                                              const std::size_t *offsets, std::size_t count,
                                                              Position *out) noexcept
{
    positionsIn<true>(body, size, offsets, count, out);
}
#endif

} // namespace

void positionsOf(const char *body, std::size_t size, const std::size_t *offsets, std::size_t count, Position *out)
{
#if VELXMLSCAN_HAVE_AVX2_PATH
    static const bool popcnt = __builtin_cpu_supports("popcnt");
    if (popcnt && haveAvx2())
        return positionsWithAvx2(body, size, offsets, count, out);
    if (popcnt)
        return positionsWithPopcnt(body, size, offsets, count, out);
#endif
    positionsIn<false>(body, size, offsets, count, out);
}

} // namespace VelXmlScan
