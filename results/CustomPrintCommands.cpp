#include "results/CustomPrintCommands.h"

#include "base/Dialogs.h"

#include <QDir>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QStandardPaths>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>

#include <algorithm>
#include <stdexcept>

namespace vemra {

void PrintChart(QChartView* view)
{
    if (!view || !view->chart()) {
        throw std::logic_error("no chart to print");
    }
    CustomPrintState& s = PrintState();
    auto* printer = dynamic_cast<QPrinter*>(s.printer);
    if (printer) {
        printer->setDocName(view->objectName());
    }
    StartPrintJob();
    QChart* chart = view->chart();
    const QSizeF shown = chart->size();
    try {
        QPainter& painter = *s.painter;
        const QRect target(QPoint(s.LeftMargin, s.TopMargin),
                           QPoint(s.PageWidth - s.RightMargin - 1, s.PageHeight - s.BottomMargin - 1));
        // The chart is laid out anew for the page's proportions at the
        // size it would have on a screen of 96 pixels per inch, and that
        // picture is stretched over the page, so fonts and lines keep
        // their screen proportions. On a page narrower than a chart's
        // layout needs (an axis from 0 to 100 in steps of 5 cuts its last
        // label short below about 700 pixels) it is laid out that wide
        // and drawn a little smaller.
        constexpr double narrowest_layout = 760.0;
        double scale = std::max(1.0, painter.device()->logicalDpiX() / 96.0);
        if (target.width() / scale < narrowest_layout) {
            scale = std::max(1.0, target.width() / narrowest_layout);
        }
        const QSizeF laid_out(target.width() / scale, target.height() / scale);
        chart->resize(laid_out);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        chart->scene()->render(&painter, QRectF(target), QRectF(chart->pos(), laid_out),
                               Qt::IgnoreAspectRatio);
        chart->resize(shown);
    } catch (...) {
        chart->resize(shown);
        if (printer) {
            printer->abort();
        }
        EndPrintJob();
        throw;
    }
    EndPrintJob();
    ProcessPendingRepaints();
}

void RunPrintCommand(QWidget* parent, QPrinter& printer, const QString& pdf_name,
                     const std::function<void()>& print)
{
    if (PrintJobRunning()) {
        return;
    }
    printer.setCopyCount(1);
    if (QPrinterInfo::availablePrinterNames().isEmpty()) {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty() || !QDir(folder).exists()) {
            folder = QDir::homePath();
        }
        printer.setOutputFileName(QDir(folder).filePath(pdf_name + QStringLiteral(".pdf")));
    }
    if (!Dialogs::print(parent, printer)) {
        return;
    }
    try {
        print();
    } catch (const PrintJobNotStarted& error) {
        const QString file = printer.outputFileName();
        Dialogs::message(parent, MessageIcon::Error, MessageButtons::Ok,
                         file.isEmpty() ? QString::fromUtf8(error.what())
                                        : QStringLiteral("The print job could not be written to %1.").arg(file));
    } catch (const std::exception& error) {
        Dialogs::message(parent, MessageIcon::Error, MessageButtons::Ok,
                         QString::fromUtf8(error.what()));
    }
}

} // namespace vemra
