// The program's one uniform random generator. It is reseeded from the time
// of day (milliseconds) when the task window opens and before each
// pseudorandom layout and digit draw; a test fixes the seed instead.
#pragma once

#include <cstdint>
#include <optional>

namespace vemra {

// Reseeds the generator with the current time of day in milliseconds, or
// with the seed a test has fixed.
void ReseedRandomFromClock();
// Reseeds the generator with `seed` now.
void SeedRandom(std::uint32_t seed);
// While set, every reseed "from the clock" uses this seed instead, so a
// test gets the same draws every time. std::nullopt goes back to the clock.
void FixRandomSeedForTesting(std::optional<std::uint32_t> seed);

// An int drawn uniformly from the closed range between a and b, whichever
// of the two is smaller: min(a, b) + a uniform draw from 0 ... |a - b|.
int RandomBetween(int a, int b);
// A real drawn uniformly from [0, 1).
double RandomUnit();

} // namespace vemra
