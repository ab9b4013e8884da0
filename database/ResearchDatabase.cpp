#include "database/ResearchDatabase.h"

#include "base/NewFile.h"
#include "database/DatabaseFiles.h"
#include "database/DefaultDatabase.h"
#include "database/ResearchUuid.h"
#include "database/ServerWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeZone>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>

namespace vemra {

namespace {

// An empty string means that no location was set and the default holds. The static is built at
// first use, so it does not depend on the order in which other statics are set up.
QString& LocationOverride()
{
    static QString location;
    return location;
}

QString DefaultLocation()
{
    return ProgramDefaultDatabase().file;
}

// SQLite opens the file through a URI so that mode=rw can refuse a missing
// file instead of creating an empty one in its place.
QString SqliteUri(const QString& path, const char* mode, bool immutable = false)
{
    QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
    url.setQuery(QStringLiteral("mode=%1%2").arg(QLatin1String(mode),
                                                 immutable ? QStringLiteral("&immutable=1") : QString()));
    return url.toString(QUrl::FullyEncoded);
}

// Never returns an empty text, which matters because callers take an empty error string to mean
// success.
QString DriverError(const QSqlError& e)
{
    QString text = e.text().trimmed();
    return text.isEmpty() ? QStringLiteral("Unknown database error.") : text;
}

// Whether the SQLite file's header says write-ahead logging (file format
// versions 2 at offsets 18 and 19).
bool InWriteAheadLog(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray header = file.read(20);
    return header.size() == 20 && header.startsWith("SQLite format 3") && header.at(18) == 2 && header.at(19) == 2;
}

struct BusyWaitSetting {
    int milliseconds = 5000;
    int attempts = 3;
};

BusyWaitSetting& BusyWait()
{
    static BusyWaitSetting wait;
    return wait;
}

QString BusyText(const QString& error)
{
    return QStringLiteral("The database is busy: another program kept it locked for %1 seconds (%2). Close "
                          "the other program, or wait until it is done, and start this one again.")
        .arg(BusyWait().attempts * BusyWait().milliseconds / 1000)
        .arg(error);
}

// Why a write failed, as far as what follows depends on it.
enum class WriteFailure { None, ReadOnly, Busy, Other };

// The key of the server's advisory lock that upgrades take in turn.
constexpr qint64 upgrade_lock_key = 0x56656d7261;  // "Vemra"

WriteFailure Classify(const QSqlError& error, DatabaseEngine engine)
{
    if (!error.isValid() || error.type() == QSqlError::NoError) {
        return WriteFailure::None;
    }
    const QString code = error.nativeErrorCode();
    if (engine == DatabaseEngine::Sqlite) {
        // The primary result code, whether or not the driver gives the
        // extended one.
        bool number = false;
        const int primary = code.toInt(&number) & 0xff;
        if (!number) {
            return WriteFailure::Other;
        }
        switch (primary) {
        case 3:   // SQLITE_PERM
        case 8:   // SQLITE_READONLY: the file, its folder or the medium
            return WriteFailure::ReadOnly;
        case 5:   // SQLITE_BUSY
        case 6:   // SQLITE_LOCKED
            return WriteFailure::Busy;
        default:
            return WriteFailure::Other;
        }
    }
    // SQLSTATE: no privilege, a read-only transaction or server; a lock
    // not granted in time, a deadlock; another program creating the same
    // table or column at the same moment, which the next attempt finds.
    if (code == QLatin1String("42501") || code == QLatin1String("25006")) {
        return WriteFailure::ReadOnly;
    }
    if (code == QLatin1String("55P03") || code == QLatin1String("40P01") || code == QLatin1String("40001") ||
        code == QLatin1String("42P07") || code == QLatin1String("42701") || code == QLatin1String("42710") ||
        code == QLatin1String("23505")) {
        return WriteFailure::Busy;
    }
    return WriteFailure::Other;
}

void RollBack(QSqlDatabase& db, DatabaseEngine engine)
{
    if (engine == DatabaseEngine::Sqlite) {
        QSqlQuery q(db);
        // Fails harmlessly when no transaction is open.
        q.exec(QStringLiteral("ROLLBACK"));
    } else {
        db.rollback();
    }
}

bool SameColumnName(const QString& a, const QString& b, DatabaseEngine engine)
{
    // SQLite compares names without regard to case; PostgreSQL keeps the
    // case of the quoted names the program uses.
    return a.compare(b, engine == DatabaseEngine::Sqlite ? Qt::CaseInsensitive : Qt::CaseSensitive) == 0;
}

bool FindColumnIn(const TableDefinition& table, const QString& name, DatabaseEngine engine)
{
    return std::any_of(table.columns.begin(), table.columns.end(), [&](const ResearchColumn& c) {
        return SameColumnName(QLatin1String(c.name), name, engine);
    });
}

// One table as the database holds it.
struct TableState {
    // "table", "view", "index" or another kind of object of that name;
    // empty when there is none.
    QString kind;
    struct Column {
        QString name;
        bool must_be_filled = false;  // NOT NULL without a default, not generated
    };
    std::vector<Column> columns;

    bool has(const QString& name, DatabaseEngine engine) const
    {
        return std::any_of(columns.begin(), columns.end(),
                           [&](const Column& c) { return SameColumnName(c.name, name, engine); });
    }
    QStringList missing(const TableDefinition& table, DatabaseEngine engine) const
    {
        QStringList names;
        for (const ResearchColumn& c : table.columns) {
            if (!has(QLatin1String(c.name), engine)) {
                names << QString::fromLatin1(c.name);
            }
        }
        return names;
    }
};

// Reads the real table: its kind from the catalogue, its columns from
// PRAGMA table_info or information_schema.columns. The names in these
// statements are the schema's own constants, always as single-quoted
// literals: SQLite would take an unknown double-quoted name for a text.
bool ReadTable(QSqlDatabase& db, DatabaseEngine engine, const TableDefinition& table, TableState* state,
               QSqlError* error)
{
    *state = TableState{};
    QSqlQuery q(db);
    const QString name = QString::fromLatin1(table.name);
    if (engine == DatabaseEngine::Sqlite) {
        if (!q.exec(QStringLiteral("SELECT type FROM sqlite_master WHERE name = '%1' COLLATE NOCASE AND "
                                   "type IN ('table', 'view', 'index') ORDER BY type = 'table' DESC")
                        .arg(name))) {
            *error = q.lastError();
            return false;
        }
        if (!q.next()) {
            return true;
        }
        state->kind = q.value(0).toString();
        q.finish();
        if (state->kind != QLatin1String("table")) {
            return true;
        }
        // cid, name, type, notnull, dflt_value, pk
        if (!q.exec(QStringLiteral("PRAGMA table_info('%1')").arg(name))) {
            *error = q.lastError();
            return false;
        }
        while (q.next()) {
            TableState::Column c;
            c.name = q.value(1).toString();
            c.must_be_filled = q.value(3).toInt() != 0 && q.value(4).isNull() && q.value(5).toInt() == 0;
            state->columns.push_back(c);
        }
        return true;
    }
    // The relation that the unquoted name finds on the search path.
    if (!q.exec(QStringLiteral("SELECT c.relkind, n.nspname, c.relname FROM pg_catalog.pg_class c "
                               "JOIN pg_catalog.pg_namespace n ON n.oid = c.relnamespace "
                               "WHERE c.oid = to_regclass('%1')")
                    .arg(name.toLower()))) {
        *error = q.lastError();
        return false;
    }
    if (!q.next()) {
        return true;
    }
    const QString kind = q.value(0).toString();
    const QString schema = q.value(1).toString();
    const QString relation = q.value(2).toString();
    q.finish();
    state->kind = kind == QLatin1String("r") || kind == QLatin1String("p") ? QStringLiteral("table")
                  : kind == QLatin1String("v") || kind == QLatin1String("m") ? QStringLiteral("view")
                  : kind == QLatin1String("i") || kind == QLatin1String("I") ? QStringLiteral("index")
                  : kind == QLatin1String("S")                               ? QStringLiteral("sequence")
                                                                             : QStringLiteral("relation");
    if (state->kind != QLatin1String("table")) {
        return true;
    }
    q.prepare(QStringLiteral("SELECT column_name, is_nullable, column_default, is_identity, is_generated "
                             "FROM information_schema.columns WHERE table_schema = ? AND table_name = ? "
                             "ORDER BY ordinal_position"));
    q.addBindValue(schema);
    q.addBindValue(relation);
    if (!q.exec()) {
        *error = q.lastError();
        return false;
    }
    while (q.next()) {
        TableState::Column c;
        c.name = q.value(0).toString();
        c.must_be_filled = q.value(1).toString() == QLatin1String("NO") && q.value(2).isNull() &&
                           q.value(3).toString() != QLatin1String("YES") &&
                           q.value(4).toString() != QLatin1String("ALWAYS");
        state->columns.push_back(c);
    }
    return true;
}

// What opening a database has to do: the upgrade steps it needs, in their
// order, or why it is refused.
struct SchemaPlan {
    QSqlError read_error;             // the catalogue could not be read
    QString refusal;                  // the database cannot be made usable
    std::vector<const UpgradeStep*> steps;
    QStringList missing;              // the steps' parts, as the examiner reads them
};

const UpgradeStep* StepFor(const char* table, const char* column)
{
    for (const UpgradeStep& step : UpgradeSteps()) {
        if (QLatin1String(step.table).compare(QLatin1String(table), Qt::CaseInsensitive) == 0 &&
            ((!step.column && !column) ||
             (step.column && column && QLatin1String(step.column).compare(QLatin1String(column), Qt::CaseInsensitive) == 0))) {
            return &step;
        }
    }
    return nullptr;
}

QString NameList(const QStringList& names)
{
    if (names.size() <= 1) {
        return names.value(0);
    }
    return names.mid(0, names.size() - 1).join(QStringLiteral(", ")) + QStringLiteral(" and ") + names.last();
}

SchemaPlan PlanSchema(QSqlDatabase& db, DatabaseEngine engine)
{
    SchemaPlan plan;
    QStringList refusals;
    std::vector<const UpgradeStep*> needed;
    for (const TableDefinition* table : DatabaseTables()) {
        const QString name = QString::fromLatin1(table->name);
        TableState state;
        if (!ReadTable(db, engine, *table, &state, &plan.read_error)) {
            return plan;
        }
        if (state.kind.isEmpty()) {
            if (const UpgradeStep* step = StepFor(table->name, nullptr)) {
                needed.push_back(step);
                plan.missing << QStringLiteral("the table %1").arg(name);
            } else if (table == DatabaseTables().front()) {
                // Without it, it is not a research database at all.
                plan.refusal = QStringLiteral("The database has no table %1 (no such table: %1), so it is not "
                                              "a research database.").arg(name);
                return plan;
            } else {
                refusals << QStringLiteral("it has no table %1").arg(name);
            }
            continue;
        }
        if (state.kind != QLatin1String("table")) {
            refusals << QStringLiteral("%1 in it is %2 %3, not a table").arg(name, state.kind.startsWith(QLatin1Char('i')) ? QStringLiteral("an") : QStringLiteral("a"), state.kind);
            continue;
        }
        QStringList addable;
        QStringList lacking;
        for (const QString& column : state.missing(*table, engine)) {
            if (const UpgradeStep* step = StepFor(table->name, column.toLatin1().constData())) {
                needed.push_back(step);
                addable << column;
            } else {
                lacking << column;
            }
        }
        if (!lacking.isEmpty()) {
            refusals << QStringLiteral("its table %1 lacks the column%2 %3, which the program cannot add")
                            .arg(name, lacking.size() == 1 ? QString() : QStringLiteral("s"), NameList(lacking));
        }
        QStringList unfilled;
        for (const TableState::Column& c : state.columns) {
            if (c.must_be_filled && !FindColumnIn(*table, c.name, engine)) {
                unfilled << c.name;
            }
        }
        if (!unfilled.isEmpty()) {
            refusals << QStringLiteral("its table %1 has the column%2 %3, which must not be empty, but the "
                                       "program does not fill %4")
                            .arg(name, unfilled.size() == 1 ? QString() : QStringLiteral("s"), NameList(unfilled),
                                 unfilled.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"));
        }
        if (!addable.isEmpty()) {
            plan.missing << QStringLiteral("the column%1 %2 of the table %3")
                                .arg(addable.size() == 1 ? QString() : QStringLiteral("s"), NameList(addable), name);
        }
    }
    if (!refusals.isEmpty()) {
        plan.refusal = QStringLiteral("The database cannot be used by this version of the program: %1.")
                           .arg(refusals.join(QStringLiteral("; ")));
        return plan;
    }
    // In the order of the steps.
    for (const UpgradeStep& step : UpgradeSteps()) {
        if (std::find(needed.begin(), needed.end(), &step) == needed.end()) {
            continue;
        }
        // A table created whole has its columns already.
        if (step.column && std::find(needed.begin(), needed.end(), StepFor(step.table, nullptr)) != needed.end()) {
            continue;
        }
        plan.steps.push_back(&step);
    }
    return plan;
}

const QString password_refused = QStringLiteral(
    "The PostgreSQL URL must not hold a password. Give the password in the "
    "environment variable PGPASSWORD or in the file ~/.pgpass.");

// The parts of a URL as written: scheme://AUTHORITY/PATH?QUERY#FRAGMENT.
struct RawUrl {
    // User, host and port together, such as user@host:5433.
    QString authority;
    QString query;
    bool has_fragment = false;
};

RawUrl SplitUrl(const QString& location)
{
    RawUrl raw;
    const qsizetype start = location.indexOf(QLatin1String("://"));
    QString rest = start < 0 ? QString() : location.mid(start + 3);
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        raw.has_fragment = true;
        rest.truncate(hash);
    }
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        raw.query = rest.mid(question + 1);
        rest.truncate(question);
    }
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    raw.authority = slash < 0 ? rest : rest.left(slash);
    return raw;
}

bool HoldsPassword(const RawUrl& raw)
{
    // The last @ ends the user information, so an @ written inside a password still counts as part
    // of it. A colon before it is enough, even with nothing after the colon.
    const qsizetype at = raw.authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0 && raw.authority.left(at).contains(QLatin1Char(':'))) {
        return true;
    }
    const QUrlQuery query(raw.query);
    // Names are compared after decoding, so a percent-encoded spelling of the name is found too.
    for (const auto& item : query.queryItems(QUrl::FullyDecoded)) {
        if (item.first.compare(QLatin1String("password"), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

// A connection to a PostgreSQL server, not yet opened.
QSqlDatabase AddPostgres(const QString& connection, const PostgresLocation& pg)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connection);
    db.setHostName(pg.host);
    if (pg.port > 0) {
        db.setPort(pg.port);
    }
    if (!pg.user.isEmpty()) {
        db.setUserName(pg.user);
    }
    // No password is ever set: libpq then reads PGPASSWORD or ~/.pgpass.
    db.setDatabaseName(pg.database);
    QStringList options{QStringLiteral("connect_timeout=%1").arg(pg.connect_timeout),
                        QStringLiteral("application_name=vemra"),
                        // A server or a network that goes away under an
                        // open connection is noticed: keepalives while
                        // waiting for a reply, and sent data left
                        // unacknowledged for the stated wait.
                        QStringLiteral("keepalives=1"),
                        QStringLiteral("keepalives_idle=10"),
                        QStringLiteral("keepalives_interval=5"),
                        QStringLiteral("keepalives_count=3"),
                        QStringLiteral("tcp_user_timeout=%1").arg(DatabaseWaitSeconds() * 1000)};
    if (!pg.sslmode.isEmpty()) {
        options << QStringLiteral("sslmode=%1").arg(pg.sslmode);
    }
    db.setConnectOptions(options.join(QLatin1Char(';')));
    return db;
}

// The date stamps are local times: the session takes this computer's time
// zone when the server knows it.
void UseLocalTimeZone(QSqlDatabase& db)
{
    // An empty name means that Qt could not tell the zone; the session then keeps the server's
    // setting.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (zone.isEmpty()) {
        return;
    }
    QSqlQuery q(db);
    // set_config() is used because SET takes no bound parameters. The false makes the setting last
    // for the session, not just for the transaction.
    q.prepare(QStringLiteral("SELECT set_config('TimeZone', ?, false)"));
    q.addBindValue(QString::fromUtf8(zone));
    // The result is not tested on purpose of the call: a server that does not know the zone name
    // keeps its own, and the connection stays usable.
    q.exec();
}

// The server ends a transaction that this program left open (its
// connection stalled or was cut) after the stated wait, so that its locks
// do not hold other computers up.
void BoundServerWaits(QSqlDatabase& db)
{
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT set_config('idle_in_transaction_session_timeout', '%1', false)")
               .arg(DatabaseWaitSeconds() * 1000));
}

// What every PostgreSQL session of the program starts with: the local time
// zone and, for reading only, transactions that cannot write.
bool StartSession(QSqlDatabase& db, DatabaseAccess access, QString* error)
{
    UseLocalTimeZone(db);
    BoundServerWaits(db);
    if (access == DatabaseAccess::ReadOnly) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY"))) {
            *error = DriverError(q.lastError());
            return false;
        }
    }
    return true;
}

bool CreatePostgresTable(const QString& location, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    PostgresLocation pg;
    QString parse_error;
    if (!ParsePostgresLocation(location, &pg, &parse_error)) {
        return fail(parse_error);
    }
    const QString shown = PostgresDisplayName(pg);
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        return fail(QStringLiteral("The PostgreSQL driver of Qt SQL is not installed."));
    }
    const QString connection = QStringLiteral("vemra-create-database");
    QString sql_error;
    bool exists = false;
    {
        QSqlDatabase db = AddPostgres(connection, pg);
        if (!db.open()) {
            sql_error = DriverError(db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SELECT to_regclass('vemra') IS NOT NULL")) || !q.next()) {
                sql_error = DriverError(q.lastError());
            } else if (q.value(0).toBool()) {
                exists = true;
            } else {
                // Every table or none.
                q.finish();
                bool created = db.transaction();
                for (const TableDefinition* table : DatabaseTables()) {
                    created = created && q.exec(CreateTableStatement(*table, DatabaseEngine::PostgreSql));
                }
                if (!created || !db.commit()) {
                    sql_error = DriverError(q.lastError().isValid() ? q.lastError() : db.lastError());
                    db.rollback();
                }
            }
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (exists) {
        return fail(QStringLiteral("The table Vemra already exists in %1; it was left as it is.").arg(shown));
    }
    if (!sql_error.isEmpty()) {
        return fail(QStringLiteral("Cannot create the tables Vemra and VemraItems in %1: %2").arg(shown, sql_error));
    }
    return true;
}

} // namespace

// Anything that does not begin with one of these two schemes is treated as a file path by the
// callers.
bool IsPostgresLocation(const QString& location)
{
    return location.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           location.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

bool ParsePostgresLocation(const QString& location, PostgresLocation* result, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (!IsPostgresLocation(location)) {
        return fail(QStringLiteral("A PostgreSQL URL begins with postgresql://."));
    }
    // The password is looked for in the text as written, before anything
    // else could quote the URL back in a message.
    const RawUrl raw = SplitUrl(location);
    if (HoldsPassword(raw)) {
        return fail(password_refused);
    }
    const QString form = QStringLiteral(" The form is postgresql://USER@HOST[:PORT]/DBNAME.");
    if (raw.has_fragment) {
        return fail(QStringLiteral("The PostgreSQL URL must not hold a fragment (#).") + form);
    }
    const QUrl url(location, QUrl::StrictMode);
    if (!url.isValid()) {
        return fail(QStringLiteral("The PostgreSQL URL is not valid.") + form);
    }
    PostgresLocation pg;
    pg.user = url.userName(QUrl::FullyDecoded);
    pg.host = url.host(QUrl::FullyDecoded);
    pg.port = url.port(-1);
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/'))) {
        path.remove(0, 1);
    }
    pg.database = path;
    if (pg.host.isEmpty()) {
        return fail(QStringLiteral("The PostgreSQL URL names no server.") + form);
    }
    if (raw.authority.contains(QLatin1Char('@')) && pg.user.isEmpty()) {
        return fail(QStringLiteral("The PostgreSQL URL names no user before the @.") + form);
    }
    if (pg.port == 0) {
        return fail(QStringLiteral("The port of the PostgreSQL URL is not valid.") + form);
    }
    if (pg.database.isEmpty() || pg.database.contains(QLatin1Char('/'))) {
        return fail(QStringLiteral("The PostgreSQL URL names no database.") + form);
    }
    const QUrlQuery query(raw.query);
    QStringList keys_given;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        // A key given twice is refused: the last one would win silently
        // (sslmode=require&sslmode=disable would connect unencrypted).
        if (keys_given.contains(key)) {
            if (key == QLatin1String("sslmode") || key == QLatin1String("connect_timeout")) {
                return fail(QStringLiteral("The PostgreSQL URL sets %1 more than once.").arg(key));
            }
            return fail(QStringLiteral("The PostgreSQL URL sets an option more than once."));
        }
        keys_given << key;
        if (key == QLatin1String("sslmode")) {
            static const QStringList modes{QStringLiteral("disable"), QStringLiteral("allow"),
                                           QStringLiteral("prefer"), QStringLiteral("require"),
                                           QStringLiteral("verify-ca"), QStringLiteral("verify-full")};
            if (!modes.contains(value)) {
                return fail(QStringLiteral("sslmode in the PostgreSQL URL is one of %1.")
                                .arg(modes.join(QStringLiteral(", "))));
            }
            pg.sslmode = value;
        } else if (key == QLatin1String("connect_timeout")) {
            bool ok = false;
            const int seconds = value.toInt(&ok);
            if (!ok || seconds < 1 || seconds > 3600) {
                return fail(QStringLiteral("connect_timeout in the PostgreSQL URL is a number of "
                                           "seconds from 1 to 3600."));
            }
            pg.connect_timeout = seconds;
        } else {
            return fail(QStringLiteral("The PostgreSQL URL may set only sslmode and connect_timeout."));
        }
    }
    if (result) {
        *result = pg;
    }
    return true;
}

// Builds the name anew from the parsed parts, so query settings do not show up in messages.
QString PostgresDisplayName(const PostgresLocation& pg)
{
    QString text = QStringLiteral("postgresql://");
    if (!pg.user.isEmpty()) {
        text += pg.user + QLatin1Char('@');
    }
    // A host with colons is an IPv6 address and needs brackets to set it off from the port: "::1"
    // with port 5433 is shown as [::1]:5433.
    text += pg.host.contains(QLatin1Char(':')) ? QLatin1Char('[') + pg.host + QLatin1Char(']') : pg.host;
    if (pg.port > 0) {
        text += QLatin1Char(':') + QString::number(pg.port);
    }
    return text + QLatin1Char('/') + pg.database;
}

// Gives a text fit for messages: a file path unchanged, a readable URL in its normal form, and any
// other URL cut down by hand.
QString DisplayNameOf(const QString& location)
{
    if (!IsPostgresLocation(location)) {
        return location;
    }
    PostgresLocation pg;
    if (ParsePostgresLocation(location, &pg, nullptr)) {
        return PostgresDisplayName(pg);
    }
    // A URL that cannot be read is shown without its user information and
    // its query, where a password could stand.
    const RawUrl raw = SplitUrl(location);
    const qsizetype start = location.indexOf(QLatin1String("://")) + 3;
    // Without an @ the search gives -1, and mid(0) keeps the whole authority.
    QString host = raw.authority.mid(raw.authority.lastIndexOf(QLatin1Char('@')) + 1);
    QString rest = location.mid(start + raw.authority.size());
    const qsizetype cut = rest.indexOf(QRegularExpression(QStringLiteral("[?#]")));
    if (cut >= 0) {
        rest.truncate(cut);
    }
    return location.left(start) + host + rest;
}

QString DatabaseLocation()
{
    return LocationOverride().isEmpty() ? DefaultLocation() : LocationOverride();
}

// Stores the text unchecked; mistakes show when the database is opened. An empty text goes back to
// the default, and connections already open are not touched.
void SetDatabaseLocation(const QString& location)
{
    LocationOverride() = location;
}

bool DatabaseLocationIsDefault()
{
    return LocationOverride().isEmpty();
}

QString DatabaseDisplayName()
{
    // The default is shown by its bare file name, while a location that was set is shown in full,
    // less what DisplayNameOf() leaves out.
    return DatabaseLocationIsDefault() ? QString::fromLatin1(default_database_file)
                                       : DisplayNameOf(LocationOverride());
}

// Nothing is registered with Qt until open(). Two objects must not share a name, because the
// connection belongs to the name.
ResearchDatabase::ResearchDatabase(const QString& connection_name)
    : name_(connection_name)
{
}

ResearchDatabase::~ResearchDatabase()
{
    close();
}

bool ResearchDatabase::open(const QString& location, DatabaseAccess access)
{
    close();
    error_.clear();
    busy_ = false;
    access_ = access;
    read_only_ = access == DatabaseAccess::ReadOnly;
    read_only_reason_.clear();
    missing_.clear();
    const bool postgres = IsPostgresLocation(location);
    engine_ = postgres ? DatabaseEngine::PostgreSql : DatabaseEngine::Sqlite;
    location_ = location;
    const bool ok = postgres ? openPostgres(location, access) : openSqlite(location, access);
    if (ok && !read_only_) {
        // The research ids that store a research once and only once. A
        // database that cannot take the table still opens; the insert
        // tries again and says why it fails.
        QString uuid_error;
        AddUuidTable(database(), engine_, &uuid_error);
    } else if (!ok) {
        close();
    }
    return ok;
}

bool ResearchDatabase::openSqlite(const QString& path, DatabaseAccess access)
{
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        error_ = QStringLiteral("The SQLite driver of Qt SQL is not installed.");
        return false;
    }
    const bool read_only = access == DatabaseAccess::ReadOnly;
    const QFileInfo file(path);
    // A folder, a named pipe or a device is no database: opening a pipe
    // would wait for a writer for ever.
    if (file.exists() && !file.isFile()) {
        error_ = QStringLiteral("%1 is not a regular file (a folder, a pipe or a device), so it is no database.")
                     .arg(QDir::toNativeSeparators(path));
        return false;
    }
    const bool writable_here = file.isWritable() && QFileInfo(file.absolutePath()).isWritable();
    // A file this account cannot write, or in a folder where it cannot
    // make SQLite's journal files, is read as it is.
    if (!read_only && file.exists() && !writable_here) {
        read_only_ = true;
        if (!openSqlite(path, DatabaseAccess::ReadOnly)) {
            return false;
        }
        const QStorageInfo medium(file.absolutePath());
        read_only_reason_ =
            medium.isReadOnly()
                ? QStringLiteral("it lies on a read-only medium (%1).").arg(QDir::toNativeSeparators(medium.rootPath()))
            : file.isWritable()
                ? QStringLiteral("this account may not make files in its folder %1, as writing the database needs.")
                      .arg(QDir::toNativeSeparators(file.absolutePath()))
                : QStringLiteral("this account may not write the file %1.")
                      .arg(QDir::toNativeSeparators(file.absoluteFilePath()));
        return true;
    }
    // Reading only is SQLite's mode=ro, with these exceptions:
    // - a file on a read-only medium cannot change under the reader: it is
    //   read as immutable, without the lock and shared-memory files SQLite
    //   could not make there;
    // - a read-only connection to a file in write-ahead logging makes its
    //   -wal and -shm files when they are not there and leaves them behind,
    //   owned by this account, where they would stop the file's owner from
    //   writing. A file this account may write is read by a connection with
    //   query_only, which refuses every change and removes those files at
    //   its end as any connection does; one it may not write is read
    //   through the files of the program that has it open, and as
    //   immutable when no program has it open.
    const bool wal = read_only && InWriteAheadLog(path);
    const bool query_only = wal && writable_here;
    bool immutable = read_only && (QStorageInfo(file.absolutePath()).isReadOnly() ||
                                   (wal && !writable_here &&
                                    !(QFile::exists(path + QStringLiteral("-wal")) &&
                                      QFile::exists(path + QStringLiteral("-shm")))));
    for (;;) {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
            db.setDatabaseName(SqliteUri(path, read_only && !query_only ? "ro" : "rw", immutable));
            // Other programs may open the file meanwhile: a connection waits
            // for a busy file instead of failing at once.
            QString options =
                QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(BusyWait().milliseconds);
            if (read_only && !query_only) {
                options += QStringLiteral(";QSQLITE_OPEN_READONLY");
            }
            db.setConnectOptions(options);
            if (!db.open()) {
                error_ = DriverError(db.lastError());
                return false;
            }
            QSqlQuery q(db);
            if (query_only && !q.exec(QStringLiteral("PRAGMA query_only=ON"))) {
                error_ = DriverError(q.lastError());
                return false;
            }
            // What SQLite cannot read in a folder this account may not
            // write (a file in write-ahead logging without its shared-memory
            // file) is read as immutable: nobody can write it there either.
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")) || !read_only || immutable ||
                writable_here || Classify(q.lastError(), engine_) == WriteFailure::Busy) {
                break;
            }
        }
        close();
        immutable = true;
    }
    if (!prepareSchema(access)) {
        return false;
    }
    if (read_only_) {
        return true;
    }
    // Only a usable, writable database is switched to write-ahead logging,
    // which lets readers and one writer share the file and writes to it;
    // a file that is refused keeps its journal mode. A stored row is on
    // the disk before the insert reports it.
    QSqlQuery q(database());
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
        error_ = DriverError(q.lastError());
        return false;
    }
    if (q.exec(QStringLiteral("PRAGMA journal_mode")) && q.next() &&
        q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0) {
        q.finish();
        // Another program holding the file in the old mode keeps it there
        // for now; the switch is tried again at the next opening.
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) &&
            Classify(q.lastError(), engine_) != WriteFailure::Busy) {
            error_ = DriverError(q.lastError());
            return false;
        }
    }
    q.finish();
    return true;
}

bool ResearchDatabase::prepareSchema(DatabaseAccess access)
{
    QSqlDatabase db = database();
    // Reading waits for a database that another program locks even against
    // readers, as long as an upgrade would.
    SchemaPlan plan;
    for (int attempt = 1;; ++attempt) {
        plan = PlanSchema(db, engine_);
        if (!plan.read_error.isValid() || Classify(plan.read_error, engine_) != WriteFailure::Busy ||
            attempt >= BusyWait().attempts) {
            break;
        }
    }
    if (plan.read_error.isValid()) {
        busy_ = Classify(plan.read_error, engine_) == WriteFailure::Busy;
        error_ = busy_ ? BusyText(DriverError(plan.read_error)) : DriverError(plan.read_error);
        return false;
    }
    if (!plan.refusal.isEmpty()) {
        error_ = plan.refusal;
        return false;
    }
    if (access == DatabaseAccess::ReadOnly) {
        missing_ = plan.missing;
        return true;
    }
    if (!plan.steps.empty()) {
        return upgrade();
    }
    checkWritable();
    return true;
}

// The upgrade runs in one transaction, which takes the write lock first:
// the schema is read again under it (another program may have upgraded the
// database meanwhile), each step's result is read back from the engine's
// catalogue, and the transaction commits only when every table has every
// column. A failure rolls everything back. A database that stays busy is
// tried again; one that cannot be written opens for reading only.
bool ResearchDatabase::upgrade()
{
    QSqlDatabase db = database();
    const bool sqlite = engine_ == DatabaseEngine::Sqlite;
    QSqlError failure;
    for (int attempt = 1; attempt <= BusyWait().attempts; ++attempt) {
        QSqlQuery q(db);
        // On a server, the programs that upgrade at the same moment take
        // turns on one lock of the transaction's own (a lock no other use
        // of the database takes), so that each reads the schema as the one
        // before it left it; two CREATE TABLEs at once would otherwise
        // collide in the server's catalogue.
        const bool begun = sqlite ? q.exec(QStringLiteral("BEGIN IMMEDIATE"))
                                  : db.transaction() &&
                                        q.exec(QStringLiteral("SET LOCAL lock_timeout = %1")
                                                   .arg(BusyWait().milliseconds)) &&
                                        q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(%1)")
                                                   .arg(upgrade_lock_key));
        if (!begun) {
            failure = q.lastError().isValid() ? q.lastError() : db.lastError();
            q.finish();
            RollBack(db, engine_);
            if (Classify(failure, engine_) == WriteFailure::Busy) {
                continue;
            }
            break;
        }
        q.finish();
        SchemaPlan plan = PlanSchema(db, engine_);
        QString step_error;
        for (const UpgradeStep* step : plan.steps) {
            if (plan.read_error.isValid() || !step_error.isEmpty()) {
                break;
            }
            const TableDefinition* table = FindTable(QLatin1String(step->table));
            QString statement;
            if (!step->column) {
                statement = CreateTableStatement(*table, engine_);
            } else {
                const auto& columns = table->columns;
                const auto column = std::find_if(columns.begin(), columns.end(), [&](const ResearchColumn& c) {
                    return qstrcmp(c.name, step->column) == 0;
                });
                statement = QStringLiteral("ALTER TABLE %1 ADD COLUMN %2")
                                .arg(QLatin1String(table->name), ColumnDeclaration(*column, engine_));
            }
            if (!q.exec(statement)) {
                plan.read_error = q.lastError();
                break;
            }
            q.finish();
            // What the step made, as the engine itself reports it.
            TableState made;
            QSqlError read_error;
            if (!ReadTable(db, engine_, *table, &made, &read_error)) {
                plan.read_error = read_error;
                break;
            }
            const QString needed = step->column ? QString::fromLatin1(step->column) : QString();
            const bool present = made.kind == QLatin1String("table") &&
                                 (needed.isEmpty() ? made.missing(*table, engine_).isEmpty()
                                                   : made.has(needed, engine_));
            if (!present) {
                step_error = QStringLiteral("after it was added, the database does not show %1.")
                                 .arg(needed.isEmpty() ? QStringLiteral("the table %1 with all its columns")
                                                             .arg(QLatin1String(table->name))
                                                       : QStringLiteral("the column %1 of the table %2")
                                                             .arg(needed, QLatin1String(table->name)));
            }
        }
        if (!plan.read_error.isValid() && step_error.isEmpty() && plan.refusal.isEmpty()) {
            // Nothing is committed that does not give every table and column.
            const SchemaPlan after = PlanSchema(db, engine_);
            if (after.read_error.isValid()) {
                plan.read_error = after.read_error;
            } else if (!after.refusal.isEmpty() || !after.steps.empty()) {
                step_error = after.refusal.isEmpty()
                                 ? QStringLiteral("after the upgrade, the database still lacks %1.")
                                       .arg(after.missing.join(QStringLiteral("; ")))
                                 : after.refusal;
            } else {
                const bool committed = sqlite ? q.exec(QStringLiteral("COMMIT")) : db.commit();
                if (committed) {
                    q.finish();
                    checkWritable();
                    return true;
                }
                plan.read_error = q.lastError().isValid() ? q.lastError() : db.lastError();
            }
        }
        q.finish();
        RollBack(db, engine_);
        if (!plan.refusal.isEmpty()) {
            error_ = plan.refusal;
            return false;
        }
        if (!step_error.isEmpty()) {
            error_ = QStringLiteral("The upgrade of the database to this version failed, and nothing of it "
                                    "was kept: ") + step_error;
            return false;
        }
        failure = plan.read_error;
        if (Classify(failure, engine_) != WriteFailure::Busy) {
            break;
        }
    }
    const SchemaPlan now = PlanSchema(db, engine_);
    const WriteFailure kind = Classify(failure, engine_);
    if (kind == WriteFailure::Other) {
        error_ = QStringLiteral("The upgrade of the database to this version failed, and nothing of it was "
                                "kept: ") + DriverError(failure);
        return false;
    }
    // Read as it is: what it holds can be viewed and exported.
    read_only_ = true;
    missing_ = now.missing;
    read_only_reason_ =
        kind == WriteFailure::Busy
            ? QStringLiteral("another program kept the database busy for %1 seconds (%2). Close the other "
                             "program, or wait until it is done, and start this one again.")
                  .arg(BusyWait().attempts * BusyWait().milliseconds / 1000)
                  .arg(DriverError(failure))
            : QStringLiteral("the database cannot be written (%1).").arg(DriverError(failure));
    return true;
}

// Whether researches can be stored: SQLite tells only when something is
// written, so a table is made in a transaction that is rolled back, which
// leaves the file as it was; PostgreSQL tells the user's privileges.
void ResearchDatabase::checkWritable()
{
    QSqlDatabase db = database();
    QSqlQuery q(db);
    QSqlError failure;
    if (engine_ == DatabaseEngine::Sqlite) {
        if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")) ||
            !q.exec(QStringLiteral("CREATE TABLE vemra_write_check (x INTEGER)"))) {
            failure = q.lastError();
        }
        q.finish();
        RollBack(db, engine_);
    } else {
        QStringList checks;
        for (const TableDefinition* table : DatabaseTables()) {
            checks << QStringLiteral("has_table_privilege(to_regclass('%1'), 'INSERT')")
                          .arg(QString::fromLatin1(table->name).toLower());
        }
        if (!q.exec(QStringLiteral("SELECT current_setting('transaction_read_only') = 'on', %1")
                        .arg(checks.join(QStringLiteral(" AND ")))) ||
            !q.next()) {
            return;
        }
        if (q.value(0).toBool()) {
            read_only_ = true;
            read_only_reason_ = QStringLiteral("the server lets this connection only read (transaction_read_only "
                                               "is on).");
        } else if (!q.value(1).toBool()) {
            read_only_ = true;
            read_only_reason_ = QStringLiteral("the user %1 may read the tables but not store researches in them.")
                                    .arg(db.userName().isEmpty() ? QStringLiteral("of this connection")
                                                                 : db.userName());
        }
        return;
    }
    if (Classify(failure, engine_) == WriteFailure::ReadOnly) {
        read_only_ = true;
        read_only_reason_ = QStringLiteral("the database cannot be written (%1).").arg(DriverError(failure));
    }
}

bool ResearchDatabase::openPostgres(const QString& location, DatabaseAccess access)
{
    PostgresLocation pg;
    if (!ParsePostgresLocation(location, &pg, &error_)) {
        return false;
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL"))) {
        error_ = QStringLiteral("The PostgreSQL driver of Qt SQL is not installed.");
        return false;
    }
    {
        QSqlDatabase db = AddPostgres(name_, pg);
        if (!db.open()) {
            error_ = DriverError(db.lastError());
            return false;
        }
        // The session's first statements wait for the server as every
        // other operation does: within the stated time.
        ServerWait wait(db);
        if (!StartSession(db, access, &error_)) {
            if (wait.expired()) {
                error_ = WaitExpiredText(displayName(), wait.seconds());
            }
            return false;
        }
    }
    if (access == DatabaseAccess::ReadWrite) {
        // An upgrade may wait for the locks of other programs' work.
        return prepareSchema(access);
    }
    // Opened for reading only, the schema is only read: within the stated
    // time as well.
    ServerWait wait(database());
    const bool prepared = prepareSchema(access);
    if (!prepared && wait.expired()) {
        error_ = WaitExpiredText(displayName(), wait.seconds());
    }
    return prepared;
}

bool ResearchDatabase::reconnect()
{
    if (engine_ != DatabaseEngine::PostgreSql || !QSqlDatabase::contains(name_)) {
        error_ = QStringLiteral("The database is not open.");
        return false;
    }
    QSqlDatabase db = QSqlDatabase::database(name_, false);
    db.close();
    if (!db.open()) {
        // One reason: libpq's, without the driver's note that repeats it.
        error_ = DatabaseReason(db.lastError());
        return false;
    }
    bool started = false;
    {
        ServerWait wait(db);
        started = StartSession(db, access_, &error_);
        if (!started && wait.expired()) {
            error_ = WaitExpiredText(displayName(), wait.seconds());
        }
    }
    if (!started) {
        db.close();
        return false;
    }
    return true;
}

// May be called at any time, also twice or before open(). Callers should have let go of their
// queries and copies of database() first, since removing the connection makes them unusable.
void ResearchDatabase::close()
{
    if (!QSqlDatabase::contains(name_)) {
        return;
    }
    {
        QSqlDatabase db = QSqlDatabase::database(name_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(name_);
}

bool ResearchDatabase::isOpen() const
{
    // The name is looked up first because a handle exists only for a registered one; the false
    // keeps the question itself from opening the connection.
    return QSqlDatabase::contains(name_) && QSqlDatabase::database(name_, false).isOpen();
}

QSqlDatabase ResearchDatabase::database() const
{
    // The handle shares the connection and does not own it. When nothing is registered under the
    // name, it is invalid.
    return QSqlDatabase::database(name_, false);
}

bool CreateDatabase(const QString& path, QString* error)
{
    if (IsPostgresLocation(path)) {
        return CreatePostgresTable(path, error);
    }
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    const QFileInfo target(path);
    if (const QString refusal = NewDatabaseFileRefusal(path); !refusal.isEmpty()) {
        return fail(refusal);
    }
    if (!target.absoluteDir().exists()) {
        return fail(QStringLiteral("The folder %1 does not exist.").arg(target.absolutePath()));
    }
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE"))) {
        return fail(QStringLiteral("The SQLite driver of Qt SQL is not installed."));
    }

    // The table is built in a temporary file beside the target, which only
    // takes the target's name when it is complete.
    // It has the rights any new file gets, so that other accounts of the
    // testing computer can open the database as the folder allows.
    QString create_error;
    const QString temp_path = CreateFileBeside(target.absoluteFilePath(), QStringLiteral(".vemra-"),
                                               QStringLiteral(".db"), &create_error);
    if (temp_path.isEmpty()) {
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, create_error));
    }

    const QString connection = QStringLiteral("vemra-create-database");
    QString sql_error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temp_path);
        if (!db.open()) {
            sql_error = DriverError(db.lastError());
        } else {
            QSqlQuery q(db);
            // Write-ahead logging is kept in the file: programs opening it
            // at the same time then find it in that mode already.
            bool created = q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            for (const TableDefinition* table : DatabaseTables()) {
                created = created && q.exec(CreateTableStatement(*table, DatabaseEngine::Sqlite));
            }
            if (!created) {
                sql_error = DriverError(q.lastError());
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);

    if (!sql_error.isEmpty()) {
        QFile::remove(temp_path);
        QFile::remove(temp_path + QStringLiteral("-wal"));
        QFile::remove(temp_path + QStringLiteral("-shm"));
        if (FolderIsFull(target.absolutePath())) {
            return fail(QStringLiteral("Cannot create %1: the folder %2 is full (%3).")
                            .arg(path, QDir::toNativeSeparators(target.absolutePath()), sql_error));
        }
        return fail(QStringLiteral("Cannot create %1: %2").arg(path, sql_error));
    }
    // rename() never replaces an existing file, so a file that appeared
    // meanwhile is not overwritten either.
    if (!QFile::rename(temp_path, target.absoluteFilePath())) {
        QFile::remove(temp_path);
        return fail(QStringLiteral("Cannot create %1: the file could not be put in place.").arg(path));
    }
    return true;
}

void SetDatabaseBusyWait(int milliseconds, int attempts)
{
    BusyWait().milliseconds = std::max(0, milliseconds);
    BusyWait().attempts = std::max(1, attempts);
}

QString OpenFailureText(const ResearchDatabase& database)
{
    if (database.lastFailureBusy()) {
        return QStringLiteral("The database %1 was found, but it could not be read.\n%2\n"
                              "Researches cannot be stored in this run.")
            .arg(DatabaseDisplayName(), database.lastError());
    }
    return ConnectFailureText(database.lastError());
}

QString ReadOnlyWarningText(const ResearchDatabase& database)
{
    const QString shown = DatabaseDisplayName();
    const QString after =
        QStringLiteral("\nIt is open for reading only: its researches can be viewed and exported, but the researches "
                       "of this run cannot be stored in it, so Save in a Database is switched off.");
    if (!database.missingParts().isEmpty()) {
        return QStringLiteral("The database %1 was found, but it needs a one-time upgrade to this version of the "
                              "program (%2), which could not be written: %3")
                   .arg(shown, NameList(database.missingParts()), database.readOnlyReason()) +
               after;
    }
    return QStringLiteral("The database %1 can be read but not written: %2").arg(shown, database.readOnlyReason()) +
           after;
}

// Explains a failed connection according to where the location came from. It reads the location
// now in force and not one passed in, so it fits only a failure to open that location.
QString ConnectFailureText(const QString& error)
{
    QString where;
    // The default can lie in the user's data folder or in the working directory, and each needs
    // other advice; the remaining cases are locations set explicitly.
    if (DatabaseLocationIsDefault() && ProgramDefaultDatabase().in_data_folder) {
        where = QStringLiteral("The program looked for it at %1, in your data folder. It creates a database "
                               "there only at its first start, when that folder does not exist yet, and "
                               "never replaces a database that was moved or deleted: put it back, or "
                               "create an empty one with vemra --create-database.\n")
                    .arg(QDir::toNativeSeparators(DatabaseLocation()));
    } else if (DatabaseLocationIsDefault()) {
        where = QStringLiteral("This database must exist in the working directory of this program.\n"
                               "You must not change the name of the database or its location.\n");
    } else if (IsPostgresLocation(DatabaseLocation())) {
        where = QStringLiteral("The program tried the PostgreSQL server that --database named.\n");
    } else {
        where = QStringLiteral("The program looked for it at %1, where --database named it.\n")
                    .arg(QDir::toNativeSeparators(QFileInfo(DatabaseLocation()).absoluteFilePath()));
    }
    return QStringLiteral("Unable to connect to database: %1.\n").arg(DatabaseDisplayName()) + where +
           QStringLiteral("The following error occurred while trying to connect: \n\n") + error;
}

bool BackupDatabase(const QString& location, const QString& file, qint64* rows, QString* error)
{
    auto fail = [error](const QString& text) {
        if (error) {
            *error = text;
        }
        return false;
    };
    if (IsPostgresLocation(location)) {
        return fail(QStringLiteral(
            "%1 is a PostgreSQL database: back it up with the server's own tool, for example "
            "pg_dump --table=vemra --file=FILE DBNAME. Nothing was written.")
                        .arg(DisplayNameOf(location)));
    }
    const QFileInfo target(file);
    if (const QString refusal = NewDatabaseFileRefusal(file); !refusal.isEmpty()) {
        return fail(refusal);
    }
    if (!target.absoluteDir().exists()) {
        return fail(QStringLiteral("The folder %1 does not exist.").arg(target.absolutePath()));
    }
    // Read only: a backup leaves the database byte for byte as it was.
    ResearchDatabase source(QStringLiteral("vemra-backup-source"));
    if (!source.open(location, DatabaseAccess::ReadOnly)) {
        return fail(QStringLiteral("Cannot open the database %1: %2").arg(location, source.lastError()));
    }
    QString create_error;
    const QString temp_path = CreateFileBeside(target.absoluteFilePath(), QStringLiteral(".vemra-backup-"),
                                               QStringLiteral(".db"), &create_error);
    if (temp_path.isEmpty()) {
        return fail(QStringLiteral("Cannot create %1: %2").arg(file, create_error));
    }
    // Research data is personal data: the copy is as open as the database
    // (and, while it is written, writable by its owner).
    const QFileDevice::Permissions source_rights = QFileInfo(location).permissions();
    QFile::setPermissions(temp_path, source_rights | QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    auto fail_removing = [&](const QString& text) {
        QFile::remove(temp_path);
        QFile::remove(temp_path + QStringLiteral("-journal"));
        return fail(text);
    };
    {
        // One read transaction: the copy is the database as one moment
        // left it, whatever is written meanwhile.
        QSqlQuery q(source.database());
        // VACUUM INTO writes only its new file, but query_only, which a
        // reading connection may have, refuses it too.
        q.exec(QStringLiteral("PRAGMA query_only=OFF"));
        q.prepare(QStringLiteral("VACUUM INTO ?"));
        q.addBindValue(temp_path);
        if (!q.exec()) {
            const QString text = DriverError(q.lastError());
            source.close();
            return fail_removing(QStringLiteral("Cannot copy %1: %2").arg(location, text));
        }
    }
    source.close();

    const QString connection = QStringLiteral("vemra-backup-check");
    QString check_error;
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(SqliteUri(temp_path, "ro"));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            check_error = DriverError(db.lastError());
        } else {
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("PRAGMA integrity_check")) || !q.next()) {
                check_error = DriverError(q.lastError());
            } else if (q.value(0).toString() != QLatin1String("ok")) {
                check_error = QStringLiteral("the integrity check found: %1").arg(q.value(0).toString());
            } else if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra")) || !q.next()) {
                check_error = DriverError(q.lastError());
            } else {
                count = q.value(0).toLongLong();
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!check_error.isEmpty()) {
        return fail_removing(QStringLiteral("The copy of %1 is not sound, so it was removed: %2")
                                 .arg(location, check_error));
    }
    // SQLite does not sync the file VACUUM INTO writes: the copy is on the
    // disk before it takes the backup's name, and that name after.
    {
        QFile copy(temp_path);
        if (!copy.open(QIODevice::ReadWrite) || !SyncFile(copy)) {
            return fail_removing(QStringLiteral("Cannot write %1: %2").arg(file, copy.errorString()));
        }
    }
    QFile::setPermissions(temp_path, source_rights);
    // rename() never replaces a file, so one that appeared meanwhile stays.
    if (!QFile::rename(temp_path, target.absoluteFilePath())) {
        return fail_removing(QStringLiteral("Cannot create %1: the file could not be put in place.").arg(file));
    }
    SyncFolder(target.absolutePath());
    if (rows) {
        *rows = count;
    }
    return true;
}

} // namespace vemra
