// Spreadsheet formats of the export (written in the next step).
#include "database/ExportWriters.h"

namespace vemra {

void WriteLotusWk3(const QString&, const QString&, const ExportData&)
{
    throw ExportError(QStringLiteral("No installable driver for this format."));
}

void WriteExcel3(const QString&, const ExportData&)
{
    throw ExportError(QStringLiteral("No installable driver for this format."));
}

void WriteExcel8(const QString&, const QString&, const ExportData&)
{
    throw ExportError(QStringLiteral("No installable driver for this format."));
}

} // namespace vemra
