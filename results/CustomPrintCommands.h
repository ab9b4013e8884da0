// The part of the page layout that needs a printer: the printout of a
// chart, and the steps every print command of the results window takes.
#pragma once

#include "results/CustomPrint.h"

#include <QString>

#include <functional>

class QChartView;
class QPrinter;
class QWidget;

namespace vemra {

// Prints the chart as a print job of its own on the printer SetPrinterFont
// took, titled with the chart's name and stretched between the margins,
// without a page number. Throws PrintJobNotStarted when the job cannot
// start; a failed drawing aborts the job and goes on.
void PrintChart(QChartView* chart);

// The steps of every print command: the print dialog on `printer` with one
// copy (where no printer is installed it offers a PDF file named after
// `pdf_name` in the documents folder), then, if confirmed, `print`. An error
// ends the command and is shown in an error box with its message; a job
// that a PDF file could not take names the file. Nothing happens while
// another print job runs.
void RunPrintCommand(QWidget* parent, QPrinter& printer, const QString& pdf_name,
                     const std::function<void()>& print);

} // namespace vemra
