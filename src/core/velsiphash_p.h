// The SipHash state and rounds, shared by the string hash and the tokenizer's name table: both
// hash what a document chose under a per-process key, so that it cannot choose collisions.
#pragma once

#include <cstdint>

namespace VelPrivate {

inline std::uint64_t rotl(std::uint64_t x, int b) noexcept
{
    return (x << b) | (x >> (64 - b));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    // The state for the key (k0, k1).
    static SipState keyed(std::uint64_t k0, std::uint64_t k1) noexcept
    {
        return SipState{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
                        k1 ^ 0x7465646279746573ULL};
    }
    [[gnu::always_inline]] void round() noexcept
    {
        v0 += v1;
        v1 = rotl(v1, 13);
        v1 ^= v0;
        v0 = rotl(v0, 32);
        v2 += v3;
        v3 = rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotl(v1, 17);
        v1 ^= v2;
        v2 = rotl(v2, 32);
    }
    [[gnu::always_inline]] void absorb(std::uint64_t m) noexcept
    {
        v3 ^= m;
        round();
        v0 ^= m;
    }
    // SipHash-1-3's finish: three rounds after the last word.
    [[gnu::always_inline]] std::uint64_t finish(std::uint64_t last) noexcept
    {
        absorb(last);
        v2 ^= 0xFF;
        round();
        round();
        round();
        return v0 ^ v1 ^ v2 ^ v3;
    }
};

} // namespace VelPrivate
