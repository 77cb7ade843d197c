// Character classes of XML 1.0 (fourth edition).
#pragma once

#include <velcore/velstring.h>

// Character classes of XML 1.0 (fourth edition); each function tests one character or string.
class VEL_CORE_EXPORT VelXmlUtils {
public:
    static bool isLetter(char16_t c) noexcept;           // Letter = BaseChar | Ideographic
    static bool isNameChar(char16_t c) noexcept;         // production [4]
    static bool isChar(char32_t c) noexcept;             // production [2]; false for 0
    static bool isPublicID(const VelString &s) noexcept; // every character a PubidChar
    // Production [13].
    static bool isPubidChar(char16_t c) noexcept;
    // Production [3]: space, tab, line feed, carriage return.
    static bool isWhitespace(char16_t c) noexcept { return c == 0x20 || c == 0x9 || c == 0xA || c == 0xD; }
    // Production [81]: a valid encoding name.
    static bool isEncName(const VelString &s) noexcept;
};
