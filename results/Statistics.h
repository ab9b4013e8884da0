// The numerical routines behind the "Descriptive statistics" and
// "Inferential statistics" tables: mean, sample variance and standard
// deviation, skewness, the paired t statistic and the tail probabilities of
// the t and F distributions. Free functions without any state; all sums,
// moments and results are in long double (80-bit extended on x86).
//
// Every routine returns a finite number for every finite input, so no result
// cell can show "nan" or "inf". Lists of errors are never empty in a scored
// research; the routines still answer for short lists (see each one).
#pragma once

#include <vector>

namespace vemra {

// M = sum / N. An empty list gives 0.
long double Mean(const std::vector<double>& values);

// Sample variance, N - 1 in the denominator, formed in two passes
// (deviations from the mean), so equal values give exactly 0 and the result
// is never negative. Fewer than two values give 0.
long double SampleVariance(const std::vector<double>& values);

// Square root of SampleVariance.
long double SampleStandardDeviation(const std::vector<double>& values);

// Population skewness, the moment coefficient m3 / m2^1.5 with divisor N.
// Values with zero spread (m2 = 0, and so m3 = 0) give 0.
long double Skewness(const std::vector<double>& values);

// t statistic of the paired differences first[i] - second[i] (each rounded
// to a double): mean * sqrt(N) / SD. Sets failed to true and returns 0 when
// the lists differ in length, hold fewer than two pairs, or the differences
// have zero standard deviation. failed is never set to false: the caller
// clears it before the call.
long double PairedTTest(const std::vector<double>& first,
                        const std::vector<double>& second, bool& failed);

// Two-tailed probability of a Student t at least as large as |t| with df
// degrees of freedom. Exactly 1 for t = 0; symmetric in t. df < 1 has no
// distribution and gives 1.
long double TTestProbability(int df, long double t);

// Probability that an F(df1, df2) value is greater than or equal to F.
// Exactly 1 for F <= 0. df1 < 1 or df2 < 1 has no distribution and gives 1.
long double FTestProbability(int df1, int df2, long double F);

// Gamma function for a positive integer or half-integer x: (k - 1)! for an
// integer k (1 for k <= 2), sqrt(pi) for 0.5, and the product
// sqrt(pi)/2 * 1.5 * 2.5 * ... for the other half-integers.
long double HalfGamma(double x);

} // namespace vemra
