#include "core/velunicode_p.h"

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
                lo = 0xA0;          // no overlongs
            else if (b0 == 0xED)
                hi = 0x9F;          // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            cp = b0 & 0x07;
            if (b0 == 0xF0)
                lo = 0x90;          // no overlongs
            else if (b0 == 0xF4)
                hi = 0x8F;          // nothing above U+10FFFF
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

std::int64_t encodeUtf8(const char16_t *s, std::int64_t n, char *dst) noexcept
{
    unsigned char *out = reinterpret_cast<unsigned char *>(dst);
    for (std::int64_t i = 0; i < n; ++i) {
        char32_t c = s[i];
        if (c < 0x80) {
            *out++ = (unsigned char)c;
            continue;
        }
        if (c < 0x800) {
            *out++ = (unsigned char)(0xC0 | (c >> 6));
            *out++ = (unsigned char)(0x80 | (c & 0x3F));
            continue;
        }
        if (isSurrogate(c)) {
            if (isHighSurrogate(c) && i + 1 < n && isLowSurrogate(s[i + 1])) {
                c = surrogateToUcs4(char16_t(c), s[i + 1]);
                ++i;
                *out++ = (unsigned char)(0xF0 | (c >> 18));
                *out++ = (unsigned char)(0x80 | ((c >> 12) & 0x3F));
                *out++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
                *out++ = (unsigned char)(0x80 | (c & 0x3F));
                continue;
            }
            c = replacementChar;
        }
        *out++ = (unsigned char)(0xE0 | (c >> 12));
        *out++ = (unsigned char)(0x80 | ((c >> 6) & 0x3F));
        *out++ = (unsigned char)(0x80 | (c & 0x3F));
    }
    return reinterpret_cast<char *>(out) - dst;
}

} // namespace VelPrivate
