// Strings that live as long as the process and count as shared: copying and releasing one
// touches no count, so the names every record of a kind holds (a text record's "#text") cost no
// atomic operation on one shared cache line when records are made and die.
#pragma once

#include <velcore/velstring.h>

#include <string_view>

namespace VelStaticString {

// A copy of `units` in a block that is never freed. Made once for each such name (a
// function-local static): every call allocates a new block.
VEL_CORE_EXPORT VelString make(std::u16string_view units);

} // namespace VelStaticString
