#include "results/Statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include <boost/math/policies/policy.hpp>
#include <boost/math/special_functions/beta.hpp>

namespace vemra {

namespace {

// Boost.Math reports bad arguments by exceptions by default; the arguments
// below are checked before the call, and an unforeseen case must not throw
// out of the scoring, so errors come back as values instead.
using Policy = boost::math::policies::policy<
    boost::math::policies::domain_error<boost::math::policies::errno_on_error>,
    boost::math::policies::pole_error<boost::math::policies::errno_on_error>,
    boost::math::policies::overflow_error<boost::math::policies::errno_on_error>,
    boost::math::policies::evaluation_error<boost::math::policies::errno_on_error>>;

// I_x(a, b), the regularised incomplete beta function, given both x and
// y = 1 - x, each formed without subtracting from 1. While y lies below the
// mean b / (a + b) of its own distribution, I_x is at least about 0.3 and is
// taken as 1 - I_y(b, a), from the small side that holds all the digits: x
// rounded next to 1 would lose them (1e-12 of the t tail with 119 degrees of
// freedom at t = 1e-6). Otherwise I_x is computed directly, so a small tail
// is never the difference of two numbers close to 1.
long double RegularisedBeta(long double a, long double b, long double x, long double y)
{
    if (y < b / (a + b)) {
        return 1.0L - boost::math::ibeta(b, a, y, Policy());
    }
    return boost::math::ibeta(a, b, x, Policy());
}

} // namespace

long double Mean(const std::vector<double>& values)
{
    if (values.empty()) {
        return 0.0L;
    }
    const long double n = static_cast<long double>(values.size());
    long double sum = 0.0L;
    for (const double v : values) {
        sum += v;
    }
    const long double first = sum / n;
    // Second pass: the rounding error left in the first estimate.
    long double correction = 0.0L;
    for (const double v : values) {
        correction += static_cast<long double>(v) - first;
    }
    return first + correction / n;
}

long double SampleVariance(const std::vector<double>& values)
{
    if (values.size() < 2) {
        return 0.0L;
    }
    const long double n = static_cast<long double>(values.size());
    const long double mean = Mean(values);
    long double squares = 0.0L;
    long double deviations = 0.0L;
    for (const double v : values) {
        const long double d = static_cast<long double>(v) - mean;
        squares += d * d;
        deviations += d;
    }
    // The deviations sum to the rounding error of the mean; subtracting its
    // share keeps the result exact to the last digits.
    const long double variance = (squares - deviations * deviations / n) / (n - 1.0L);
    return std::max(variance, 0.0L);
}

long double SampleStandardDeviation(const std::vector<double>& values)
{
    return std::sqrt(SampleVariance(values));
}

long double Skewness(const std::vector<double>& values)
{
    if (values.empty()) {
        return 0.0L;
    }
    const long double n = static_cast<long double>(values.size());
    const long double mean = Mean(values);
    long double s1 = 0.0L;
    long double s2 = 0.0L;
    long double s3 = 0.0L;
    for (const double v : values) {
        const long double d = static_cast<long double>(v) - mean;
        s1 += d;
        s2 += d * d;
        s3 += d * d * d;
    }
    // Moments about the mean estimate, corrected by its last rounding error
    // (c, tiny): a small spread on large values keeps its third moment.
    const long double c = s1 / n;
    const long double a2 = s2 / n;
    const long double m2 = a2 - c * c;
    const long double m3 = s3 / n - 3.0L * c * a2 + 2.0L * c * c * c;
    // Equal values give deviations of exactly 0, so m2 = m3 = 0.
    if (m2 <= 0.0L) {
        return 0.0L;
    }
    return m3 / (m2 * std::sqrt(m2));
}

long double PairedTTest(const std::vector<double>& first,
                        const std::vector<double>& second, bool& failed)
{
    if (first.size() != second.size()) {
        failed = true;
        return 0.0L;
    }
    std::vector<double> differences(first.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        differences[i] = first[i] - second[i];
    }
    // Fewer than two pairs give a standard deviation of 0 as well.
    const long double sd = SampleStandardDeviation(differences);
    if (sd == 0.0L) {
        failed = true;
        return 0.0L;
    }
    const long double n = static_cast<long double>(differences.size());
    const long double t = Mean(differences) * std::sqrt(n) / sd;
    // Differences beyond the range of a double have no meaningful t.
    if (!std::isfinite(t)) {
        failed = true;
        return 0.0L;
    }
    return t;
}

long double TTestProbability(int df, long double t)
{
    if (df < 1 || t == 0.0L) {
        return 1.0L;
    }
    const long double nu = df;
    const long double t2 = t * t;
    if (std::isinf(t2)) {
        return 0.0L;
    }
    const long double sum = nu + t2;
    // P(|T| >= |t|) = I_x(df/2, 1/2) with x = df / (df + t^2).
    return RegularisedBeta(nu / 2.0L, 0.5L, nu / sum, t2 / sum);
}

long double FTestProbability(int df1, int df2, long double F)
{
    if (df1 < 1 || df2 < 1 || F <= 0.0L) {
        return 1.0L;
    }
    const long double n1 = df1;
    const long double n2 = df2;
    const long double scaled = n1 * F;
    if (std::isinf(scaled)) {
        return 0.0L;
    }
    const long double sum = n2 + scaled;
    // P(X >= F) = I_x(df2/2, df1/2) with x = df2 / (df2 + df1 F).
    return RegularisedBeta(n2 / 2.0L, n1 / 2.0L, n2 / sum, scaled / sum);
}

long double HalfGamma(double x)
{
    const long double pi = 3.14159265358979323846L;
    // Gamma overflows long double beyond 1755; the loops below would only
    // spin on towards infinity.
    if (x > 1755.0) {
        return std::numeric_limits<long double>::infinity();
    }
    if (x == std::floor(x)) {
        long double result = 1.0L;
        for (long double factor = 2.0L; factor < x; factor += 1.0L) {
            result *= factor;
        }
        return result;
    }
    if (x == 0.5) {
        return std::sqrt(pi);
    }
    long double result = std::sqrt(pi) * 0.5L;
    long double b = 1.5L;
    while (x - 1.0 >= b) {
        result *= b;
        b += 1.0L;
    }
    return result;
}

} // namespace vemra
