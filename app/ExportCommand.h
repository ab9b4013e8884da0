// The command
//   vemra export OUT [--items | --display] [--database LOCATION] [--format FORMAT]
//                [--viewing-distance MM --screen-size WxH --screen-pixels WxH] [ARCHIVE ...]
// which writes one table without opening a window: from the database (the
// table Vemra, with --items VemraItems, with --display VemraDisplay) or,
// when archive files are named, from those archives, in degrees of visual
// angle when the three options give the display they were run on.
#pragma once

#include <QString>
#include <QStringList>

class QTextStream;

namespace vemra {

// The format code that a --format name (wk3, dbf, ...) or code (one that
// the command writes: 1, 4, 6, 8 to 19) or, without one, the extension of
// `file` chooses; -1 with `error`.
int ExportFormatFor(const QString& file, const QString& format, QString* error);

// Runs the command; `arguments` are those after "export". Returns the exit
// status: 0 done, 1 a failure or a damaged archive (the rest still
// written), 2 a usage error. The database location defaults to
// `default_location`.
int RunExportCommand(const QStringList& arguments, const QString& default_location, QTextStream& out,
                     QTextStream& err);

} // namespace vemra
