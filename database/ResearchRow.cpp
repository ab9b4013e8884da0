/*
 * Stores a finished research as one transaction: the row of Vemra, its items, markers, display
 * data and uuid are committed together or not at all. StoreResearch collects the columns that have
 * a value, makes sure a server still answers, looks the uuid up and then inserts table by table
 * under the id of the new row. Each failure is sorted into one of two kinds, a database out of
 * reach, where the same research may be stored later, or a refusal of the row itself. The value
 * helpers turn missing, infinite or undefined numbers into NULL, and InsertResearch reduces the
 * outcome to an id or an error text.
 */
#include "database/ResearchRow.h"

#include "base/Locale.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchUuid.h"
#include "database/ServerWait.h"
#include "database/TableColumns.h"
#include "run/ResearchState.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace vemra {

namespace {

QString DriverError(const QSqlError& e)
{
    return DatabaseReason(e);
}

// SQLite's primary result code, or -1.
int SqliteCode(const QSqlError& e)
{
    bool ok = false;
    const int code = e.nativeErrorCode().toInt(&ok);
    // The low byte of an extended code is its primary code: 2067 (a unique constraint) gives 19,
    // 261 (busy during recovery) gives 5. Text that is not a number gives -1, which matches no
    // case of the callers.
    return ok ? code & 0xff : -1;
}

// A failure that says nothing against the row: a database that cannot be
// reached now (a server away or refusing connections, a time-out, a
// rejected login; an SQLite file locked by another program, unreadable or
// unwritable). Constraint and schema errors are the row's.
bool OutOfReach(const QSqlError& e, DatabaseEngine engine)
{
    if (engine == DatabaseEngine::Sqlite) {
        switch (SqliteCode(e)) {
        case 3:   // SQLITE_PERM
        case 5:   // SQLITE_BUSY
        case 6:   // SQLITE_LOCKED
        case 8:   // SQLITE_READONLY
        case 10:  // SQLITE_IOERR
        case 11:  // SQLITE_CORRUPT
        case 13:  // SQLITE_FULL
        case 14:  // SQLITE_CANTOPEN
        case 23:  // SQLITE_AUTH
        case 26:  // SQLITE_NOTADB
            return true;
        default:
            return false;
        }
    }
    if (e.type() == QSqlError::ConnectionError) {
        return true;
    }
    // From here on the code is PostgreSQL's five-character SQLSTATE. An error without one matches
    // nothing below and counts against the row, unless the caller finds the connection lost or the
    // wait expired.
    const QString state = e.nativeErrorCode();
    // Connection exceptions, a rejected login, a server shutting down or
    // starting, a cancelled statement (the statement time-out), too many
    // connections.
    return state.startsWith(QLatin1String("08")) || state.startsWith(QLatin1String("28")) ||
           state.startsWith(QLatin1String("57P")) || state == QLatin1String("57014") ||
           state == QLatin1String("53300");
}

// Tells a research that is stored already from other broken constraints. SQLite's code 19 covers
// every kind of constraint, so its message must also name VemraUuid. PostgreSQL's 23505 means a
// unique violation on whatever table, so the answer is only meaningful for the insert into
// VemraUuid, where StoreResearch asks.
bool UniqueViolation(const QSqlError& e, DatabaseEngine engine)
{
    if (engine == DatabaseEngine::Sqlite) {
        return SqliteCode(e) == 19 && e.databaseText().contains(QLatin1String("VemraUuid"), Qt::CaseInsensitive);
    }
    return e.nativeErrorCode() == QLatin1String("23505");
}

} // namespace

// Changes the row in place; StoreResearch calls it on its own copy. The gender is not among the
// trimmed texts and is stored as it comes.
void TrimSubjectTexts(ResearchRow& row)
{
    for (QString* text : {&row.name_, &row.surname, &row.field1, &row.field2, &row.field3}) {
        *text = TrimBlanksAndControls(*text, TrimmedCharacters::unicode_blanks_and_controls);
    }
}

// StoreResearch applies this after trimming, so blanks at the start of a subject text do not use
// up the length of the column.
QString CutToColumn(const QString& text)
{
    return CutToCharacters(text, research_text_length);
}

// Reads a cell of the results, where "*" stands for no value. Both "*" and unreadable text return
// nullopt; only `ok` tells them apart, true for "*" and false for the other. An empty cell is
// unreadable. With a decimal comma "12,5" gives 12.5, while "12.5" is refused.
std::optional<double> ResultCellValue(const QString& text, bool* ok)
{
    if (ok) {
        *ok = true;
    }
    const QString cell = text.trimmed();
    if (cell == QLatin1String("*")) {
        return std::nullopt;
    }
    // The cells are written without digit grouping: the only separator a
    // number may hold is the system's decimal separator.
    const QString separator = DecimalSeparator();
    QString plain = cell;
    // Where the separator is not a dot, a dot in the cell must be refused before the replacement
    // below; afterwards it would look like a decimal separator, and "1.234" would pass as a number
    // just above one.
    bool valid = separator == QLatin1String(".") || !plain.contains(QLatin1Char('.'));
    if (valid && separator != QLatin1String(".")) {
        plain.replace(separator, QStringLiteral("."));
    }
    double value = 0.0;
    if (valid) {
        value = QLocale::c().toDouble(plain, &valid);
        valid = valid && std::isfinite(value);
    }
    if (!valid) {
        if (ok) {
            *ok = false;
        }
        return std::nullopt;
    }
    return value;
}

// Takes the time of day from a duration in days and drops whole days: 1.25 gives 06:00:00. A
// negative value wraps into the day before, so -0.25 becomes -21600000 ms, then 64800000 ms, which
// is 18:00:00.
QTime DurationTimeOfDay(double days)
{
    constexpr qint64 day_ms = 24LL * 60 * 60 * 1000;
    if (!std::isfinite(days)) {
        return QTime(0, 0, 0);
    }
    // fmod comes first and keeps the product within one day, so llround cannot overflow. Rounding
    // to milliseconds before the cut to seconds keeps a product such as 999.9999 ms a full second.
    // The remainder turns a fraction that rounds up to 86400000 ms into midnight instead of an
    // invalid hour 24.
    qint64 ms = std::llround(std::fmod(days, 1.0) * double(day_ms)) % day_ms;
    if (ms < 0) {
        ms += day_ms;
    }
    const qint64 seconds = ms / 1000;
    return QTime(int(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

// Returns the id of the row, or -1 with an error text. `unreachable` tells the caller that the
// same research may be tried again later; without it the database refused the row. `was_stored`
// marks a uuid that was found already stored, and the id is then that of the earlier row.
InsertResult StoreResearch(ResearchDatabase& database, const ResearchRow& input)
{
    InsertResult result;
    auto fail_as = [&result](bool unreachable, const QString& text) {
        result.id = -1;
        result.unreachable = unreachable;
        result.error = text;
        return result;
    };
    auto unreachable = [&fail_as](const QString& text) { return fail_as(true, text); };
    // A server connection that could not be made again at the last insert
    // is tried once more.
    if (!database.isOpen() && !database.reconnect()) {
        return unreachable(database.lastError());
    }
    // The uuid is what recognises a research that is sent twice. An input without one gets a fresh
    // uuid in this copy at every call, so only a caller that keeps a uuid in its row can repeat a
    // call without storing a second row.
    ResearchRow row = input;
    TrimSubjectTexts(row);
    if (row.uuid.isEmpty()) {
        row.uuid = NewResearchUuid();
    }

    // The columns in the order the row assigns them; a column left out
    // keeps the table's default.
    std::vector<std::pair<const char*, QVariant>> values;
    // A text that is empty after the cut is left out of the INSERT altogether, so the column takes
    // its default and not an empty string.
    auto text = [&values](const char* column, const QString& value) {
        const QString cut = CutToColumn(value);
        if (!cut.isEmpty()) {
            values.emplace_back(column, cut);
        }
    };
    auto number = [&values](const char* column, int value) { values.emplace_back(column, value); };
    auto real = [&values](const char* column, const std::optional<double>& value) {
        if (value) {
            values.emplace_back(column, *value);
        }
    };
    text("name_", row.name_);
    text("surname", row.surname);
    number("age", row.age);
    text("gender", row.gender);
    text("field1", row.field1);
    text("field2", row.field2);
    text("field3", row.field3);
    number("form", row.form);
    number("items", row.items);
    number("diameter", row.diameter);
    number("timer1", row.timer1);
    number("timer2", row.timer2);
    number("timer3", row.timer3);
    number("width", row.width);
    number("height", row.height);
    number("second", row.second);
    // Without a second task the two counts are left to the table's defaults, so that a stored zero
    // means a task without errors and not a missing task.
    if (row.second > 0) {
        number("second_cnt", row.second_cnt);
        number("second_error", row.second_error);
    }
    static constexpr const char* bin_columns[] = {"no_error", "error_10", "error_20",
                                                  "error_30", "error_50", "error_100"};
    // Bins and column names are paired by position alone: bins[0] goes to no_error, bins[1] to
    // error_10, up to bins[5] for error_100. A change in the order of either one files the counts
    // under the wrong column.
    for (std::size_t i = 0; i < row.bins.size(); ++i) {
        number(bin_columns[i], row.bins[i]);
    }
    real("ML", row.ML);
    real("SDL", row.SDL);
    real("MR", row.MR);
    real("SDR", row.SDR);
    real("MU", row.MU);
    real("SDU", row.SDU);
    real("MD", row.MD);
    real("SDD", row.SDD);
    real("M", row.M);
    real("SD", row.SD);
    real("t_p_LR", row.t_p_LR);
    real("t_p_UD", row.t_p_UD);
    real("ANOVA_p_LR", row.ANOVA_p_LR);
    real("ANOVA_p_UD", row.ANOVA_p_UD);
    if (row.duration.isValid()) {
        values.emplace_back("duration", row.duration.toString(QStringLiteral("HH:mm:ss")));
    }

    QStringList columns;
    QStringList marks;
    const QStringList table_columns = ResearchColumnNames();
    for (const auto& value : values) {
        // Every value goes to a column of the column table; a name that is
        // not there is a fault of this function, never of the row.
        if (!table_columns.contains(QLatin1String(value.first))) {
            throw std::logic_error(std::string("InsertResearch: no column ") + value.first);
        }
        columns << QuotedColumn(QLatin1String(value.first));
        marks << QStringLiteral("?");
    }
    const bool sqlite = database.engine() == DatabaseEngine::Sqlite;
    // Only column names checked against the column table become part of the SQL text; the values
    // are bound to the marks later, in the same order as `values`.
    QString sql = QStringLiteral("INSERT INTO Vemra (%1) VALUES (%2)")
                      .arg(columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", ")));
    // PostgreSQL hands the new id back as a result row of the INSERT, read with next() below; on
    // SQLite it comes from lastInsertId().
    if (!sqlite) {
        sql += QStringLiteral(" RETURNING ") + QuotedColumn(QStringLiteral("id"));
    }

    QSqlDatabase db = database.database();
    const QString server = database.displayName();
    if (!sqlite) {
        // A server connection that was dropped since the last research (a
        // restart, a network failure) is made again; nothing of the row
        // was sent yet. A server that does not answer at all is not
        // waited for twice.
        bool alive = !ConnectionLost(db);
        if (alive) {
            // A dropped connection often shows only when something is sent over it, so a small
            // query makes the round trip before any part of the research is sent. This wait ends
            // with its block, before the one for the whole store begins.
            ServerWait probe_wait(db);
            QSqlQuery probe(db);
            alive = probe.exec(QStringLiteral("SELECT 1"));
            probe.finish();
            if (probe_wait.expired()) {
                return unreachable(WaitExpiredText(server, probe_wait.seconds()));
            }
        }
        if (!alive) {
            if (!database.reconnect()) {
                return unreachable(database.lastError());
            }
            // The handle fetched earlier belongs to the connection that was replaced. The queries
            // and lambdas below all use `db`, so it has to be renewed before the first of them is
            // made.
            db = database.database();
        }
    }
    // Every wait on the server is bounded; after an expired one the
    // connection is cut and the research counts as not stored.
    auto wait = std::make_unique<ServerWait>(db);
    QSqlQuery q(db);
    // A database of an earlier version gets its table of research ids.
    QString uuid_error;
    QSqlError uuid_failure;
    // Runs before the transaction of the row begins, so a research that is rolled back later does
    // not take the table of ids with it.
    if (!AddUuidTable(db, database.engine(), &uuid_error, &uuid_failure)) {
        const bool away = ConnectionLost(db) || wait->expired() || OutOfReach(uuid_failure, database.engine());
        return fail_as(away, wait->expired() ? WaitExpiredText(server, wait->seconds()) : uuid_error);
    }
    // SQLite takes the write lock at once, so that a busy file is waited for
    // at the start instead of failing the transaction halfway.
    const bool begun = sqlite ? q.exec(QStringLiteral("BEGIN IMMEDIATE")) : db.transaction();
    // Why a step failed: a database that could not be reached (the research
    // may be stored later) or one that refused the row.
    auto reason = [&](const QSqlError& e) {
        return wait->expired() ? WaitExpiredText(server, wait->seconds()) : DriverError(e);
    };
    // The error code alone is not enough: a cut connection may leave an error without a code, so
    // the expired wait and the state of the connection count as well. Like `reason`, this reads
    // through `wait` and must not be called once that is reset.
    auto out_of_reach = [&](const QSqlError& e) {
        return wait->expired() || ConnectionLost(db) || OutOfReach(e, database.engine());
    };
    if (!begun) {
        const QSqlError e = sqlite ? q.lastError() : db.lastError();
        return fail_as(out_of_reach(e), reason(e));
    }
    // Cause and text are settled before anything is undone, because the rollback may itself change
    // the state of the connection. On a lost connection no ROLLBACK is sent; the server ends the
    // transaction by itself.
    auto roll_back = [&](const QSqlError& e) {
        const bool away = out_of_reach(e);
        const QString why = reason(e);
        q.finish();
        if (sqlite) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        } else if (!ConnectionLost(db)) {
            db.rollback();
        }
        return fail_as(away, why);
    };
    // For a failure found by this function without a driver error. It always counts as a refusal,
    // so the caller is not told to try again.
    auto refuse = [&](const QString& why) {
        q.finish();
        if (sqlite) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        } else {
            db.rollback();
        }
        return fail_as(false, why);
    };
    // The server gets the same limit as the wait on this side, in milliseconds: 30 seconds become
    // 30000. SET LOCAL ends with the transaction, so later queries on the connection keep their
    // own limit. A statement cancelled by it reports 57014, which OutOfReach counts as a database
    // out of reach.
    if (!sqlite && !q.exec(QStringLiteral("SET LOCAL statement_timeout = %1").arg(wait->seconds() * 1000))) {
        return roll_back(q.lastError());
    }
    // Stored before (an insert whose reply was lost, another program that
    // sent the same kept research): nothing is stored again.
    const StoredUuid before = FindStoredResearch(db, row.uuid);
    // No answer is not the same as no such research; going on could store it twice. The text is
    // wrapped because roll_back takes a QSqlError. It carries no code, so only the wait and the
    // connection decide whether the database counts as out of reach.
    if (!before.answered) {
        return roll_back(QSqlError(before.error, QString(), QSqlError::StatementError));
    }
    // Nothing has been written in this transaction, so it is simply ended. The handler for new
    // rows is not called, since no row was added.
    if (before.id) {
        q.finish();
        if (sqlite) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        } else {
            db.rollback();
        }
        result.id = *before.id;
        result.was_stored = true;
        return result;
    }

    if (!q.prepare(sql)) {
        return roll_back(q.lastError());
    }
    for (const auto& value : values) {
        q.addBindValue(value.second);
    }
    if (!q.exec()) {
        return roll_back(q.lastError());
    }
    bool id_ok = false;
    qint64 id = -1;
    if (sqlite) {
        id = q.lastInsertId().toLongLong(&id_ok);
    } else if (q.next()) {
        id = q.value(0).toLongLong(&id_ok);
    }
    // The id links the items, markers, display data and uuid to the research, so without it the
    // whole store is undone.
    if (!id_ok || id < 0) {
        return refuse(QStringLiteral("The database did not report the id of the new row."));
    }
    q.finish();
    if (!row.item_rows.empty()) {
        QStringList item_columns;
        QStringList item_marks;
        for (const QString& name : ColumnNames(ItemColumns())) {
            item_columns << QuotedColumn(name);
            item_marks << QStringLiteral("?");
        }
        QSqlQuery items(db);
        if (!items.prepare(QStringLiteral("INSERT INTO VemraItems (%1) VALUES (%2)")
                               .arg(item_columns.join(QStringLiteral(", ")),
                                    item_marks.join(QStringLiteral(", "))))) {
            const QSqlError e = items.lastError();
            items.finish();
            return roll_back(e);
        }
        // A null string becomes NULL, while an empty one is stored as an empty text. The NULLs
        // made here carry the type of their value.
        auto text_or_null = [](const QString& value) {
            return value.isNull() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(value);
        };
        auto real_or_null = [](const std::optional<double>& value) {
            return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
        };
        auto int_or_null = [](const std::optional<int>& value) {
            return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Int));
        };
        for (const ItemRow& item : row.item_rows) {
            const ItemTiming& t = item.timing;
            // The refresh rate and the count of missed frames are plain numbers that cannot say
            // "not measured". Without a timing source the rate is stored as NULL, and missed
            // frames are stored only for the vblank source, so that a 0 there means that none was
            // missed.
            const bool timed = !t.timing_source.isEmpty();
            // In the order of ItemColumns().
            const QVariant item_values[] = {
                id,
                item.item,
                item.stimulus_x,
                item.stimulus_y,
                item.response_x,
                item.response_y,
                item.error ? QVariant(*item.error) : QVariant(QMetaType(QMetaType::Double)),
                item.error_class,
                text_or_null(item.side_lr),
                text_or_null(item.side_ud),
                text_or_null(item.second_stimulus),
                text_or_null(item.second_answer),
                text_or_null(item.second_result),
                timed ? QVariant(t.timing_source) : QVariant(QMetaType(QMetaType::QString)),
                real_or_null(timed ? std::optional<double>(t.refresh_hz) : std::nullopt),
                real_or_null(t.stimulus_onset_ms),
                real_or_null(t.stimulus_ms),
                int_or_null(t.stimulus_frames),
                int_or_null(t.timing_source == timing_source_vblank ? std::optional<int>(t.frames_missed)
                                                                    : std::nullopt),
                real_or_null(t.response_ms),
                real_or_null(t.final_response_ms),
                real_or_null(t.answer_ms),
            };
            for (std::size_t i = 0; i < std::size(item_values); ++i) {
                items.bindValue(static_cast<int>(i), item_values[i]);
            }
            // The binding goes on by position: the list above fills 0 to 21, the seven angles 22
            // to 28, the item start 29 and the response onset 30. ItemColumns() must name its
            // columns in just this order; a column added in between shifts all values after it.
            int at = static_cast<int>(std::size(item_values));
            for (const QVariant& value : ItemAngleValues(item.angles)) {
                items.bindValue(at++, value);
            }
            items.bindValue(at++, real_or_null(t.item_start_ms));
            items.bindValue(at++, real_or_null(t.response_onset_ms));
            if (!items.exec()) {
                // roll_back finishes only `q`. The error is copied first, and this statement is
                // then finished so that it is not still active when ROLLBACK runs.
                const QSqlError e = items.lastError();
                items.finish();
                return roll_back(e);
            }
            wait->progress();
        }
        items.finish();
    }
    if (!row.marker_rows.empty()) {
        QStringList marker_columns;
        QStringList marker_marks;
        for (const QString& name : ColumnNames(MarkerColumns())) {
            marker_columns << QuotedColumn(name);
            marker_marks << QStringLiteral("?");
        }
        QSqlQuery markers(db);
        if (!markers.prepare(QStringLiteral("INSERT INTO VemraMarkers (%1) VALUES (%2)")
                                 .arg(marker_columns.join(QStringLiteral(", ")),
                                      marker_marks.join(QStringLiteral(", "))))) {
            return roll_back(markers.lastError());
        }
        auto real_or_null = [](const std::optional<double>& value) {
            return value ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
        };
        // The statement is prepared once and run for each marker. A marker that belongs to no
        // item, with an item number of 0 or less, gets NULL there, and the failure text is cut to
        // 255 characters.
        for (const MarkerRecord& m : row.marker_rows) {
            // In the order of MarkerColumns().
            const QVariant marker_values[] = {
                id,
                m.marker,
                m.item > 0 ? QVariant(m.item) : QVariant(QMetaType(QMetaType::Int)),
                MarkerEventName(m.event),
                m.code,
                real_or_null(m.written_ms),
                real_or_null(m.frame_ms),
                m.failure.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(m.failure.left(255)),
            };
            for (std::size_t i = 0; i < std::size(marker_values); ++i) {
                markers.bindValue(static_cast<int>(i), marker_values[i]);
            }
            if (!markers.exec()) {
                const QSqlError e = markers.lastError();
                markers.finish();
                return roll_back(e);
            }
        }
        markers.finish();
    }
    if (row.display) {
        QStringList display_columns;
        QStringList display_marks;
        for (const QString& name : ColumnNames(DisplayColumns())) {
            display_columns << QuotedColumn(name);
            display_marks << QStringLiteral("?");
        }
        QSqlQuery display(db);
        if (!display.prepare(QStringLiteral("INSERT INTO VemraDisplay (%1) VALUES (%2)")
                                 .arg(display_columns.join(QStringLiteral(", ")),
                                      display_marks.join(QStringLiteral(", "))))) {
            return roll_back(display.lastError());
        }
        int at = 0;
        // DisplayValues gives its values in the order of DisplayColumns(), starting with the id of
        // the research.
        for (const QVariant& value : DisplayValues(id, *row.display, row.display_angles)) {
            display.bindValue(at++, value);
        }
        if (!display.exec()) {
            const QSqlError e = display.lastError();
            display.finish();
            return roll_back(e);
        }
        display.finish();
    }
    {
        // The uuid is written in the same transaction as the research, so neither can exist
        // without the other. The lookup above does not see what another connection has not
        // committed yet; this insert settles such a race.
        QSqlQuery ids(db);
        ids.prepare(QStringLiteral("INSERT INTO VemraUuid (uuid, research_id) VALUES (?, ?)"));
        ids.addBindValue(row.uuid);
        ids.addBindValue(id);
        if (!ids.exec()) {
            const QSqlError e = ids.lastError();
            ids.finish();
            if (!UniqueViolation(e, database.engine())) {
                return roll_back(e);
            }
            // Another program stored the same research a moment before:
            // its row is the one that counts.
            q.finish();
            if (sqlite) {
                QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            } else {
                db.rollback();
            }
            // Asked only after the rollback, because PostgreSQL refuses further statements in a
            // transaction that has failed. If the lookup answers but finds no row, the violation
            // itself is reported as a refusal; if it gets no answer, the database counts as out of
            // reach.
            const StoredUuid other = FindStoredResearch(db, row.uuid);
            if (!other.id) {
                return fail_as(!other.answered || ConnectionLost(db), other.answered ? DriverError(e) : other.error);
            }
            result.id = *other.id;
            result.was_stored = true;
            return result;
        }
    }
    const bool committed = sqlite ? q.exec(QStringLiteral("COMMIT")) : db.commit();
    if (!committed) {
        const QSqlError e = sqlite ? q.lastError() : db.lastError();
        // An error that did arrive means that nothing was committed, and the transaction can be
        // undone. On SQLite a COMMIT that fails, for example on a busy file, may leave the
        // transaction open, so it is rolled back explicitly.
        if (sqlite || !out_of_reach(e)) {
            return roll_back(e);
        }
        // The reply to COMMIT did not come: the server may have committed
        // the research or not. A new connection asks for its id.
        const QString why = reason(e);
        // The wait belongs to the connection that reconnect() is about to replace. `reason`,
        // `out_of_reach` and `roll_back` read through it, so the text was taken before and none of
        // them may be called from here on.
        wait.reset();
        if (!database.reconnect()) {
            return unreachable(why);
        }
        db = database.database();
        ServerWait lookup_wait(db);
        const StoredUuid stored = FindStoredResearch(db, row.uuid);
        // Without an id the outcome is reported as out of reach and not as refused, so the caller
        // may send the research again; if its row carries a uuid, the lookup at the start prevents
        // a second copy.
        if (!stored.id) {
            return unreachable(stored.answered || !lookup_wait.expired()
                                   ? why
                                   : WaitExpiredText(server, lookup_wait.seconds()));
        }
        id = *stored.id;
    }
    result.id = id;
    // Called only after the commit, so a view that queries the table for this id finds the row.
    database.notifyRowInserted(id);
    return result;
}

namespace {

QVariant RealOrNull(const std::optional<double>& value)
{
    // Nothing infinite or undefined is ever stored as a number.
    return value && std::isfinite(*value) ? QVariant(*value) : QVariant(QMetaType(QMetaType::Double));
}

// Zero, negative and undefined values become NULL, as a comparison with NaN is false. Infinity
// passes the comparison and is stopped by RealOrNull.
QVariant PositiveOrNull(double value)
{
    return RealOrNull(value > 0.0 ? std::optional<double>(value) : std::nullopt);
}

} // namespace

// Always gives seven entries, NULL for a missing angle, because StoreResearch binds the item start
// and response onset right after them.
std::vector<QVariant> ItemAngleValues(const ItemAngles& a)
{
    return {RealOrNull(a.stimulus_eccentricity_deg), RealOrNull(a.response_eccentricity_deg),
            RealOrNull(a.distance_deg),              RealOrNull(a.error_deg),
            RealOrNull(a.radial_error_deg),          RealOrNull(a.gain),
            RealOrNull(a.angular_error_deg)};
}

std::vector<QVariant> DisplayValues(qint64 research_id, const DisplayGeometry& g, const ResearchAngles& a)
{
    // The physical size is stored whole or not at all: a width of 520 mm with a height of 0, or
    // both without a source, leaves width, height and source NULL. The viewing distance is judged
    // on its own.
    const bool sized = g.width_mm > 0.0 && g.height_mm > 0.0 && !g.size_source.isEmpty();
    auto pixels = [](int value) { return value > 0 ? QVariant(value) : QVariant(QMetaType(QMetaType::Int)); };
    return {research_id,
            pixels(g.width_px),
            pixels(g.height_px),
            sized ? PositiveOrNull(g.width_mm) : QVariant(QMetaType(QMetaType::Double)),
            sized ? PositiveOrNull(g.height_mm) : QVariant(QMetaType(QMetaType::Double)),
            PositiveOrNull(g.viewing_distance_mm),
            sized ? QVariant(g.size_source) : QVariant(QMetaType(QMetaType::QString)),
            RealOrNull(a.px_per_deg_x),
            RealOrNull(a.px_per_deg_y),
            RealOrNull(a.mean_distance_deg),
            RealOrNull(a.systematic_x_deg),
            RealOrNull(a.systematic_y_deg),
            RealOrNull(a.systematic_error_deg),
            RealOrNull(a.variable_error_deg),
            RealOrNull(a.mean_abs_angular_error_deg),
            RealOrNull(a.mean_gain)};
}

// For callers that need only the id. A research stored before returns its existing id like a new
// one, and `error` may be null and is written only on failure. Whether a later try could succeed
// is known only from StoreResearch.
qint64 InsertResearch(ResearchDatabase& database, const ResearchRow& row, QString* error)
{
    const InsertResult result = StoreResearch(database, row);
    if (result.id < 0 && error) {
        *error = result.error;
    }
    return result.id;
}


QString InsertFailureMessage(const QString& error)
{
    return QStringLiteral("Sending data to the database failed. Error Description: ") + error;
}

} // namespace vemra
