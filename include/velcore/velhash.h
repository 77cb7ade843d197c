// String hashing under a random per-process seed.
#pragma once

#include <velcore/velstring.h>

#include <cstddef>

// The seed of the process's string hashes.
class VEL_CORE_EXPORT VelHashSeed {
public:
    // Random per process, constant for its life.
    static std::size_t globalSeed() noexcept;
};

// A hash of the code units under seed; equal strings hash alike, null and empty included.
VEL_CORE_EXPORT std::size_t velHash(const VelString &s, std::size_t seed) noexcept;
VEL_CORE_EXPORT std::size_t velHash(std::u16string_view s, std::size_t seed) noexcept;

// Hasher for standard containers keyed by VelString.
struct VelStringHasher {
    std::size_t operator()(const VelString &s) const noexcept { return velHash(s, VelHashSeed::globalSeed()); }
};
