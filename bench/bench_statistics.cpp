// Cost of the statistics routines: the t and F tail probabilities against a
// Simpson integration of the densities at a fixed step (10^-6 for t, 10^-5
// for F, the method the probabilities used to be computed with, kept here as
// the reference), and all statistics of one research of 256 items.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "results/Statistics.h"

namespace {

using Clock = std::chrono::steady_clock;
// The L suffix keeps the digits a double would round away; SimpsonT needs them for its long double
// constant.
constexpr long double kPi = 3.14159265358979323846L;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Two-tailed t probability, 1 - 2 * integral of the density from 0 to |t|.
long double SimpsonT(int df, long double t)
{
    // Without this return the end terms f(0) + f(0) would still add a sliver of area, and the
    // result would fall just below 1.
    if (t == 0.0L) {
        return 1.0L;
    }
    const long double nu = df;
    // Dividing by 2.0 keeps the halves: df 11 gives the arguments 6.0 and 5.5, where integer
    // division would lose the .5.
    const long double k = vemra::HalfGamma((df + 1) / 2.0)
                          / (std::sqrt(nu * kPi) * vemra::HalfGamma(df / 2.0));
    const long double power = -(nu + 1.0L) / 2.0L;
    const auto f = [&](long double x) { return std::pow(1.0L + x * x / nu, power); };
    const long double end = std::fabs(t);
    // The step is fixed, so the cost grows in proportion to |t|: t = 5 takes about five million
    // evaluations of f.
    const long double h = 1e-6L;
    long double odd = 0.0L;
    long double even = 0.0L;
    // The node at h is number one, so the first value goes to the odd sum, which has weight 4; the
    // even sum has weight 2.
    bool isOdd = true;
    for (long double x = h; x < end - h; x += h) {
        (isOdd ? odd : even) += f(x);
        isOdd = !isOdd;
    }
    // The leading 1.0 is f(0). The factor k is left out of f and applied once here.
    const long double integral = h / 3.0L * k * (1.0L + 4.0L * odd + 2.0L * even + f(end));
    return 1.0L - 2.0L * integral;
}

// Upper F tail, 1 - integral of the density from 0 to F (the density at 0
// taken as 0).
long double SimpsonF(int df1, int df2, long double F)
{
    // Returning here also avoids g(0), which is infinite for df1 = 1, where x is raised to the
    // power -0.5.
    if (F == 0.0L) {
        return 1.0L;
    }
    const long double n1 = df1;
    const long double n2 = df2;
    const long double k = vemra::HalfGamma((df1 + df2) / 2.0)
                          / (vemra::HalfGamma(df1 / 2.0) * vemra::HalfGamma(df2 / 2.0))
                          * std::pow(n1 / n2, n1 / 2.0L);
    const auto g = [&](long double x) {
        return std::pow(x, n1 / 2.0L - 1.0L) * std::pow(1.0L + n1 / n2 * x, -(n1 + n2) / 2.0L);
    };
    // At this step F = 10 takes about one million evaluations. Both h and x are double here,
    // unlike in SimpsonT.
    const double h = 1e-5;
    long double odd = 0.0L;
    long double even = 0.0L;
    bool isOdd = true;
    for (double x = h; x <= static_cast<double>(F) - h; x += h) {
        (isOdd ? odd : even) += g(x);
        isOdd = !isOdd;
    }
    // Leaving out the term at 0 is exact for df1 above 2: the exponents for 11 and 127 are 4.5 and
    // 62.5, so g(0) is 0.
    const long double integral = h / 3.0L * k * (4.0L * odd + 2.0L * even + g(F));
    return 1.0L - integral;
}

// Writes to a volatile must be carried out, so the compiler cannot drop the timed calls as unused
// work.
volatile long double sink = 0.0L;

// Mean time of one call, in seconds, over enough calls to last about 0.2 s.
template <typename Call>
double PerCall(Call call)
{
    // Batches grow 1, 4, 16 and so on, and only the last one counts. A call of 1 us ends at
    // 262,144 calls (0.26 s), since 65,536 take only 0.07 s.
    long calls = 1;
    for (;;) {
        const Clock::time_point start = Clock::now();
        for (long i = 0; i < calls; ++i) {
            sink = sink + call();
        }
        const double seconds = SecondsSince(start);
        if (seconds > 0.2) {
            return seconds / static_cast<double>(calls);
        }
        calls *= 4;
    }
}

// A single run is enough for calls that last many milliseconds; the result comes back through
// value, so that it need not be computed again.
template <typename Call>
double Once(Call call, long double& value)
{
    const Clock::time_point start = Clock::now();
    value = call();
    return SecondsSince(start);
}

// Both times arrive in seconds and are scaled only for printing. A ratio above 1 means the exact
// routine is faster, and a positive "off by" means Simpson gave the larger probability.
void Compare(const char* name, int df, long double x, double exactSeconds, long double exact,
             double simpsonSeconds, long double simpson)
{
    std::printf("%-16s df %3d at %4.1Lf: exact %7.3f us/call, Simpson %9.1f ms, ratio %9.0f;"
                " P exact %.12Le, Simpson %.12Le (off by %.2Le)\n",
                name, df, x, exactSeconds * 1e6, simpsonSeconds * 1e3,
                simpsonSeconds / exactSeconds, exact, simpson, simpson - exact);
}

// Each error is in all, in one of left and right, and in one of up and down, so the four halves
// hold 128 values each.
struct Research {
    std::vector<double> all, left, right, up, down;
};

// 256 errors in pixels, many small and a few large, a quarter in each
// quadrant.
Research RandomResearch()
{
    // The fixed seed repeats the same data on every run with the same standard library; the
    // distribution's algorithm may differ between libraries.
    std::mt19937_64 random(20240611);
    std::exponential_distribution<double> error(1.0 / 40.0);
    Research r;
    for (int i = 0; i < 256; ++i) {
        const double e = std::round(error(random) * 1e6) / 1e6;
        // Taking quadrants in turn keeps the halves equally long, as the paired test needs:
        // left[0] and right[0] are items 0 and 1, up[0] and down[0] are items 0 and 2.
        const int quadrant = i % 4; // up left, up right, down left, down right
        r.all.push_back(e);
        (quadrant % 2 == 0 ? r.left : r.right).push_back(e);
        (quadrant < 2 ? r.up : r.down).push_back(e);
    }
    return r;
}

// Everything the descriptive and inferential tables hold, with the given
// probability routines.
template <typename TProbability, typename FProbability>
long double AllStatistics(const Research& r, TProbability tProbability, FProbability fProbability)
{
    // Every figure goes into one sum, which has no meaning of its own but makes the returned value
    // depend on all of them.
    long double total = 0.0L;
    const long double root = std::sqrt(static_cast<long double>(r.all.size()));
    for (const std::vector<double>* list : {&r.left, &r.right, &r.up, &r.down, &r.all}) {
        const long double sd = vemra::SampleStandardDeviation(*list);
        total += vemra::Mean(*list) + sd + vemra::Skewness(*list) + sd / root;
    }
    // Pairs less one: 256 items make 128 pairs, so df is 127.
    const int df = static_cast<int>(r.all.size()) / 2 - 1;
    const std::pair<const std::vector<double>*, const std::vector<double>*> pairs[] = {
        {&r.left, &r.right}, {&r.up, &r.down}};
    for (const auto& [first, second] : pairs) {
        bool failed = false;
        const long double t = vemra::PairedTTest(*first, *second, failed);
        // When the test reports failure, t and its probability are left out of the sum.
        if (!failed) {
            total += t + tProbability(df, t);
        }
        const long double v2 = vemra::SampleVariance(*second);
        // A second list without spread would make the F ratio divide by zero.
        if (v2 > 0.0L) {
            const long double F = vemra::SampleVariance(*first) / v2;
            total += F + fProbability(df, df, F);
        }
    }
    return total;
}

} // namespace

int main()
{
    std::printf("One probability, exact (incomplete beta function) against Simpson integration\n");
    // 127 is the df of the 256-item research below; 11 is what 24 items would give.
    for (const int df : {11, 127}) {
        const long double t = 5.0L;
        long double simpson = 0.0L;
        const double simpsonSeconds = Once([&] { return SimpsonT(df, t); }, simpson);
        const double exactSeconds = PerCall([&] { return vemra::TTestProbability(df, t); });
        Compare("TTestProbability", df, t, exactSeconds, vemra::TTestProbability(df, t),
                simpsonSeconds, simpson);
    }
    for (const int df : {11, 127}) {
        const long double F = 10.0L;
        long double simpson = 0.0L;
        const double simpsonSeconds = Once([&] { return SimpsonF(df, df, F); }, simpson);
        const double exactSeconds = PerCall([&] { return vemra::FTestProbability(df, df, F); });
        Compare("FTestProbability", df, F, exactSeconds, vemra::FTestProbability(df, df, F),
                simpsonSeconds, simpson);
    }

    // Built once, outside the timed calls, so that generating the data does not count and both
    // methods work on the same errors.
    const Research research = RandomResearch();
    const auto exactT = [](int df, long double t) { return vemra::TTestProbability(df, t); };
    const auto exactF = [](int df1, int df2, long double F) {
        return vemra::FTestProbability(df1, df2, F);
    };
    const double exactSeconds = PerCall([&] { return AllStatistics(research, exactT, exactF); });
    long double value = 0.0L;
    // The integration runs up to each t and F, so this time depends on the random data as well as
    // on the number of items.
    const double simpsonSeconds = Once(
        [&] { return AllStatistics(research, SimpsonT, SimpsonF); }, value);
    bool failed = false;
    // Computed again for the printed line, because AllStatistics returns only its sum.
    const long double tLeftRight = vemra::PairedTTest(research.left, research.right, failed);
    const long double fLeftRight =
        vemra::SampleVariance(research.left) / vemra::SampleVariance(research.right);
    std::printf("\nAll statistics of a 256-item research (random errors; LEFT-RIGHT t %.3Lf,"
                " F %.3Lf):\n  exact %.2f us, with Simpson integration %.1f ms, ratio %.0f\n",
                tLeftRight, fLeftRight, exactSeconds * 1e6, simpsonSeconds * 1e3,
                simpsonSeconds / exactSeconds);
    return 0;
}
