// UTF-8 and UTF-16 helpers shared by the string, the converters and the text stream.
#pragma once

#include <velcore/velglobal.h>

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace VelPrivate {

constexpr char16_t replacementChar = 0xFFFD;

inline bool isHighSurrogate(char32_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDBFF;
}
inline bool isLowSurrogate(char32_t c) noexcept
{
    return c >= 0xDC00 && c <= 0xDFFF;
}
inline bool isSurrogate(char32_t c) noexcept
{
    return c >= 0xD800 && c <= 0xDFFF;
}
inline char32_t surrogateToUcs4(char16_t hi, char16_t lo) noexcept
{
    return (char32_t(hi - 0xD800) << 10) + char32_t(lo - 0xDC00) + 0x10000;
}

// Copies the leading pure-ASCII run of s into dst as UTF-16 and returns its length. dst must
// have room for n units; with SSE2 it is written sixteen units at a time, so units past the
// run (up to n) may be overwritten as well.
inline std::int64_t widenAsciiPrefix(const unsigned char *s, std::int64_t n, char16_t *dst) noexcept
{
    std::int64_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_unpacklo_epi8(bytes, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i + 8), _mm_unpackhi_epi8(bytes, zero));
        if (const int high = _mm_movemask_epi8(bytes); high != 0)
            return i + __builtin_ctz(unsigned(high));
        i += 16;
    }
#endif
    while (i < n && s[i] < 0x80) {
        dst[i] = char16_t(s[i]);
        ++i;
    }
    return i;
}

// Decodes UTF-8 into dst, which must have room for n units (UTF-16 never needs more
// units than UTF-8 has bytes). Each maximal ill-formed subpart becomes one U+FFFD.
// Returns the number of units written. When incompleteTail is given, a valid but
// truncated sequence at the very end is not decoded; its length is stored there.
std::int64_t decodeUtf8(const unsigned char *s, std::int64_t n, char16_t *dst, std::int64_t *incompleteTail = nullptr,
                        bool *hadError = nullptr) noexcept;

// Decodes UTF-8 that the caller has checked is well-formed (the XML scanner checks every byte of
// the text it hands on) into dst, room for n units, and returns the units written. Nothing is
// validated: ill-formed bytes give unspecified units, but never a read or a write out of bounds.
// Runs of ASCII go sixteen bytes at a time (32 where the CPU has AVX2), runs of two- and
// three-byte characters without leaving the loop. Everything else decodes with decodeUtf8().
std::int64_t decodeWellFormedUtf8(const unsigned char *s, std::int64_t n, char16_t *dst) noexcept;

// Number of UTF-8 bytes that encodeUtf8 writes for the units (lone surrogates take 3).
std::int64_t utf8Length(const char16_t *s, std::int64_t n) noexcept;
// Encodes UTF-16 into dst (room for utf8Length bytes, or 3 a unit); lone surrogates become
// U+FFFD. Returns the bytes written. The one encoder of the core and the DOM alike.
VEL_CORE_EXPORT std::int64_t encodeUtf8(const char16_t *s, std::int64_t n, char *dst) noexcept;
// The same, stopping before the first lone surrogate or a high surrogate that ends the input;
// *consumed is the number of units encoded.
VEL_CORE_EXPORT std::int64_t encodeUtf8UntilLoneSurrogate(const char16_t *s, std::int64_t n, char *dst,
                                                          std::int64_t *consumed) noexcept;

} // namespace VelPrivate
