#include "core/velunicode_p.h"

#include <algorithm>
#include <bit>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define VELUNICODE_HAVE_AVX2_PATH 1
#endif

namespace VelPrivate {

namespace {

// One character of two, three or four bytes at p, of which at least one is left; false when the
// input ends inside it (ill-formed then: the caller stops). A four-byte one takes two units.
inline bool wellFormedMultiByte(const unsigned char *&p, const unsigned char *end, char16_t *&out) noexcept
{
    const unsigned c = p[0];
    if (c < 0xE0) {
        if (end - p < 2)
            return false;
        *out++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
    } else if (c < 0xF0) {
        if (end - p < 3)
            return false;
        *out++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
    } else {
        if (end - p < 4)
            return false;
        const char32_t cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        out[0] = char16_t(0xD7C0 + (cp >> 10));
        out[1] = char16_t(0xDC00 | (cp & 0x3FF));
        out += 2;
        p += 4;
    }
    return true;
}

#if defined(__SSE2__)
// The same where the caller knows four bytes are left, so that a character alone between ASCII
// stretches costs no bounds checks.
inline void wellFormedMultiByteUnchecked(const unsigned char *&p, char16_t *&out) noexcept
{
    const unsigned c = p[0];
    if (c < 0xE0) {
        *out++ = char16_t(((c & 0x1F) << 6) | (p[1] & 0x3F));
        p += 2;
    } else if (c < 0xF0) {
        *out++ = char16_t(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
        p += 3;
    } else {
        const char32_t cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        out[0] = char16_t(0xD7C0 + (cp >> 10));
        out[1] = char16_t(0xDC00 | (cp & 0x3FF));
        out += 2;
        p += 4;
    }
}
#endif

// Fewer than sixteen bytes: eight at a time, the last few of an ASCII end through two
// overlapping words, anything else one by one.
inline char16_t *wellFormedShort(const unsigned char *p, const unsigned char *end, char16_t *out) noexcept
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    if (end - p >= 8) {
        const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
        const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(end - 8));
        if (_mm_movemask_epi8(_mm_or_si128(a, b)) == 0) {
            const std::int64_t n = end - p;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(a, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + n - 8), _mm_unpacklo_epi8(b, zero));
            return out + n;
        }
        do {
            // As in the blocks: the eight units fit, and the ASCII start of them is right.
            const __m128i w = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(w, zero));
            const unsigned high = unsigned(_mm_movemask_epi8(w));
            if (high == 0) {
                p += 8;
                out += 8;
                continue;
            }
            const int ascii = std::countr_zero(high);
            p += ascii;
            out += ascii;
            do {
                if (!wellFormedMultiByte(p, end, out))
                    return out;
            } while (p < end && *p >= 0x80);
        } while (end - p >= 8);
    }
    if (const std::int64_t n = end - p; n >= 4) {
        std::uint32_t a, b;
        std::memcpy(&a, p, 4);
        std::memcpy(&b, end - 4, 4);
        if (((a | b) & 0x80808080u) == 0) {
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(a)), zero));
            _mm_storel_epi64(reinterpret_cast<__m128i *>(out + n - 4),
                             _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(b)), zero));
            return out + n;
        }
    }
#endif
    while (p < end) {
        if (*p < 0x80) {
            *out++ = char16_t(*p++);
        } else if (!wellFormedMultiByte(p, end, out)) {
            break;
        }
    }
    return out;
}

#if defined(__SSE2__)
// Where a block has a byte from 0x80: its ASCII start is in place (the block was widened whole),
// then the characters from p on decode until the next ASCII byte. Two-byte characters in a row
// (Cyrillic, Greek, Hebrew, Arabic), up to eight of them, take one step.
inline bool wellFormedRun(const unsigned char *&p, const unsigned char *end, char16_t *&out) noexcept
{
    const __m128i leadMask = _mm_set1_epi16(std::int16_t(0xC0E0));
    const __m128i leadBits = _mm_set1_epi16(std::int16_t(0x80C0));
    do {
        if (*p < 0xE0 && end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            // Two mask bits for each pair of bytes that is a lead and a continuation.
            const unsigned pairs = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, leadMask), leadBits)));
            if (const int bytes = std::countr_one(pairs); bytes != 0) {
                const __m128i high = _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0x1F)), 6);
                const __m128i low = _mm_and_si128(_mm_srli_epi16(v, 8), _mm_set1_epi16(0x3F));
                // Eight units fit (out is no further on than p); those past the pairs are
                // overwritten by what follows.
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(high, low));
                out += bytes >> 1;
                p += bytes;
                continue;
            }
        }
        if (!wellFormedMultiByte(p, end, out))
            return false;
    } while (p < end && *p >= 0x80);
    return true;
}

// A block of sixteen bytes at p (p + 16 <= end): ASCII widened, anything else to wellFormedRun.
inline bool wellFormedBlock(const unsigned char *&p, const unsigned char *end, char16_t *&out) noexcept
{
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i zero = _mm_setzero_si128();
    // out never runs ahead of p (no unit takes less than a byte), so the sixteen units fit.
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
    const unsigned high = unsigned(_mm_movemask_epi8(bytes));
    if (high == 0) {
        p += 16;
        out += 16;
        return true;
    }
    const int ascii = std::countr_zero(high);
    p += ascii;
    out += ascii;
    return wellFormedRun(p, end, out);
}

// Sixteen bytes at a time while twenty are left, so that a character that starts in a block has
// all its bytes in the input. A block is widened whole, which puts its ASCII start in place; a
// character alone decodes without checks and the next block starts right after it, where one
// followed by more goes to wellFormedRun.
inline bool wellFormedBlocks(const unsigned char *&p, const unsigned char *end, char16_t *&out) noexcept
{
    if (end - p < 20)
        return true;
    const __m128i zero = _mm_setzero_si128();
    const unsigned char *const last = end - 20;
    while (p <= last) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 8), _mm_unpackhi_epi8(bytes, zero));
        const unsigned high = unsigned(_mm_movemask_epi8(bytes));
        if (high == 0) {
            p += 16;
            out += 16;
            continue;
        }
        const int ascii = std::countr_zero(high);
        p += ascii;
        out += ascii;
        wellFormedMultiByteUnchecked(p, out);
        // At most 15 + 4 bytes on: p is still inside the input.
        if (*p >= 0x80 && !wellFormedRun(p, end, out))
            return false;
    }
    return true;
}
#endif

std::int64_t wellFormedSse2(const unsigned char *s, std::int64_t n, char16_t *dst) noexcept
{
    const unsigned char *p = s;
    const unsigned char *const end = s + n;
    char16_t *out = dst;
#if defined(__SSE2__)
    // Most strings of a document are shorter than a block.
    if (n >= 16) {
        if (!wellFormedBlocks(p, end, out))
            return out - dst;
        while (end - p >= 16) {
            if (!wellFormedBlock(p, end, out))
                return out - dst;
        }
    }
#endif
    return wellFormedShort(p, end, out) - dst;
}

#if VELUNICODE_HAVE_AVX2_PATH
__attribute__((target("avx2"))) std::int64_t wellFormedAvx2(const unsigned char *s, std::int64_t n,
                                                            char16_t *dst) noexcept
{
    const unsigned char *p = s;
    const unsigned char *const end = s + n;
    char16_t *out = dst;
    // As wellFormedBlocks, 32 bytes at a time. The caller has at least 36 bytes (and a bound
    // as a pointer costs the loop less than a length).
    const unsigned char *const last = end - 36;
    while (p <= last) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(bytes)));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 16),
                            _mm256_cvtepu8_epi16(_mm256_extracti128_si256(bytes, 1)));
        const unsigned high = unsigned(_mm256_movemask_epi8(bytes));
        if (high == 0) {
            p += 32;
            out += 32;
            continue;
        }
        const int ascii = std::countr_zero(high);
        p += ascii;
        out += ascii;
        wellFormedMultiByteUnchecked(p, out);
        if (*p >= 0x80 && !wellFormedRun(p, end, out))
            return out - dst;
    }
    if (!wellFormedBlocks(p, end, out))
        return out - dst;
    while (end - p >= 16) {
        if (!wellFormedBlock(p, end, out))
            return out - dst;
    }
    return wellFormedShort(p, end, out) - dst;
}

// Read once at load, so that the decoder tests a plain flag.
const bool haveAvx2 = [] {
    __builtin_cpu_init();
    return bool(__builtin_cpu_supports("avx2"));
}();
#endif

} // namespace

std::int64_t decodeWellFormedUtf8(const unsigned char *s, std::int64_t n, char16_t *dst) noexcept
{
#if VELUNICODE_HAVE_AVX2_PATH
    // Short strings, the most of a document's, never pay for the switch.
    if (n >= 64 && haveAvx2)
        return wellFormedAvx2(s, n, dst);
#endif
    return wellFormedSse2(s, n, dst);
}

std::int64_t decodeUtf8(const unsigned char *s, std::int64_t n, char16_t *dst, std::int64_t *incompleteTail,
                        bool *hadError) noexcept
{
    char16_t *out = dst;
    std::int64_t i = 0;
    if (incompleteTail)
        *incompleteTail = 0;
    while (i < n) {
        // ASCII runs are the common case in markup.
        // out never runs ahead of i (a unit never takes more than its byte), so room for n
        // units from dst is room for n - i units from out.
        std::int64_t run = widenAsciiPrefix(s + i, n - i, out);
        out += run;
        i += run;
        if (i >= n)
            break;

        unsigned char b0 = s[i];
        int need;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
            cp = b0 & 0x1F;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            cp = b0 & 0x0F;
            if (b0 == 0xE0)
                lo = 0xA0; // no overlongs
            else if (b0 == 0xED)
                hi = 0x9F; // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90; // no overlongs
            else if (b0 == 0xF4)
                hi = 0x8F; // nothing above U+10FFFF
        } else {
            // Stray continuation byte, overlong lead (C0, C1) or F5..FF.
            *out++ = replacementChar;
            if (hadError)
                *hadError = true;
            ++i;
            continue;
        }

        std::int64_t j = i + 1;
        int got = 0;
        bool bad = false;
        while (got < need) {
            if (j >= n)
                break;
            unsigned char b = s[j];
            if (b < lo || b > hi) {
                bad = true;
                break;
            }
            lo = 0x80;
            hi = 0xBF;
            cp = (cp << 6) | (b & 0x3F);
            ++j;
            ++got;
        }
        if (got == need) {
            if (cp >= 0x10000) {
                cp -= 0x10000;
                *out++ = char16_t(0xD800 + (cp >> 10));
                *out++ = char16_t(0xDC00 + (cp & 0x3FF));
            } else {
                *out++ = char16_t(cp);
            }
            i = j;
            continue;
        }
        if (!bad && incompleteTail) {
            // A sequence cut off by the end of this chunk: keep it for the next one.
            *incompleteTail = n - i;
            break;
        }
        // The maximal ill-formed subpart [i, j) becomes one replacement character.
        *out++ = replacementChar;
        if (hadError)
            *hadError = true;
        i = j;
    }
    return out - dst;
}

std::int64_t utf8Length(const char16_t *s, std::int64_t n) noexcept
{
    std::int64_t len = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        char16_t c = s[i];
        if (c < 0x80) {
            len += 1;
        } else if (c < 0x800) {
            len += 2;
        } else if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(s[i + 1])) {
            len += 4;
            ++i;
        } else {
            len += 3;
        }
    }
    return len;
}

namespace {

// The one UTF-16 to UTF-8 encoder. Runs of ASCII are narrowed sixteen units at a time. A lone
// surrogate becomes U+FFFD, or, with Strict, ends the encoding before it (as does a high
// surrogate that ends the input); *consumed then tells how far it got.
template <bool Strict>
std::int64_t encode(const char16_t *s, std::int64_t n, char *dst, std::int64_t *consumed) noexcept
{
    unsigned char *out = reinterpret_cast<unsigned char *>(dst);
    std::int64_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        const __m128i nonAscii = _mm_set1_epi16(std::int16_t(0xff80));
        while (i + 16 <= n) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 8));
            const __m128i high = _mm_and_si128(_mm_or_si128(a, b), nonAscii);
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(high, _mm_setzero_si128())) != 0xffff)
                break;
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi16(a, b));
            out += 16;
            i += 16;
        }
#endif
        for (const std::int64_t end = std::min(i + 16, n); i < end; ++i) {
            char32_t c = s[i];
            if (c < 0x80) {
                *out++ = static_cast<unsigned char>(c);
                continue;
            }
            if (c < 0x800) {
                *out++ = static_cast<unsigned char>(0xC0 | (c >> 6));
                *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
                continue;
            }
            if (isSurrogate(c)) {
                if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(s[i + 1])) {
                    c = surrogateToUcs4(char16_t(c), s[i + 1]);
                    ++i;
                    *out++ = static_cast<unsigned char>(0xF0 | (c >> 18));
                    *out++ = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
                    *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
                    *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
                    continue;
                }
                if constexpr (Strict) {
                    *consumed = i;
                    return reinterpret_cast<char *>(out) - dst;
                }
                c = replacementChar;
            }
            *out++ = static_cast<unsigned char>(0xE0 | (c >> 12));
            *out++ = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            *out++ = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    if constexpr (Strict)
        *consumed = n;
    return reinterpret_cast<char *>(out) - dst;
}

} // namespace

std::int64_t encodeUtf8(const char16_t *s, std::int64_t n, char *dst) noexcept
{
    return encode<false>(s, n, dst, nullptr);
}

std::int64_t encodeUtf8UntilLoneSurrogate(const char16_t *s, std::int64_t n, char *dst, std::int64_t *consumed) noexcept
{
    return encode<true>(s, n, dst, consumed);
}

} // namespace VelPrivate
