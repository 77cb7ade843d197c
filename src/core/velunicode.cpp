#include "core/velunicode_p.h"

#include <algorithm>

namespace VelPrivate {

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
