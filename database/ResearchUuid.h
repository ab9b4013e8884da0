// Every research gets a unique id (a UUID) when it starts. It is stored
// with the research's row, in the table `VemraUuid` beside `Vemra`: one row
// per stored research, its `uuid` (the key) and the `id` of its row as
// `research_id`. Storing a research whose id is there already stores
// nothing: the id says whether an insert whose reply was lost was
// committed, and two programs sending the same kept research cannot both
// store it.
#pragma once

#include "database/TableColumns.h"

#include <QString>

#include <optional>

class QSqlDatabase;
class QSqlError;

namespace vemra {

// A new research id: a random UUID, lower case, without braces.
QString NewResearchUuid();
// Whether `text` is a research id as NewResearchUuid writes it.
bool IsResearchUuid(const QString& text);

// Adds the table `VemraUuid` to a database that lacks it. Another program
// adding it at the same moment is no failure.
// `sql_error` receives the driver's error of a failure.
bool AddUuidTable(const QSqlDatabase& db, DatabaseEngine engine, QString* error, QSqlError* sql_error = nullptr);

// The research with this id, as far as the database answers.
struct StoredUuid {
    bool answered = false;        // the database could be asked
    std::optional<qint64> id;     // the research's row, when it is stored
    QString error;                // why it could not be asked
};
StoredUuid FindStoredResearch(const QSqlDatabase& db, const QString& uuid);

} // namespace vemra
