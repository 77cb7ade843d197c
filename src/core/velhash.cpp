/*
 * Hashes UTF-16 strings with a keyed function, so that the result depends on a seed as well as the
 * text. The global seed is drawn once per process, so hashes made with it differ between runs and
 * must not be stored.
 */
#include <velcore/velhash.h>

#include "core/velsiphash_p.h"

#include <chrono>
#include <cstring>
#include <sys/random.h>

namespace {

// Spreads the input's bits over the whole word. Each step can be undone, so distinct inputs give
// distinct results.
std::uint64_t splitmix(std::uint64_t x) noexcept
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

std::size_t makeSeed() noexcept
{
    std::uint64_t seed = 0;
    // GRND_NONBLOCK makes the call fail instead of waiting for the entropy pool early in boot. A
    // zero draw is handled as a failure.
    if (getrandom(&seed, sizeof seed, GRND_NONBLOCK) == ssize_t(sizeof seed) && seed != 0)
        return std::size_t(seed);
    // No entropy source: mix what differs between runs.
    std::uint64_t t = std::uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
    std::uint64_t w = std::uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
    int local = 0;
    return std::size_t(splitmix(t ^ splitmix(w) ^ reinterpret_cast<std::uintptr_t>(&local)));
}

using VelPrivate::SipState;

// SipHash-1-3 over the code units (four to a word), keyed by the seed. Keyed hashing keeps
// an attacker who cannot learn the seed from building colliding names.
std::uint64_t sipHash13(const char16_t *s, std::size_t n, std::uint64_t k0) noexcept
{
    const std::uint64_t k1 = splitmix(k0 ^ 0x5851F42D4C957F2DULL);
    SipState st = SipState::keyed(k0, k1);
    const std::size_t words = n / 4;
    for (std::size_t i = 0; i < words; ++i) {
        const char16_t *p = s + i * 4;
        // Built with shifts, so the word is the same on machines of either byte order.
        std::uint64_t m = std::uint64_t(p[0]) | (std::uint64_t(p[1]) << 16) | (std::uint64_t(p[2]) << 32) |
                          (std::uint64_t(p[3]) << 48);
        st.absorb(m);
    }
    // The byte length goes in the top byte, clear of the three units at most that can remain. With
    // n = 5, one word is absorbed and the last holds 10 in its top byte and s[4] at the bottom.
    std::uint64_t last = std::uint64_t(n * 2) << 56;
    const char16_t *tail = s + words * 4;
    switch (n & 3) {
    case 3:
        last |= std::uint64_t(tail[2]) << 32;
        [[fallthrough]];
    case 2:
        last |= std::uint64_t(tail[1]) << 16;
        [[fallthrough]];
    case 1:
        last |= std::uint64_t(tail[0]);
        break;
    default:
        break;
    }
    return st.finish(last);
}

} // namespace

std::size_t VelHashSeed::globalSeed() noexcept
{
    // Initialised once even with several threads calling, and constant afterwards, as hash tables
    // need.
    static const std::size_t seed = makeSeed();
    return seed;
}

std::size_t velHash(std::u16string_view s, std::size_t seed) noexcept
{
    return std::size_t(sipHash13(s.data(), s.size(), std::uint64_t(seed)));
}

std::size_t velHash(const VelString &s, std::size_t seed) noexcept
{
    return velHash(s.view(), seed);
}
