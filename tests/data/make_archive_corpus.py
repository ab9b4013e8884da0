#!/usr/bin/env python3
"""Writes the regression corpus of archive files into archive-corpus/.

Each file's name starts with the outcome the loader must reach:
loaded-, unsupported-, numeric-, coordinates-, quadrants-; files named
any-... (inputs found by the fuzzer) must only load or fail cleanly. A
file damaged after the head has replaced the research in memory by the
time the loader stops: every coordinates- and quadrants- file, and the
unsupported- files that tst_archive_corpus.cpp lists as such.
Run by hand when the corpus changes; the files are committed.
"""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "archive-corpus")


def fmt(value, sep):
    return ("%.5f" % value).replace(".", sep)


def archive(n=24, second=0, sep=".", name="ANA PERIC"):
    f = ["_Vemra_3", name, "30", "Female", "G1", "", "X", "2", str(n), "26", str(second),
         "3", "3000", "100", "2000", "1024", "768", "22.12.2026", "00:05:01"]
    cols = 2 if second == 0 else 5
    heads = ["Item", "Error", "Second task-Stimulus", "Second task-Answer", "Second task-Result"]
    f += heads[:cols]
    errors = [0.0 if i % 3 == 0 else 1.25 * i for i in range(n)]
    for i in range(n):
        row = [str(i + 1), fmt(errors[i], sep)]
        if cols == 5:
            row += ["123", "123" if i % 2 else "12", "OK" if i % 2 else "Error"]
        f += row
    f += ["Total error:", fmt(sum(errors), sep)] + ([""] * (cols - 2) if cols == 2 else ["", "", str(n // 2)])
    f += ["No error (hit)", "Error >0%-10%", "Error >10%-20%", "Error >20%-30%", "Error >30%-50%",
          "Error >50%-100%", str(n // 3 + 1), str(n - n // 3 - 1), "0", "0", "0", "0"]
    f += ["", "  M", "  SD", "Skewness", "Error"]
    for label in ["LEFT", "RIGHT", "UP", "DOWN", "TOTAL"]:
        f += [label, fmt(3.5, sep), fmt(2.25, sep), "*", fmt(0.5, sep)]
    f += ["", "  t", "  df", "P (t-test)", "  F", "df1/df2", "P (ANOVA)"]
    df = n // 2 - 1
    for label in ["LEFT-RIGHT", "UP-DOWN"]:
        f += [label, fmt(1.5, sep), str(df), fmt(0.15, sep), fmt(1.2, sep), "%d/%d" % (df, df), fmt(0.4, sep)]
    for i in range(n):
        f += [str(100 + 7 * i), str(50 + 3 * i), str(110 + 7 * i), str(40 + 3 * i), fmt(errors[i], sep)]
    f += [fmt(1.5, sep), fmt(2.25, sep), fmt(4.0625, sep), fmt(3.125, sep)]
    return f


def text(fields):
    return "".join(x + ";" for x in fields)


def write(name, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(OUT, name), "wb") as fh:
        fh.write(data)


def main():
    os.makedirs(OUT, exist_ok=True)
    base = archive()
    items_at = 19 + 26 * 2 + 12 + 30 + 21
    sums_at = items_at + 5 * 24
    write("loaded-24-point.txt", text(base))
    write("loaded-24-comma.txt", text(archive(sep=",")))
    write("loaded-8-digits.txt", text(archive(n=8, second=1)))
    write("loaded-4-shapes-comma.txt", text(archive(n=4, second=2, sep=",")))
    t = text(base)
    write("loaded-broken-lines.txt", t[:7] + "\r\n" + t[7:300] + "\n" + t[300:])
    write("loaded-windows-1252.txt", text(archive(name="REN\u00c9 M\u00dcLLER")).encode("cp1252"))
    write("unsupported-empty.txt", b"")
    write("unsupported-other-file.txt", "Dear diary; today was fine;")
    write("unsupported-other-file-no-separator.txt", "hello world")
    write("unsupported-version-4.txt", t.replace("_Vemra_3", "_Vemra_4", 1))
    write("unsupported-binary-noise.txt", bytes(range(256)) * 4)
    write("unsupported-binary-noise-short.txt", b"\x00\x01\xff;\x80\x7f;;;\x1b[0m;")
    for label, count, cut in [("zero", "0", None), ("above-256", "260", None),
                              ("huge", "2147483647", None), ("two-billion", "2000000000", None),
                              ("beyond-file", "200", 40), ("beyond-file-56", "56", 60)]:
        f = list(base)
        f[8] = count
        write("unsupported-item-count-%s.txt" % label, text(f[:cut]))
    f = list(base)
    f[19 + 26 * 2 + 6] = "x"
    write("unsupported-bin-count.txt", text(f))
    write("unsupported-cut-in-item-table.txt", text(base[: 19 + 30]))
    f = list(base)
    f[8] = "24.0"
    write("numeric-item-count.txt", text(f))
    f[8] = "24x"
    write("numeric-item-count-letter.txt", text(f))
    f = list(base)
    f[9] = "-26"
    write("numeric-diameter-negative.txt", text(f))
    write("numeric-magic-only.txt", "_Vemra_3;")
    write("coordinates-cut-in-statistics.txt", text(base[: 19 + 26 * 2 + 12 + 10]))
    write("coordinates-cut-in-statistics-early.txt", text(base[: 19 + 26 * 2 + 12 + 8]))
    write("coordinates-cut-in-items.txt", text(base[: items_at + 7]))
    f = list(base)
    f[items_at + 5] = "1o2"
    write("coordinates-bad-position.txt", text(f))
    write("quadrants-missing.txt", text(base[:sums_at]))
    write("quadrants-last-missing.txt", text(base[: sums_at + 3]))
    write("quadrants-no-final-separator.txt", t[:-1])
    bins_at = 19 + 26 * 2
    for name, index, value in [
            ("numeric-item-count-nul.txt", 8, "2\x004"),
            ("numeric-diameter-nul.txt", 9, "2\x006"),
            ("numeric-diameter-sign-only.txt", 9, "+"),
            ("numeric-diameter-empty.txt", 9, ""),
            ("numeric-diameter-zero.txt", 9, "0"),
            ("unsupported-bin-count-nul.txt", bins_at + 6, "9\x001"),
            ("coordinates-position-nul.txt", items_at, "6\x000"),
            ("coordinates-item-error-empty.txt", items_at + 4, ""),
            ("quadrants-sum-two-separators.txt", sums_at + 1, "1.5.0")]:
        f = list(base)
        f[index] = value
        write(name, text(f))
    write("unsupported-cut-early.txt", text(base[: 19 + 10]))


if __name__ == "__main__":
    main()
