/*
 * Keeps one generator and an optional fixed seed as function-local statics, which the reseeding
 * and drawing functions share. Each reseed restarts the sequence for every later caller.
 */
#include "run/Random.h"

#include <QTime>

#include <algorithm>
#include <random>

namespace vemra {

namespace {

std::mt19937& Generator()
{
    static std::mt19937 generator(5489u);
    return generator;
}

std::optional<std::uint32_t>& FixedSeed()
{
    static std::optional<std::uint32_t> seed;
    return seed;
}

} // namespace

void ReseedRandomFromClock()
{
    if (FixedSeed()) {
        SeedRandom(*FixedSeed());
        return;
    }
    SeedRandom(static_cast<std::uint32_t>(QTime::currentTime().msecsSinceStartOfDay()));
}

void SeedRandom(std::uint32_t seed)
{
    Generator().seed(seed);
}

void FixRandomSeedForTesting(std::optional<std::uint32_t> seed)
{
    // Only stores the seed; the generator keeps its current sequence until the next
    // ReseedRandomFromClock.
    FixedSeed() = seed;
}

int RandomBetween(int a, int b)
{
    // 64-bit arithmetic keeps the span from overflowing for bounds far apart. For 3 and -2, low is
    // -2 and span 5, giving -2..3.
    const std::int64_t low = std::min(a, b);
    const std::int64_t span = static_cast<std::int64_t>(std::max(a, b)) - low;
    std::uniform_int_distribution<std::int64_t> draw(0, span);
    return static_cast<int>(low + draw(Generator()));
}

double RandomUnit()
{
    std::uniform_real_distribution<double> draw(0.0, 1.0);
    double r = draw(Generator());
    // The distribution may round up to 1.0 on some libraries.
    return r < 1.0 ? r : 0.0;
}

} // namespace vemra
