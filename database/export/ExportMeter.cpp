#include "database/export/ExportMeter.h"

#include "database/export/ADOExport.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vemra {

namespace {

// A terminal's line is redrawn at most every 100 ms: the count moves
// smoothly without the terminal's output costing the export's time.
const qint64 terminal_interval_ms = 100;
const qint64 plain_interval_ms = 5000;

QString Count(qint64 n)
{
    return QLocale(QLocale::English).toString(n);
}

QString Duration(qint64 seconds)
{
    const qint64 h = seconds / 3600;
    const qint64 m = seconds / 60 % 60;
    const qint64 s = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
}

} // namespace

int ExportPasses(int code)
{
    switch (code) {
    case export_excel3:
    case export_excel4:
    case export_dbase3:
    case export_dbase4:
    case export_dbase5:
    case export_paradox3:
    case export_paradox4:
    case export_paradox5:
    case export_xml:
    case export_sav:
        return 2;
    default:
        return 1;
    }
}

ExportMeter::ExportMeter(std::FILE* out, Mode mode, qint64 total, int passes, Clock clock)
    : out_(out), mode_(mode), total_(std::max<qint64>(0, total)), passes_(std::max(1, passes)), clock_(std::move(clock))
{
    timer_.start();
}

ExportMeter::Mode ExportMeter::ModeFor(std::FILE* out, bool quiet)
{
    if (quiet) {
        return Mode::Quiet;
    }
#ifdef Q_OS_UNIX
    return ::isatty(::fileno(out)) ? Mode::Terminal : Mode::Plain;
#else
    Q_UNUSED(out);
    return Mode::Plain;
#endif
}

QString ExportMeter::Text(qint64 done, qint64 total, int passes, qint64 elapsed_ms)
{
    passes = std::max(1, passes);
    const qint64 work = total * passes;
    const double seconds = std::max<qint64>(1, elapsed_ms) / 1000.0;
    const double rate = done / seconds;
    // Rows per second of the pass that runs: work over all passes.
    QString text;
    const qint64 written = std::max<qint64>(0, done - total * (passes - 1));
    if (total > 0 && passes > 1 && done < total * (passes - 1)) {
        text = QStringLiteral("checking the rows");
    } else if (total > 0) {
        text = QStringLiteral("%1 of %2 rows written").arg(Count(std::min(written, total)), Count(total));
    } else {
        text = QStringLiteral("%1 rows written").arg(Count(written));
    }
    if (work > 0) {
        const int percent = int(std::min<qint64>(100, done * 100 / work));
        text += QStringLiteral(", %1%").arg(percent);
    }
    // The speed and the time left once there is enough to go by.
    if (elapsed_ms < 250 && (work == 0 || done < work)) {
        return text;
    }
    text += QStringLiteral(", %1 rows/s").arg(Count(qint64(std::llround(rate))));
    if (work > 0 && done > 0 && done < work) {
        text += QStringLiteral(", %1 left").arg(Duration(qint64(std::ceil((work - done) / rate))));
    }
    return text;
}

bool ExportMeter::report(qint64 rows_read)
{
    if (mode_ == Mode::Quiet) {
        return true;
    }
    const qint64 now = clock_ ? clock_() : timer_.elapsed();
    last_done_ = rows_read;
    const qint64 interval = mode_ == Mode::Terminal ? terminal_interval_ms : plain_interval_ms;
    // A plain line first after 5 seconds: a short export says nothing more.
    const qint64 since = last_shown_ms_ < 0 ? (mode_ == Mode::Terminal ? interval : now) : now - last_shown_ms_;
    if (since >= interval) {
        show(rows_read, false);
        last_shown_ms_ = now;
    }
    return true;
}

void ExportMeter::finish(bool complete)
{
    if (mode_ != Mode::Terminal || !shown_) {
        return;
    }
    if (complete) {
        show(total_ > 0 ? total_ * passes_ : last_done_, true);
    } else {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    // Ended once: nothing more to end.
    shown_ = false;
    mode_ = Mode::Quiet;
}

void ExportMeter::show(qint64 rows_read, bool last)
{
    const qint64 now = clock_ ? clock_() : timer_.elapsed();
    const QByteArray text = (QStringLiteral("vemra: ") + Text(rows_read, total_, passes_, now)).toLocal8Bit();
    if (mode_ == Mode::Terminal) {
        // Redrawn in place: back to the line's start, the text, blanks over
        // what a longer line before left.
        const int width = int(text.size());
        std::fprintf(out_, "\r%s%*s", text.constData(), std::max(0, last_width_ - width), "");
        if (last) {
            std::fputc('\n', out_);
        }
        last_width_ = width;
    } else {
        std::fprintf(out_, "%s\n", text.constData());
    }
    std::fflush(out_);
    shown_ = true;
}

} // namespace vemra
