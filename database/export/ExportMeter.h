// The progress of an export as a program on the command line shows it on
// standard error: on a terminal one line redrawn in place (the rows
// written of the total, the percent, rows per second, the time left),
// elsewhere a plain line at most every 5 seconds, or nothing at all.
#pragma once

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <functional>

namespace vemra {

// The passes an export of the format `code` makes over the rows: 2 for the
// formats that survey the rows before they write them (the longest texts,
// the decimals, the code page), otherwise 1.
int ExportPasses(int code);

class ExportMeter {
public:
    enum class Mode { Terminal, Plain, Quiet };
    // Milliseconds since the export began; a test sets its own clock.
    using Clock = std::function<qint64()>;

    // `total` rows (0 when unknown) over `passes` passes, written as text to
    // `out` (standard error).
    ExportMeter(std::FILE* out, Mode mode, qint64 total, int passes, Clock clock = {});

    // The mode for standard error: a terminal or not, or quiet.
    static Mode ModeFor(std::FILE* out, bool quiet);

    // Told the rows read over all passes (an ExportProgress); shows the
    // line when it is due. Always true: the meter never cancels.
    bool report(qint64 rows_read);
    // At the end: on a terminal the line is shown complete (when the export
    // is) and ended, so that what follows begins on a line of its own.
    void finish(bool complete);

    // The line's text for `done` units of work of `total * passes`, after
    // `elapsed_ms`: "12,345 of 1,000,000 rows written, 1%, 80,321 rows/s,
    // 0:12 left". During a first pass that surveys the rows, no row is
    // written yet: "checking the rows, 12%, ...".
    static QString Text(qint64 done, qint64 total, int passes, qint64 elapsed_ms);

private:
    void show(qint64 rows_read, bool last);

    std::FILE* out_;
    Mode mode_;
    qint64 total_;
    int passes_;
    Clock clock_;
    QElapsedTimer timer_;
    qint64 last_shown_ms_ = -1;
    qint64 last_done_ = 0;
    int last_width_ = 0;
    bool shown_ = false;
};

} // namespace vemra
