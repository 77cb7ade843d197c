// Inline reads of a string's storage block, for hot loops outside the core library that would
// otherwise make a call into it for every pointer and size.
#pragma once

#include "core/velarraydata_p.h"

#include <velcore/velstring.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace VelPrivate {

// The code units of s; empty (with a null pointer) for a null string.
inline std::u16string_view stringView(const VelString &s) noexcept
{
    static_assert(sizeof(VelString) == sizeof(ArrayHeader *), "a string is one pointer to its block");
    const ArrayHeader *h;
    std::memcpy(&h, static_cast<const void *>(&s), sizeof h);
    if (h == nullptr)
        return {};
    return {ArrayOps<char16_t>::elements(h), std::size_t(h->size)};
}

} // namespace VelPrivate
