#!/usr/bin/python3
"""Writes the reference tables that tst_statistics checks the statistics
routines against. Not run by the build: the tables are committed.

  statistics_reference.csv  kind,df1,df2,x,p
      kind t: p = P(|T| >= x) for Student's t with df1 degrees of freedom
      kind F: p = P(X >= x) for F(df1, df2)
  statistics_lists.csv      kind,expected,first,second
      kind mean, variance (N - 1), sd, skewness (population, divisor N),
      paired_t (first - second); the lists are blank-separated values.

Needs Debian's python3-scipy and python3-mpmath (run with /usr/bin/python3).
The values written are computed with mpmath in 50-digit arithmetic from the
same double inputs the test passes; every one is also computed with SciPy
and the script stops unless both agree to 1e-11 relative. SciPy alone is not
good enough for a 1e-12 test: its t and F tails (Cephes' incomplete beta
function) are off by up to about 1.2e-12 in places, for example
P(|T| >= 5) with 26 degrees of freedom. Rows whose probability is below the
normal double range are left out.
"""

import os
import sys

import mpmath
import numpy as np
from scipy import stats

mpmath.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
TOLERANCE = 1e-11
worst = 0.0


def agreed(kind, exact, scipy_value):
    """The 50-digit value, once SciPy has confirmed it."""
    global worst
    exact = mpmath.mpf(exact)
    error = abs(mpmath.mpf(scipy_value) - exact) / abs(exact)
    worst = max(worst, float(error))
    if error > TOLERANCE:
        sys.exit(f"SciPy and mpmath disagree on {kind}: {scipy_value!r} against {exact}")
    return float(exact)


def decades(multipliers):
    """1e-6 ... 1e6 with the given multipliers in every decade."""
    values = []
    for exponent in range(-6, 7):
        for m in multipliers:
            v = float(f"{m}e{exponent}")
            if 1e-6 <= v <= 1e6:
                values.append(v)
    return values


def regularised_beta_tail(a, b, x, y):
    """I_x(a, b) with y = 1 - x; near x = 1 from the complement, which keeps
    all digits of a probability close to 1."""
    if x <= 0.5:
        return mpmath.betainc(a, b, 0, x, regularized=True)
    return 1 - mpmath.betainc(b, a, 0, y, regularized=True)


def t_tail(df, t):
    t2 = mpmath.mpf(t) ** 2
    exact = regularised_beta_tail(mpmath.mpf(df) / 2, mpmath.mpf(1) / 2,
                                  df / (df + t2), t2 / (df + t2))
    if exact < 1e-300:
        return 0.0
    return agreed(f"t df={df} t={t!r}", exact, 2.0 * stats.t.sf(t, df))


def f_tail(df1, df2, f):
    scaled = df1 * mpmath.mpf(f)
    exact = regularised_beta_tail(mpmath.mpf(df2) / 2, mpmath.mpf(df1) / 2,
                                  df2 / (df2 + scaled), scaled / (df2 + scaled))
    if exact < 1e-300:
        return 0.0
    return agreed(f"F df={df1},{df2} F={f!r}", exact, stats.f.sf(f, df1, df2))


def tails():
    rows = []
    t_values = sorted(set(decades([1, 3]) + [1.5, 2.0, 2.5, 4.0, 5.0, 7.0]))
    for df in range(1, 128):
        for t in t_values:
            p = t_tail(df, t)
            if p >= 1e-300:
                rows.append(("t", df, 0, t, p))
    f_values = sorted(set(decades([1, 3]) + [1.5, 2.0, 5.0]))
    # Equal degrees of freedom, as the variance ratio of two halves has.
    pairs = [(df, df) for df in range(1, 128)]
    mixed = [1, 2, 3, 4, 7, 11, 31, 64, 127]
    pairs += [(a, b) for a in mixed for b in mixed if a != b]
    for df1, df2 in pairs:
        for f in f_values:
            p = f_tail(df1, df2, f)
            if p >= 1e-300:
                rows.append(("F", df1, df2, f, p))
    with open(os.path.join(HERE, "statistics_reference.csv"), "w") as out:
        out.write("kind,df1,df2,x,p\n")
        for kind, df1, df2, x, p in rows:
            out.write(f"{kind},{df1},{df2},{x!r},{p!r}\n")
    return len(rows)


def exact_moments(values):
    xs = [mpmath.mpf(v) for v in values]
    n = len(xs)
    mean = mpmath.fsum(xs) / n
    m2 = mpmath.fsum((x - mean) ** 2 for x in xs)
    m3 = mpmath.fsum((x - mean) ** 3 for x in xs)
    variance = m2 / (n - 1)
    skewness = (m3 / n) / (m2 / n) ** mpmath.mpf(1.5)
    return mean, variance, mpmath.sqrt(variance), skewness


def scipy_moments(values, offset=0.0):
    # Spread and skewness do not change under a shift; SciPy gets the values
    # less an offset that leaves them exact, so that its double mean does not
    # blur a small spread on large values.
    a = np.array(values)
    shifted = a - offset
    return (float(np.mean(a)), float(np.var(shifted, ddof=1)), float(np.std(shifted, ddof=1)),
            float(stats.skew(shifted, bias=True)))


def lists():
    rng = np.random.default_rng(20240611)
    rows = []
    kinds = ("mean", "variance", "sd", "skewness")

    samples = []
    for n in (3, 12, 24, 128, 256):
        # Errors in pixels as a research gives them: many small, a few large.
        samples.append(([float(v) for v in np.round(rng.exponential(40.0, n), 6)], 0.0))
    # Large values with a small spread, where raw sums lose every digit.
    samples.append(([float(v) for v in 1e8 + rng.uniform(0.0, 0.01, 27)], 1e8))
    samples.append(([0.0, 0.0, 0.0, 3.0, 0.0, 1.25, 0.0, 0.0], 0.0))
    for values, offset in samples:
        for kind, exact, got in zip(kinds, exact_moments(values), scipy_moments(values, offset)):
            rows.append((kind, agreed(f"{kind} of {len(values)} values", exact, got), values, []))

    for n in (2, 12, 24, 64, 128):
        first = [float(v) for v in np.round(rng.exponential(40.0, n), 6)]
        second = [float(v) for v in np.round(rng.exponential(45.0, n), 6)]
        d = [a - b for a, b in zip(first, second)]  # rounded to doubles
        mean, _, sd, _ = exact_moments(d)
        t = agreed(f"paired t of {n} pairs", mean * mpmath.sqrt(n) / sd,
                   stats.ttest_rel(first, second).statistic)
        rows.append(("paired_t", t, first, second))

    with open(os.path.join(HERE, "statistics_lists.csv"), "w") as out:
        out.write("kind,expected,first,second\n")
        for kind, expected, first, second in rows:
            out.write(f"{kind},{expected!r},{' '.join(f'{v!r}' for v in first)},"
                      f"{' '.join(f'{v!r}' for v in second)}\n")
    return len(rows)


if __name__ == "__main__":
    n_tails = tails()
    n_lists = lists()
    print(f"{n_tails} tail rows, {n_lists} list rows; "
          f"largest relative difference between SciPy and mpmath {worst:.2e}")
