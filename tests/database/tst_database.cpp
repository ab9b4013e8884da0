// The database layer on a real engine: VEMRA_TEST_ENGINE=sqlite runs it on
// SQLite files, VEMRA_TEST_ENGINE=postgresql on the throwaway server whose
// URL and password the pg-server fixture left in VEMRA_TEST_PG_STATE.
// Every test starts on a freshly created table.
#include "app/CommandLine.h"
#include "database/PagedTableModel.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"
#include "support/PgAdmin.h"
#include "support/OtherConnection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTextStream>
#include <QtTest>

#include <unistd.h>

using namespace vemra;

namespace {

// Anything but the exact text "postgresql", an unset variable included, means SQLite. It is a free
// function because main has to choose the test classes before a fixture exists.
bool UsesPostgres()
{
    return qgetenv("VEMRA_TEST_ENGINE") == "postgresql";
}

// A value read back, as text: SQLite gives times as text, PostgreSQL as
// QTime; a column left unwritten reads as "NULL".
QString Text(const QVariant& v)
{
    // This test has to come first: a null QVariant turns into an empty string, and an unwritten
    // column would then look the same as a stored empty text, which the item tests tell apart.
    if (v.isNull()) {
        return QStringLiteral("NULL");
    }
    if (v.typeId() == QMetaType::QTime) {
        return v.toTime().toString(QStringLiteral("HH:mm:ss"));
    }
    return v.toString();
}

// PostgreSQL hands over a QDateTime, SQLite a text in whole seconds, read here as local time. A
// text of another form gives an invalid QDateTime, which the caller checks.
QDateTime Stamp(const QVariant& v)
{
    if (v.typeId() == QMetaType::QDateTime) {
        return v.toDateTime();
    }
    return QDateTime::fromString(v.toString(), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// A research with every kind of value the insert has to treat: texts with blanks and control
// characters around them, texts that are too long, a text of blanks only, an absent probability,
// and two items. Tests change single members of it and count on its two items being numbered 1 and
// 2, so a change here moves many expected values.
ResearchRow FullRow()
{
    ResearchRow row;
    row.name_ = QStringLiteral("  \tAnna\x01 ");
    // 60 letters, of which 50 are to be stored. SQLite does not enforce the length in a
    // VARCHAR(50) declaration, so on that engine the cut cannot come from the database.
    row.surname = QStringLiteral("Abcdefghij").repeated(6);
    // 49 letters and a character outside the BMP make 50 characters.
    row.field1 = QString(49, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80") + QStringLiteral("tail");
    // Written as UTF-8 bytes, the letters do not depend on the encoding of this source file; the
    // same text is expected back from both engines.
    row.field2 = QString::fromUtf8("\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD");
    // Blanks only: this is expected back as NULL, not as a text.
    row.field3 = QStringLiteral(" \n ");
    row.age = 34;
    row.gender = QStringLiteral("F");
    row.form = 2;
    row.items = 24;
    row.diameter = 40;
    row.timer1 = 1000;
    row.timer2 = 200;
    row.timer3 = 3000;
    row.width = 1024;
    row.height = 768;
    row.second = 1;
    row.second_cnt = 5;
    row.second_error = 0;
    // The six counts go, in this order, to the columns no_error, error_10, error_20, error_30,
    // error_50 and error_100. They add up to the 24 items.
    row.bins = {3, 10, 6, 3, 1, 1};
    row.M = 12.34567;
    row.SD = 0.5;
    row.ML = 10.00001;
    row.SDL = 1.25;
    row.MR = 14.69133;
    row.SDR = 2.0;
    row.MU = 11.0;
    row.SDU = 3.33333;
    row.MD = 13.69134;
    row.SDD = 0.0;
    row.t_p_LR = 0.04321;
    row.t_p_UD = std::nullopt;  // the cell showed "*"
    row.ANOVA_p_LR = 1.0;
    row.ANOVA_p_UD = 0.00001;
    row.duration = QTime(0, 20, 5);
    // Two items, the second without an answer typed.
    ItemRow first;
    first.item = 1;
    first.stimulus_x = 100;
    first.stimulus_y = 80;
    first.response_x = 130;
    first.response_y = 90;
    first.error = 11.62278;
    first.error_class = 1;
    first.side_lr = QStringLiteral("L");
    first.side_ud = QStringLiteral("U");
    first.second_stimulus = QStringLiteral("40213");
    first.second_answer = QString::fromUtf8("4021\xC5\xBE");
    first.second_result = QStringLiteral("Error");
    first.timing.timing_source = QStringLiteral("vblank");
    first.timing.refresh_hz = 59.94;
    first.timing.stimulus_onset_ms = 3002.625;
    first.timing.stimulus_ms = 100.125;
    first.timing.stimulus_frames = 6;
    first.timing.frames_missed = 1;
    first.timing.response_ms = 812.0;
    first.timing.final_response_ms = 900.5;
    first.timing.answer_ms = 1500.0;
    // A measured zero: it must come back as 0 and not as NULL, which would say that it was not
    // measured.
    first.timing.item_start_ms = 0.0;
    first.timing.response_onset_ms = 5083.333;
    // Its measures in degrees; the second item has a stimulus on the
    // centre: no gain and no angle.
    first.angles = ItemAngles{12.5, 11.75, 0.625, 0.25, -0.75, 0.94, -2.5, 0.1, 0.2};
    // The second item starts as a copy, so what is not set below stays as in the first, among it
    // the second task's stimulus "40213" and its result "Error".
    ItemRow second = first;
    second.item = 2;
    second.stimulus_x = 900;
    second.stimulus_y = 700;
    second.response_x = 900;
    second.response_y = 700;
    second.error = 0.0;
    second.error_class = 0;
    second.side_lr = QStringLiteral("R");
    second.side_ud = QStringLiteral("D");
    // Empty but not null. It is to be stored as an empty text, whereas the null QString that other
    // tests put here is to be stored as NULL.
    second.second_answer = QStringLiteral("");
    // Measured on the timer path, nothing clicked yet.
    second.timing = ItemTiming{};
    // The timing was replaced by a fresh one just above, so everything but the three members set
    // here is absent and expected as NULL in the table.
    second.timing.timing_source = QStringLiteral("timer");
    second.timing.refresh_hz = 60.0;
    second.timing.item_start_ms = 7016.5;
    // The two absent values are the gain and the angular error. The last two numbers have no
    // column in the item table; the expected rows of storesTheItemsWithTheResearch go from the
    // seven degree columns straight on to the two later times.
    second.angles = ItemAngles{0.0, 1.5, 1.5, 1.25, 1.5, std::nullopt, std::nullopt, 0.1, 0.2};
    row.item_rows = {first, second};
    return row;
}

} // namespace

// The engine under test and a fresh table for each test.
class DatabaseFixture : public QObject {
protected:
    // Set once by prepareEngine and fixed for the whole test class; freshTable and the helpers
    // below branch on it.
    bool postgres_ = false;
    // One folder for all tests of the class, deleted with the fixture object. Files of earlier
    // tests are still in it, so a new one needs a name not used before.
    QTemporaryDir dir_;
    QString location_;
    QString url_;
    QString password_;
    // Raised before each use in a file name, so that no two databases made in dir_ share a name.
    int files_ = 0;
    // The connection under test. freshTable replaces it for each test, cleanup closes it, and
    // tests that swap the tables or hold locks themselves reset it first, so that it does not
    // stand in their way.
    std::unique_ptr<ResearchDatabase> con_;

    // Has to run before freshTable, which uses url_ and postgres_. A QVERIFY that fails here
    // returns from this function only, but as it is the whole body of initTestCase, Qt Test then
    // runs none of the class's tests.
    void prepareEngine()
    {
        QVERIFY(dir_.isValid());
        postgres_ = UsesPostgres();
        if (!postgres_) {
            return;
        }
        const QString state = qEnvironmentVariable("VEMRA_TEST_PG_STATE");
        QVERIFY2(!state.isEmpty(), "VEMRA_TEST_PG_STATE names no server");
        QFile url(state + QStringLiteral("/url"));
        QFile password(state + QStringLiteral("/password"));
        QVERIFY2(url.open(QIODevice::ReadOnly) && password.open(QIODevice::ReadOnly),
                 "the PostgreSQL test server is not running (see the pg_server_start test)");
        // Trimmed, since a line end read from the file would become part of the URL or of the
        // password.
        url_ = QString::fromUtf8(url.readAll()).trimmed();
        password_ = QString::fromUtf8(password.readAll()).trimmed();
        QVERIFY(!url_.isEmpty() && !password_.isEmpty());
        // The password reaches libpq the standard way only; this user's own
        // ~/.pgpass stays out of the tests.
        qputenv("PGPASSWORD", password_.toUtf8());
        qputenv("PGPASSFILE", dir_.filePath(QStringLiteral("no-pgpass")).toUtf8());
    }

    // The server's tables, and a view or an index a test put in their place.
    bool dropTables()
    {
        // Each name is dropped as what it really is, because DROP TABLE fails on a view or an
        // index. CASCADE and IF EXISTS make the order irrelevant: a relation already gone with
        // another is passed over. With none of the names present string_agg gives NULL, and the
        // block executes SELECT 1 instead. The names are in lower case because PostgreSQL folds
        // unquoted names to it.
        return adminExec(QStringLiteral(
            "DO $$ BEGIN EXECUTE coalesce((SELECT string_agg(format('DROP %s IF EXISTS %I CASCADE', "
            "CASE c.relkind WHEN 'v' THEN 'VIEW' WHEN 'i' THEN 'INDEX' ELSE 'TABLE' END, c.relname), '; ') "
            "FROM pg_class c WHERE c.relname IN ('vemra', 'vemraitems', 'vemradisplay', 'vemrauuid', 'vemramarkers') AND "
            "c.relnamespace = 'public'::regnamespace), 'SELECT 1'); END $$"));
    }

    void freshTable()
    {
        // On the server all tests share one database, so the tables have to go first; on SQLite a
        // new file takes the place of the old one and nothing needs dropping.
        if (postgres_) {
            QVERIFY(dropTables());
            location_ = url_;
        } else {
            location_ = dir_.filePath(QStringLiteral("Vemra%1.db").arg(++files_));
        }
        QString error;
        // The tables are made by the program's own CreateDatabase, so the tests run on the schema
        // it gives its users.
        QVERIFY2(CreateDatabase(location_, &error), qPrintable(error));
        con_ = std::make_unique<ResearchDatabase>();
        QVERIFY2(con_->open(location_), qPrintable(con_->lastError()));
        // open was given nothing but the location, so this also checks that the engine is told
        // from its form: a URL or a path.
        QCOMPARE(con_->engine(), postgres_ ? DatabaseEngine::PostgreSql : DatabaseEngine::Sqlite);
    }

    // A connection of its own, as another program would have.
    QSqlRecord readRow(qint64 id)
    {
        // A second connection sees only what has been committed, so a row read here has left the
        // insert's transaction. The name "check" keeps it apart from the connection in con_.
        ResearchDatabase check(QStringLiteral("check"));
        if (!check.open(location_)) {
            qWarning() << check.lastError();
            return {};
        }
        QSqlQuery q(check.database());
        q.prepare(QStringLiteral("SELECT * FROM Vemra WHERE id = ?"));
        q.addBindValue(id);
        // A failed query and a missing row both end in an empty record, with a warning in the log;
        // callers test isEmpty before they look at columns.
        if (!q.exec() || !q.next()) {
            qWarning() << q.lastError().text();
            return {};
        }
        return q.record();
    }

    int rowCount(const QString& table = QStringLiteral("Vemra"))
    {
        return rowCount(table, *con_);
    }
    // The table name is put into the text because SQL takes no bound value for a name. The result
    // -1 stands for a failed query and matches no count a test expects.
    int rowCount(const QString& table, ResearchDatabase& db)
    {
        QSqlQuery q(db.database());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)) || !q.next()) {
            return -1;
        }
        return q.value(0).toInt();
    }

    // The item rows of a research, each as the texts of its columns.
    QList<QStringList> itemRows(ResearchDatabase& db, qint64 id)
    {
        // The texts stand in the order of the table's columns, and the tests pick them by number,
        // for example 6 for the error and 13 for timing_source. A column inserted in the middle of
        // the table would shift all of them. A failed query gives an empty list, like a research
        // without items.
        QSqlQuery q(db.database());
        q.prepare(QStringLiteral("SELECT * FROM VemraItems WHERE research_id = ? ORDER BY item"));
        q.addBindValue(id);
        QList<QStringList> rows;
        if (!q.exec()) {
            qWarning() << q.lastError().text();
            return rows;
        }
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i) {
                row << Text(q.value(i));
            }
            rows << row;
        }
        return rows;
    }

    QStringList columnNames(ResearchDatabase& db, const QString& table)
    {
        QSqlQuery q(db.database());
        QStringList names;
        // A condition that is never true gives the description of the columns without reading a
        // row. The order is the table's own; an empty list means that the table could not be read.
        if (q.exec(QStringLiteral("SELECT * FROM %1 WHERE 1 = 0").arg(table))) {
            for (int i = 0; i < q.record().count(); ++i) {
                names << q.record().fieldName(i);
            }
        }
        return names;
    }

    // How the table Vemra is declared: SQLite's own text of its CREATE
    // statement, or PostgreSQL's catalogue of its columns.
    QString vemraDeclaration(ResearchDatabase& db)
    {
        QSqlQuery q(db.database());
        // The result is meant for comparison with another one from the same engine. On SQLite it
        // is the exact text of the statement, so even a changed blank counts as a difference; on
        // the server it is one line for each column, in the order of the columns.
        const QString sql = postgres_
                                ? QStringLiteral("SELECT column_name || ' ' || data_type || ' ' || "
                                                 "coalesce(character_maximum_length::text, '') || ' ' || "
                                                 "coalesce(datetime_precision::text, '') || ' ' || "
                                                 "coalesce(column_default, '') || ' ' || is_identity || ' ' || "
                                                 "is_nullable FROM information_schema.columns WHERE "
                                                 "table_name = 'vemra' ORDER BY ordinal_position")
                                : QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'Vemra'");
        QStringList lines;
        if (!q.exec(sql)) {
            qWarning() << q.lastError().text();
        }
        while (q.next()) {
            lines << q.value(0).toString();
        }
        return lines.join(QLatin1Char('\n'));
    }

    // A database as the version before the item table left it, with two
    // researches: the file it wrote, or the table it created on the server.
    // A database as an earlier version made it: before the item table
    // ("previous-version") or before the items' timing ("items-version").
    QString previousVersionDatabase(const QString& version = QStringLiteral("previous-version"))
    {
        // Each fixture folder holds the same database twice, as an SQLite file and as a script for
        // the server. An empty result means that it could not be set up.
        const QString data = qEnvironmentVariable("VEMRA_TEST_DATA") + QLatin1Char('/') + version + QLatin1Char('/');
        if (postgres_) {
            QFile sql(data + QStringLiteral("vemra-postgresql.sql"));
            if (!sql.open(QIODevice::ReadOnly) || !dropTables()) {
                return QString();
            }
            // The script is cut at every semicolon, so the fixture must not have one inside a
            // literal or a comment.
            for (const QString& statement : QString::fromUtf8(sql.readAll()).split(QLatin1Char(';'))) {
                QString text = statement;
                // Comment lines are taken out after the cut. A piece that held nothing else is
                // then blank and is skipped, instead of being sent as an empty statement.
                text.remove(QRegularExpression(QStringLiteral("^--[^\n]*\n"), QRegularExpression::MultilineOption));
                if (!text.trimmed().isEmpty() && !adminExec(text)) {
                    return QString();
                }
            }
            return url_;
        }
        const QString copy = dir_.filePath(QStringLiteral("previous%1.db").arg(++files_));
        if (!QFile::copy(data + QStringLiteral("Vemra.db"), copy)) {
            return QString();
        }
        // QFile::copy takes over the permissions of its source. If the fixtures lie in a tree that
        // is read-only, the copy would be too, and the upgrade under test could not write it.
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return copy;
    }

    // A database made by `statements` alone, as another version or another
    // program left it: an SQLite file in the rollback journal, or the
    // tables on the server.
    QString madeDatabase(const QStringList& statements)
    {
        if (postgres_) {
            if (!dropTables()) {
                return QString();
            }
            // Stops at the first statement the server refuses; the empty result then makes the
            // test fail before it opens anything.
            for (const QString& statement : statements) {
                if (!adminExec(statement)) {
                    return QString();
                }
            }
            return url_;
        }
        const QString path = dir_.filePath(QStringLiteral("made%1.db").arg(++files_));
        bool ok = true;
        {
            // The block ends the lives of db and q before removeDatabase is called. Qt warns about
            // a connection that is still in use when it is removed, and its queries stop working.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("made"));
            db.setDatabaseName(path);
            ok = db.open();
            QSqlQuery q(db);
            for (const QString& statement : statements) {
                // After a first failure ok stays false, so the remaining statements are passed
                // over and only the one that failed is logged.
                if (ok && !q.exec(statement)) {
                    qWarning() << statement << q.lastError().text();
                    ok = false;
                }
            }
            q.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("made"));
        return ok ? path : QString();
    }

    // The schema as of before the upgrade step `before`: the tables that
    // later steps create left out, the columns that later steps add left
    // out of theirs; with a research and, where the table is there, its
    // first item.
    QStringList schemaBefore(std::size_t before)
    {
        // The schema is worked out backwards from the program's own list of upgrade steps, so a
        // step added there is covered here without a change. With before equal to the number of
        // steps nothing is left out and the result is the current schema; with 0 every table and
        // column that a step adds is missing.
        const auto& steps = UpgradeSteps();
        // Looks for a step at or after `before` that adds the given column or, when column is
        // null, creates the table. A step that creates a table has a null column itself, which is
        // how the two kinds are told apart.
        auto added_later = [&](const char* table, const char* column) {
            for (std::size_t i = before; i < steps.size(); ++i) {
                if (QLatin1String(steps[i].table) == QLatin1String(table) &&
                    (column ? steps[i].column && QLatin1String(steps[i].column) == QLatin1String(column)
                            : !steps[i].column)) {
                    return true;
                }
            }
            return false;
        };
        const DatabaseEngine engine = postgres_ ? DatabaseEngine::PostgreSql : DatabaseEngine::Sqlite;
        QStringList statements;
        for (const TableDefinition* table : DatabaseTables()) {
            if (added_later(table->name, nullptr)) {
                continue;
            }
            std::vector<ResearchColumn> columns;
            for (const ResearchColumn& c : table->columns) {
                if (!added_later(table->name, c.name)) {
                    columns.push_back(c);
                }
            }
            // The constraints are kept even where columns are left out, and the statement is
            // written by the same function the program uses for the engine.
            statements << CreateTableStatement(TableDefinition{table->name, columns, table->sqlite_constraints,
                                                               table->postgresql_constraints},
                                               engine);
        }
        // In a table just created this row gets the id 1, which the item below refers to. Its name
        // starts with "Old", by which openingAnOldDatabase finds it again.
        statements << QStringLiteral("INSERT INTO Vemra (name_, age) VALUES ('Old', 30)");
        if (!added_later("VemraItems", nullptr)) {
            statements << QStringLiteral("INSERT INTO VemraItems (research_id, item, stimulus_x) VALUES (1, 1, 100)");
        }
        return statements;
    }

    // What a refused opening must leave as it was: the file's bytes and
    // the files beside it, or the server's catalogue of the two tables.
    QString fingerprint(const QString& location)
    {
        if (!postgres_) {
            QFile f(location);
            if (!f.open(QIODevice::ReadOnly)) {
                return QString();
            }
            // The hash covers the content. The list of files whose names start with the database's
            // name covers what SQLite may leave beside it, such as files ending in -wal, -shm or
            // -journal. A file that cannot be read gives an empty text, so callers check that the
            // first fingerprint is not empty.
            return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex()) +
                   QDir(QFileInfo(location).path())
                       .entryList({QFileInfo(location).fileName() + QLatin1Char('*')}, QDir::Files | QDir::Hidden)
                       .join(QLatin1Char(' '));
        }
        QStringList relations;
        // One line for each relation with its kind and its columns, each with its NOT NULL flag.
        // Rows are not part of it, so on the server a fingerprint shows a changed schema but no
        // changed data.
        if (!adminExec(QStringLiteral("SELECT c.relname || ' ' || c.relkind::text || ' ' || coalesce(string_agg(a.attname || "
                                      "':' || a.attnotnull::text, ',' ORDER BY a.attnum), '') FROM pg_class c "
                                      "LEFT JOIN pg_attribute a ON a.attrelid = c.oid AND a.attnum > 0 AND NOT "
                                      "a.attisdropped WHERE c.relname IN ('vemra', 'vemraitems', 'vemrauuid') GROUP BY c.relname, "
                                      "c.relkind ORDER BY c.relname"),
                       nullptr, QString(), &relations)) {
            return QString();
        }
        return relations.join(QLatin1Char('\n'));
    }

    // Runs on the connection under test. Failures are logged here, because the callers wrap it in
    // a QVERIFY that would show no reason.
    bool exec(const QString& sql)
    {
        QSqlQuery q(con_->database());
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
        return true;
    }

    // A statement on the server through a connection that needs no table
    // and is not the program's, to the test database or to `database`;
    // `rows` receives the number of rows it gave, `values` their first
    // column.
    bool adminExec(const QString& sql, int* rows = nullptr, const QString& database = QString(),
                   QStringList* values = nullptr)
    {
        QStringList got;
        // Always uses url_, also when a test works with another user's URL, so the statement runs
        // with the rights of the server's test account.
        const bool ok = test::PgAdminExec(url_, sql, database, &got);
        if (rows) {
            *rows = int(got.size());
        }
        if (values) {
            *values << got;
        }
        return ok;
    }
};

class tst_database : public DatabaseFixture {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls initTestCase once for the class, but init and cleanup around every test and
    // every data row, so each row of a data-driven test starts on fresh tables too.
    void initTestCase() { prepareEngine(); }
    void init() { freshTable(); }
    // Runs after a failed test as well, so no connection is left open on tables that the next init
    // drops.
    void cleanup() { con_.reset(); }

    void storesEveryColumn()
    {
        QString error;
        const qint64 id = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        const QSqlRecord r = readRow(id);
        QVERIFY(!r.isEmpty());

        // Compared as texts, since the two engines give different types for the same column. The
        // strings show what the insert makes of FullRow: "Anna" without its blanks and control
        // characters, 50 of 60 letters, and NULL for the text of blanks.
        const QList<std::pair<const char*, QString>> expected = {
            {"id", QString::number(id)},
            {"name_", QStringLiteral("Anna")},
            {"surname", QStringLiteral("Abcdefghij").repeated(5)},
            {"age", QStringLiteral("34")},
            {"gender", QStringLiteral("F")},
            {"field1", QString(49, QLatin1Char('x')) + QString::fromUtf8("\xF0\x9F\x98\x80")},
            {"field2", QString::fromUtf8("\xC5\xBDlu\xC5\xA5ou\xC4\x8Dk\xC3\xBD")},
            {"field3", QStringLiteral("NULL")},
            {"form", QStringLiteral("2")},
            {"items", QStringLiteral("24")},
            {"diameter", QStringLiteral("40")},
            {"timer1", QStringLiteral("1000")},
            {"timer2", QStringLiteral("200")},
            {"timer3", QStringLiteral("3000")},
            {"width", QStringLiteral("1024")},
            {"height", QStringLiteral("768")},
            {"second", QStringLiteral("1")},
            {"second_cnt", QStringLiteral("5")},
            {"second_error", QStringLiteral("0")},
            {"no_error", QStringLiteral("3")},
            {"error_10", QStringLiteral("10")},
            {"error_20", QStringLiteral("6")},
            {"error_30", QStringLiteral("3")},
            {"error_50", QStringLiteral("1")},
            {"error_100", QStringLiteral("1")},
            {"t_p_UD", QStringLiteral("NULL")},
            {"duration", QStringLiteral("00:20:05")},
        };
        for (const auto& [column, text] : expected) {
            // An unknown name gives a null value, which Text turns into "NULL". For field3 and
            // t_p_UD that is the expected text, so a missing column would pass without this line.
            QVERIFY2(r.indexOf(QLatin1String(column)) >= 0, column);
            QCOMPARE(Text(r.value(QLatin1String(column))), text);
        }
        // Real numbers are compared as doubles, because their texts may differ between the
        // engines. The check for null comes first: a null read as a double is 0, which is the very
        // value expected for SDD.
        const QList<std::pair<const char*, double>> reals = {
            {"M", 12.34567},  {"SD", 0.5},         {"ML", 10.00001},     {"SDL", 1.25},
            {"MR", 14.69133}, {"SDR", 2.0},        {"MU", 11.0},         {"SDU", 3.33333},
            {"MD", 13.69134}, {"SDD", 0.0},        {"t_p_LR", 0.04321},  {"ANOVA_p_LR", 1.0},
            {"ANOVA_p_UD", 0.00001},
        };
        for (const auto& [column, value] : reals) {
            const QVariant v = r.value(QLatin1String(column));
            QVERIFY2(!v.isNull(), column);
            QCOMPARE(v.toDouble(), value);
        }
    }

    void leavesOutEmptyTextsSecondTaskAndStarredValues()
    {
        ResearchRow row = FullRow();
        row.name_ = QString();
        row.surname = QStringLiteral("   ");
        row.field1 = QStringLiteral("\t");
        row.field2 = QString();
        row.field3 = QStringLiteral("\r\n");
        row.gender = QStringLiteral("M");
        row.second = 0;  // no second task: its count and errors stay unwritten
        row.second_cnt = 5;
        row.second_error = 2;
        // All four probabilities are absent at once, so the insert has to manage with none of them
        // as well as with the single one missing in FullRow.
        row.t_p_LR = row.t_p_UD = row.ANOVA_p_LR = row.ANOVA_p_UD = std::nullopt;
        row.duration = QTime(23, 59, 59);
        QString error;
        const qint64 id = InsertResearch(*con_, row, &error);
        QVERIFY2(id > 0, qPrintable(error));
        const QSqlRecord r = readRow(id);
        QVERIFY(!r.isEmpty());
        // Checked with isNull rather than through Text, so an empty text stored in place of NULL
        // fails here.
        for (const char* column : {"name_", "surname", "field1", "field2", "field3", "second_cnt",
                                   "second_error", "t_p_LR", "t_p_UD", "ANOVA_p_LR", "ANOVA_p_UD"}) {
            QVERIFY2(r.value(QLatin1String(column)).isNull(), column);
        }
        QCOMPARE(Text(r.value(QStringLiteral("gender"))), QStringLiteral("M"));
        QCOMPARE(Text(r.value(QStringLiteral("second"))), QStringLiteral("0"));
        QCOMPARE(r.value(QStringLiteral("M")).toDouble(), 12.34567);
        QCOMPARE(Text(r.value(QStringLiteral("duration"))), QStringLiteral("23:59:59"));
    }

    void idsIncreaseAndDatabaseStampsTheRow()
    {
        // The stamp may hold whole seconds only: a row written at 12:00:00.9 then reads 12:00:00,
        // earlier than the moment the insert began. Two seconds on either side allow for that,
        // while a stamp in UTC would be off by whole hours wherever local time differs from it.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2);
        QList<qint64> ids;
        for (int i = 0; i < 3; ++i) {
            ResearchRow row = FullRow();
            row.name_ = QStringLiteral("R%1").arg(i);
            QString error;
            ids << InsertResearch(*con_, row, &error);
            QVERIFY2(ids.last() > 0, qPrintable(error));
        }
        const QDateTime after = QDateTime::currentDateTime().addSecs(2);
        // The ids have to rise in the order of the inserts; that they follow each other without a
        // gap is not asked for.
        QVERIFY(ids[0] < ids[1] && ids[1] < ids[2]);
        for (int i = 0; i < 3; ++i) {
            const QSqlRecord r = readRow(ids[i]);
            QCOMPARE(Text(r.value(QStringLiteral("name_"))), QStringLiteral("R%1").arg(i));
            const QDateTime stamp = Stamp(r.value(QStringLiteral("DateStamp")));
            QVERIFY2(stamp.isValid(), qPrintable(Text(r.value(QStringLiteral("DateStamp")))));
            // Local time: the stamp reads as this computer's clock does.
            QVERIFY2(stamp >= before && stamp <= after, qPrintable(stamp.toString(Qt::ISODate)));
        }
    }

    void tellsTheViewOfEachStoredRow()
    {
        QList<qint64> seen;
        // The handler keeps a reference to the local list, so nothing may be inserted through con_
        // once this test has returned. cleanup destroys con_ right after it.
        con_->setRowInsertedHandler([&seen](qint64 id) { seen << id; });
        QString error;
        const qint64 id = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        ResearchRow refused = FullRow();
        refused.name_ = QStringLiteral("x");
        // Closing first makes the insert fail before it reaches a table. The handler must then
        // stay silent, so the list at the end holds the first id alone.
        con_->close();
        QCOMPARE(InsertResearch(*con_, refused, &error), qint64(-1));
        QCOMPARE(error, QStringLiteral("The database is not open."));
        QCOMPARE(seen, QList<qint64>{id});
    }

    void failedInsertLeavesNothingAndTheNextOneWorks()
    {
        QString error;
        const qint64 first = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(first > 0, qPrintable(error));
        // The database refuses a row with age 999.
        QVERIFY(exec(postgres_ ? QStringLiteral("ALTER TABLE Vemra ADD CONSTRAINT age_refused CHECK (age <> 999)")
                               : QStringLiteral("CREATE TRIGGER age_refused BEFORE INSERT ON Vemra "
                                                "WHEN NEW.age = 999 BEGIN SELECT RAISE(ABORT, "
                                                "'age_refused'); END")));
        // SQLite cannot add a constraint to an existing table, so a trigger does the refusing
        // there. It raises the same word that names the server's constraint, and one check of the
        // error text serves both engines.
        ResearchRow bad = FullRow();
        bad.age = 999;
        // Cleared so that the text found below can only come from this insert.
        error.clear();
        QCOMPARE(InsertResearch(*con_, bad, &error), qint64(-1));
        QVERIFY2(error.contains(QStringLiteral("age_refused")), qPrintable(error));
        QCOMPARE(InsertFailureMessage(error),
                 QStringLiteral("Sending data to the database failed. Error Description: ") + error);
        QCOMPARE(rowCount(), 1);

        // No transaction was left open: another program can write at once,
        // and the next research is stored.
        {
            // The block closes this connection before con_ writes again. Its insert would run into
            // a lock if the refused one had left a transaction open.
            ResearchDatabase other(QStringLiteral("other"));
            QVERIFY2(other.open(location_), qPrintable(other.lastError()));
            QVERIFY2(InsertResearch(other, FullRow(), &error) > first, qPrintable(error));
        }
        const qint64 next = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(next > first, qPrintable(error));
        // The first research, the other program's and the last one; the refused row is not among
        // them.
        QCOMPARE(rowCount(), 3);
        QCOMPARE(Text(readRow(next).value(QStringLiteral("age"))), QStringLiteral("34"));
    }

    void insertIntoALostTableFails()
    {
        // The tables that belong to a research go before Vemra, because the server does not drop a
        // table that others refer to.
        QVERIFY(exec(QStringLiteral("DROP TABLE VemraMarkers")));
        QVERIFY(exec(QStringLiteral("DROP TABLE VemraItems")));
        QVERIFY(exec(QStringLiteral("DROP TABLE VemraDisplay")));
        QVERIFY(exec(QStringLiteral("DROP TABLE Vemra")));
        QString error;
        QCOMPARE(InsertResearch(*con_, FullRow(), &error), qint64(-1));
        // The server reports the name in lower case and SQLite as it was written, hence the
        // comparison without regard to case.
        QVERIFY2(error.contains(QStringLiteral("vemra"), Qt::CaseInsensitive), qPrintable(error));
    }

    void createsTheTablesWithTheColumnNames()
    {
        // The names are compared as lists, so their order counts too. The item and display tests
        // read columns by number and rely on it.
        QCOMPARE(columnNames(*con_, QStringLiteral("Vemra")), ResearchColumnNames());
        QCOMPARE(columnNames(*con_, QStringLiteral("VemraItems")), ColumnNames(ItemColumns()));
        QCOMPARE(columnNames(*con_, QStringLiteral("VemraDisplay")), ColumnNames(DisplayColumns()));
        // The subject's texts are declared 50 characters long, as the engine's
        // catalogue reports them.
        QSqlQuery q(con_->database());
        QVERIFY(q.exec(postgres_ ? QStringLiteral("SELECT column_name, character_maximum_length FROM "
                                                  "information_schema.columns WHERE table_name = 'vemra' "
                                                  "AND data_type = 'character varying'")
                                 : QStringLiteral("SELECT name, type FROM pragma_table_info('Vemra') "
                                                  "WHERE type LIKE 'VARCHAR%'")));
        QStringList texts;
        while (q.next()) {
            texts << q.value(0).toString() + QLatin1Char(' ') + q.value(1).toString();
        }
        // Neither query asks for an order, so the lines are sorted before they are compared.
        texts.sort();
        const QString varchar = postgres_ ? QStringLiteral(" 50") : QStringLiteral(" VARCHAR(50)");
        const QString gender = postgres_ ? QStringLiteral("gender 1") : QStringLiteral("gender VARCHAR(1)");
        QCOMPARE(texts, QStringList({"field1" + varchar, "field2" + varchar, "field3" + varchar, gender,
                                     "name_" + varchar, "surname" + varchar}));
    }

    void storesTheItemsWithTheResearch()
    {
        QString error;
        const qint64 id = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        ResearchRow plain = FullRow();
        plain.second = 0;
        // Null texts and an absent error, unlike the second item of FullRow, whose empty answer is
        // a text. The rows read back have to keep the two apart.
        for (ItemRow& item : plain.item_rows) {
            item.second_stimulus = item.second_answer = item.second_result = QString();
            item.error = std::nullopt;
        }
        const qint64 other = InsertResearch(*con_, plain, &error);
        QVERIFY2(other > id, qPrintable(error));

        ResearchDatabase check(QStringLiteral("check"));
        QVERIFY2(check.open(location_), qPrintable(check.lastError()));
        const QString i = QString::number(id);
        // Brings a number to five decimals whatever text the engine's driver gave for it, so that
        // 0 and 0.0 compare equal.
        auto real = [](const QString& text) { return QString::number(text.toDouble(), 'f', 5); };
        QList<QStringList> rows = itemRows(check, id);
        QCOMPARE(rows.size(), 2);
        for (QStringList& row : rows) {
            // The columns that hold real numbers. 17 and 18 are missing from the list because they
            // are counts of frames, and 13 because it is a text.
            for (int c : {6, 14, 15, 16, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30}) {
                if (row[c] != QStringLiteral("NULL")) {
                    row[c] = real(row[c]);
                }
            }
        }
        QCOMPARE(rows.at(0), (QStringList{i, "1", "100", "80", "130", "90", "11.62278", "1", "L", "U",
                                          "40213", QString::fromUtf8("4021\xC5\xBE"), "Error", "vblank",
                                          "59.94000", "3002.62500", "100.12500", "6", "1", "812.00000",
                                          "900.50000", "1500.00000", "12.50000", "11.75000", "0.62500",
                                          "0.25000", "-0.75000", "0.94000", "-2.50000", "0.00000", "5083.33300"}));
        // An empty answer is an empty text, not NULL; what was not measured
        // is NULL.
        QCOMPARE(rows.at(1), (QStringList{i, "2", "900", "700", "900", "700", "0.00000", "0", "R", "D",
                                          "40213", "", "Error", "timer", "60.00000", "NULL", "NULL", "NULL",
                                          "NULL", "NULL", "NULL", "NULL", "0.00000", "1.50000", "1.50000",
                                          "1.25000", "1.50000", "NULL", "NULL", "7016.50000", "NULL"}));
        // Without a second task its three columns are NULL; so is an error
        // without a number.
        const QList<QStringList> plain_rows = itemRows(check, other);
        // The seven columns from number 6 on are the error, its class, the two sides and the three
        // of the second task. The error is NULL while its class is still 1, so the class is stored
        // as given and not worked out from the error.
        QCOMPARE(plain_rows.size(), 2);
        QCOMPARE(plain_rows.at(0).mid(6, 7), (QStringList{"NULL", "1", "L", "U", "NULL", "NULL", "NULL"}));
    }

    // Both rows or neither: the second item repeats the first's number, so
    // the item insert fails after the research's own row was written.
    void failingItemInsertStoresNeitherRow()
    {
        ResearchRow row = FullRow();
        // Both items now have the number 1 within one research, which the key of VemraItems does
        // not allow.
        row.item_rows[1].item = 1;
        QString error;
        QCOMPARE(InsertResearch(*con_, row, &error), qint64(-1));
        QVERIFY(!error.isEmpty());
        QCOMPARE(rowCount(), 0);
        QCOMPARE(rowCount(QStringLiteral("VemraItems")), 0);
        // The same connection stores the next research, so the failed insert has neither left its
        // transaction open nor made the connection unusable.
        const qint64 id = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QCOMPARE(rowCount(), 1);
        QCOMPARE(rowCount(QStringLiteral("VemraItems")), 2);
    }

    // The markers of a research go in with it: sent ones with their times,
    // responses without a frame, one not sent with its reason; a failing
    // marker insert leaves nothing of the research. The export writes them
    // as a CSV that Python's own reader takes.
    void storesAndExportsTheMarkersWithTheResearch()
    {
        ResearchRow row = FullRow();
        // This marker belongs to no item: the item number 0 is expected as NULL in the table and
        // as an empty cell in the export.
        MarkerRecord start{1, 0, MarkerEvent::ResearchStart, 250, 0.125, std::nullopt, QString()};
        MarkerRecord onset{2, 1, MarkerEvent::StimulusOnset, 20, 1017.5, 1017.25, QString()};
        // A marker that was not sent has no time of either kind, and its reason is kept in the
        // last column.
        MarkerRecord click{3, 1, MarkerEvent::Click, 50, std::nullopt, std::nullopt,
                           QStringLiteral("The port did not take the marker within 1000 ms.")};
        row.marker_rows = {start, onset, click};
        QString error;
        const qint64 id = InsertResearch(*con_, row, &error);
        QVERIFY2(id > 0, qPrintable(error));
        QCOMPARE(columnNames(*con_, QStringLiteral("VemraMarkers")), ColumnNames(MarkerColumns()));
        ResearchDatabase check(QStringLiteral("check"));
        QVERIFY2(check.open(location_), qPrintable(check.lastError()));
        QSqlQuery q(check.database());
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM VemraMarkers ORDER BY \"marker\"")));
        QList<QStringList> rows;
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // Columns 5 and 6 hold the two times. They are written with three decimals so that
                // both engines give the same text.
                values << (i == 5 || i == 6 ? (v.isNull() ? QStringLiteral("NULL") : QString::number(v.toDouble(), 'f', 3))
                                            : Text(v));
            }
            rows << values;
        }
        const QString i = QString::number(id);
        QCOMPARE(rows, (QList<QStringList>{
                           {i, "1", "NULL", "research_start", "250", "0.125", "NULL", "NULL"},
                           {i, "2", "1", "stimulus_onset", "20", "1017.500", "1017.250", "NULL"},
                           {i, "3", "1", "click", "50", "NULL", "NULL", click.failure}}));
        check.close();

        // Two markers of one number: neither the research nor its items stay.
        ResearchRow twice = row;
        // The third marker takes the number of the second. The error comes up when the research,
        // its items and some markers may already be written, so the counts below show that all of
        // it is rolled back.
        twice.marker_rows[2].marker = 2;
        QCOMPARE(InsertResearch(*con_, twice, &error), qint64(-1));
        QCOMPARE(rowCount(), 1);
        QCOMPARE(rowCount(QStringLiteral("VemraItems")), 2);
        QCOMPARE(rowCount(QStringLiteral("VemraMarkers")), 3);

        const QString out_file = dir_.filePath(QStringLiteral("markers%1.csv").arg(files_));
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        const StartOptions o = HandleCommandLine(
            {QStringLiteral("vemra"), QStringLiteral("export"), out_file, QStringLiteral("--markers"),
             QStringLiteral("--database"), location_},
            out, err);
        QCOMPARE(o.exit_code, 0);
        QVERIFY2(out_text.startsWith(QStringLiteral("Exported 3 markers of ")), qPrintable(out_text + err_text));
        QProcess python;
        // The script takes the semicolon as the delimiter if the header line has one, otherwise
        // the comma. The encoding utf-8-sig accepts the file with or without a byte order mark,
        // which would otherwise end up in the first column's name.
        python.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import csv, sys\n"
                                     "rows = list(csv.DictReader(open(sys.argv[1], newline='', encoding='utf-8-sig'), "
                                     "delimiter=';' if ';' in open(sys.argv[1], encoding='utf-8-sig').readline() else ','))\n"
                                     "print('|'.join(r['event'] + ',' + r['code'] + ',' + r['item'] for r in rows))"),
                      out_file});
        QVERIFY(python.waitForFinished(30000));
        QCOMPARE(python.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(python.readAllStandardOutput()).trimmed(),
                 QStringLiteral("research_start,250,|stimulus_onset,20,1|click,50,1"));
        // Archives hold no markers.
        out_text.clear();
        err_text.clear();
        const StartOptions refused = HandleCommandLine(
            {QStringLiteral("vemra"), QStringLiteral("export"), out_file, QStringLiteral("--markers"),
             QStringLiteral("a.txt")},
            out, err);
        // The request is turned down with 2, where a failure while a command is carried out gives
        // 1 in the other tests.
        QCOMPARE(refused.exit_code, 2);
        QVERIFY(err_text.contains(QStringLiteral("archives hold no markers")));
    }

    // A database made before the item table opens, gets VemraItems and
    // keeps its table Vemra and rows as they were; a new database declares
    // Vemra exactly as the earlier version did.
    void upgradesADatabaseOfThePreviousVersion()
    {
        // Taken from the new database before it is closed; on the server the fixture then replaces
        // the tables, and there would be nothing left to compare with.
        const QString created = vemraDeclaration(*con_);
        con_.reset();
        const QString old = previousVersionDatabase();
        QVERIFY(!old.isEmpty());
        ResearchDatabase db(QStringLiteral("upgraded"));
        QVERIFY2(db.open(old), qPrintable(db.lastError()));
        QCOMPARE(vemraDeclaration(db), created);
        QCOMPARE(columnNames(db, QStringLiteral("VemraItems")), ColumnNames(ItemColumns()));
        QSqlQuery q(db.database());
        // The column M is quoted because PostgreSQL folds an unquoted name to m, while the table
        // has it in upper case.
        QVERIFY(q.exec(QStringLiteral("SELECT name_, surname, age, items, \"M\" FROM Vemra ORDER BY id")));
        QStringList rows;
        while (q.next()) {
            rows << QStringLiteral("%1 %2 %3 %4 %5").arg(q.value(0).toString(), q.value(1).toString(),
                                                         q.value(2).toString(), q.value(3).toString(),
                                                         q.value(4).toString());
        }
        QCOMPARE(rows, (QStringList{"Old0 Old 0 24 1.5", "Old1 Old 1 24 1.5"}));
        if (!postgres_) {
            // Nothing but the item table, the display table and the research ids were added.
            QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master ORDER BY name")));
            QStringList names;
            while (q.next()) {
                names << q.value(0).toString();
            }
            // SQLite sorts by bytes, so upper case comes before lower case. The entries starting
            // with sqlite_ are its own: automatic indexes for keys, and the sequence table that
            // goes with AUTOINCREMENT.
            QCOMPARE(names, (QStringList{"Vemra", "VemraDisplay", "VemraItems", "VemraMarkers", "VemraUuid",
                                         "sqlite_autoindex_VemraItems_1", "sqlite_autoindex_VemraMarkers_1",
                                         "sqlite_autoindex_VemraUuid_1", "sqlite_sequence"}));
        }
        QString error;
        const qint64 id = InsertResearch(db, FullRow(), &error);
        // The fixture holds two researches, so the next id is 3: the upgrade has kept the
        // numbering.
        QVERIFY2(id == 3, qPrintable(error));
        QCOMPARE(itemRows(db, id).size(), 2);
        db.close();
        // A second opening finds the table there and leaves it.
        QVERIFY2(db.open(old), qPrintable(db.lastError()));
        QCOMPARE(itemRows(db, id).size(), 2);
    }

    // A database whose item table has no timing columns gains them at the
    // table's end, empty in the rows it holds; its rows and its table
    // Vemra stay as they were, and new items store their timing.
    void upgradesAnItemTableWithoutTiming()
    {
        const QString created = vemraDeclaration(*con_);
        con_.reset();
        const QString old = previousVersionDatabase(QStringLiteral("items-version"));
        QVERIFY(!old.isEmpty());
        ResearchDatabase db(QStringLiteral("upgraded"));
        QVERIFY2(db.open(old), qPrintable(db.lastError()));
        QCOMPARE(vemraDeclaration(db), created);
        QCOMPARE(columnNames(db, QStringLiteral("VemraItems")), ColumnNames(ItemColumns()));
        QList<QStringList> rows = itemRows(db, 1);
        QCOMPARE(rows.size(), 2);
        for (QStringList& row : rows) {
            // Only the error needs this; its text could differ between the engines, and the other
            // columns compared here are integers and texts.
            row[6] = QString::number(row[6].toDouble(), 'f', 1);
        }
        // 13 columns that the old table had, and 18 that the upgrade added: nine of timing, seven
        // in degrees and two later times. The old rows have to read NULL in all 18, as nothing is
        // known about them.
        QCOMPARE(rows.at(0), (QStringList{"1", "1", "100", "80", "130", "90", "11.5", "1", "L", "U", "NULL",
                                          "NULL", "NULL"}
                              + QStringList(18, QStringLiteral("NULL"))));
        QCOMPARE(itemRows(db, 2).at(0).mid(10), (QStringList{"40213", "40213", "OK"}
                                                 + QStringList(18, QStringLiteral("NULL"))));
        QString error;
        const qint64 id = InsertResearch(db, FullRow(), &error);
        QVERIFY2(id == 3, qPrintable(error));
        // New items fill the added columns: number 13, timing_source, is the first of them.
        QCOMPARE(itemRows(db, id).at(0).at(13), QStringLiteral("vblank"));
        db.close();
        // A second opening finds the columns there and leaves them.
        QVERIFY2(db.open(old), qPrintable(db.lastError()));
        // Adding a column a second time would fail or change the list, so equal names after the
        // second opening show that no step was repeated.
        QCOMPARE(columnNames(db, QStringLiteral("VemraItems")), ColumnNames(ItemColumns()));
        QCOMPARE(itemRows(db, id).size(), 2);
        if (!postgres_) {
            QSqlQuery q(db.database());
            QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master ORDER BY name")));
            QStringList names;
            while (q.next()) {
                names << q.value(0).toString();
            }
            QCOMPARE(names, (QStringList{"Vemra", "VemraDisplay", "VemraItems", "VemraMarkers", "VemraUuid",
                                         "sqlite_autoindex_VemraItems_1", "sqlite_autoindex_VemraMarkers_1",
                                         "sqlite_autoindex_VemraUuid_1", "sqlite_sequence"}));
        }
    }

    // A database of the version before the degrees: its item table gains
    // the seven degree columns at its end, empty in the rows it holds, and
    // VemraDisplay is added; every value and declaration it had stays.
    void upgradesTheVersionBeforeTheDegrees()
    {
        const QString created = vemraDeclaration(*con_);
        con_.reset();
        const QString old = previousVersionDatabase(QStringLiteral("timing-version"));
        QVERIFY(!old.isEmpty());
        QString before_items;
        if (!postgres_) {
            // Read through a plain Qt connection, because opening the file with ResearchDatabase
            // would already upgrade it and the old declaration would be lost.
            QSqlDatabase raw = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
            raw.setDatabaseName(old);
            QVERIFY(raw.open());
            QSqlQuery q(raw);
            QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'VemraItems'")) && q.next());
            before_items = q.value(0).toString();
            q.finish();
            raw.close();
        }
        // Stands outside the block so that raw and its query are gone by now. On the server no
        // such connection was made, and removing an unknown name does nothing.
        QSqlDatabase::removeDatabase(QStringLiteral("raw"));
        {
            ResearchDatabase db(QStringLiteral("upgraded"));
            QVERIFY2(db.open(old), qPrintable(db.lastError()));
            QCOMPARE(vemraDeclaration(db), created);
            QCOMPARE(columnNames(db, QStringLiteral("VemraItems")), ColumnNames(ItemColumns()));
            QCOMPARE(columnNames(db, QStringLiteral("VemraDisplay")), ColumnNames(DisplayColumns()));
            // The table is there but empty: researches stored before it existed get no display row
            // made up for them.
            QCOMPARE(rowCount(QStringLiteral("VemraDisplay"), db), 0);
            QList<QStringList> rows = itemRows(db, 1);
            QCOMPARE(rows.size(), 2);
            QCOMPARE(rows.at(0).mid(0, 13),
                     (QStringList{"1", "1", "100", "80", "130", "90", "11.5", "1", "L", "U", "NULL", "NULL", "NULL"}));
            QCOMPARE(rows.at(0).at(13), QStringLiteral("vblank"));
            QCOMPARE(rows.at(0).at(20).toDouble(), 1200.25);
            // The nine columns from number 22 on: seven in degrees and, after them, item_start_ms
            // and response_onset_ms.
            QCOMPARE(rows.at(0).mid(22), QStringList(9, QStringLiteral("NULL")));
            QCOMPARE(rows.at(1).at(18), QStringLiteral("NULL"));
            QCOMPARE(itemRows(db, 2).at(0).mid(10, 4), (QStringList{"40213", "40213", "OK", "NULL"}));
            if (!postgres_) {
                QSqlQuery q(db.database());
                QVERIFY(q.exec(QStringLiteral("SELECT name FROM sqlite_master ORDER BY name")));
                QStringList names;
                while (q.next()) {
                    names << q.value(0).toString();
                }
                QCOMPARE(names, (QStringList{"Vemra", "VemraDisplay", "VemraItems", "VemraMarkers", "VemraUuid",
                                             "sqlite_autoindex_VemraItems_1", "sqlite_autoindex_VemraMarkers_1",
                                             "sqlite_autoindex_VemraUuid_1", "sqlite_sequence"}));
                // The item table's declaration is the old one with the
                // columns appended.
                QVERIFY(q.exec(QStringLiteral("SELECT sql FROM sqlite_master WHERE name = 'VemraItems'")) && q.next());
                const QString after = q.value(0).toString();
                // SQLite writes an added column after the last one, ahead of the table's PRIMARY
                // KEY clause. So the old text up to that clause must be the beginning of the new
                // text, while the two as a whole differ.
                const QString kept = before_items.left(before_items.indexOf(QStringLiteral(", PRIMARY KEY")));
                QVERIFY2(after.startsWith(kept), qPrintable(after));
            }
            // A research stored now has its degrees and its display.
            ResearchRow row = FullRow();
            row.display = DisplayGeometry{1920, 1080, 531.0, 299.0, 570.0, size_source_entered};
            QString error;
            const qint64 id = InsertResearch(db, row, &error);
            QVERIFY2(id == 3, qPrintable(error));
            // Column 22 is the first of those in degrees; 12.5 is the first of the angles FullRow
            // gives its first item.
            QCOMPARE(itemRows(db, id).at(0).at(22).toDouble(), 12.5);
            QCOMPARE(rowCount(QStringLiteral("VemraDisplay"), db), 1);
        }
    }

    // The display row of a research: the geometry as kept (a missing size
    // or distance is NULL, never 0) and the measures, in the research's
    // transaction.
    void storesTheDisplayWithTheResearch()
    {
        ResearchRow row = FullRow();
        row.display = DisplayGeometry{1920, 1080, 531.0, 298.6875, 570.0, size_source_display};
        row.display_angles = ResearchAngles{35.975, 35.5, 0.7, 0.125, -0.25, 0.28, 0.69, 1.0, 0.95};
        QString error;
        const qint64 id = InsertResearch(*con_, row, &error);
        QVERIFY2(id > 0, qPrintable(error));
        // No distance and no size: only the pixels.
        ResearchRow bare = FullRow();
        // A zero size or distance means that it is not known. Just the two pixel counts are
        // expected in the row; the other 13 columns, the empty size source among them, are to be
        // NULL.
        bare.display = DisplayGeometry{1280, 1024, 0.0, 0.0, 0.0, QString()};
        const qint64 bare_id = InsertResearch(*con_, bare, &error);
        QVERIFY2(bare_id > id, qPrintable(error));
        // A research without a display (an earlier caller) writes none.
        const qint64 none_id = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(none_id > bare_id, qPrintable(error));

        QSqlQuery q(con_->database());
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM VemraDisplay ORDER BY research_id")));
        QList<QStringList> rows;
        while (q.next()) {
            QStringList r;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // From column 3 on the values are real numbers, apart from column 6, the text that
                // tells where the size came from. Ten significant digits keep 298.6875 whole and
                // print 531 without decimals.
                r << (v.isNull() ? QStringLiteral("NULL")
                                 : (i >= 3 && i != 6 ? QString::number(v.toDouble(), 'g', 10) : v.toString()));
            }
            rows << r;
        }
        // Three researches but two rows: the one without a display has none.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows.at(0), (QStringList{QString::number(id), "1920", "1080", "531", "298.6875", "570", "display",
                                          "35.975", "35.5", "0.7", "0.125", "-0.25", "0.28", "0.69", "1", "0.95"}));
        QCOMPARE(rows.at(1), (QStringList{QString::number(bare_id), "1280", "1024"} +
                              QStringList(13, QStringLiteral("NULL"))));
        // A display that cannot be stored stores nothing of the research.
        ResearchRow twice = row;
        // The widths stored so far, 1920 and 1280, differ, so the index can be made. The next
        // research with 1920 is then refused by the display table and by no other.
        QVERIFY(q.exec(QStringLiteral("CREATE %1 refuse_display ON VemraDisplay (\"width_px\")")
                           .arg(QStringLiteral("UNIQUE INDEX"))));
        QCOMPARE(InsertResearch(*con_, twice, &error), qint64(-1));
        // The three researches from above and their six items; nothing of the refused research is
        // left in either table.
        QCOMPARE(rowCount(), 3);
        QCOMPARE(rowCount(QStringLiteral("VemraItems")), 6);
    }

    // Old databases and what opening them gives: each earlier version's
    // schema (one before each upgrade step, and the two versions' own
    // files) is brought to every table and column with its rows kept; a
    // database whose tables cannot be brought there is refused with what
    // is wrong, and left exactly as it was.
    void openingAnOldDatabase_data()
    {
        QTest::addColumn<QStringList>("statements");  // empty: the fixture named by `expected`
        QTest::addColumn<QString>("expected");        // empty: it opens; otherwise part of the refusal
        // One row for each step, each starting from the schema just before it, so every step is
        // run as the first one and, in the earlier rows, followed by all later ones. initTestCase
        // has already set postgres_, which schemaBefore reads.
        for (std::size_t i = 0; i < UpgradeSteps().size(); ++i) {
            const UpgradeStep& step = UpgradeSteps()[i];
            const QString name = QStringLiteral("before step %1 (%2 %3)")
                                     .arg(i)
                                     .arg(QLatin1String(step.table),
                                          step.column ? QLatin1String(step.column) : QLatin1String("created"));
            QTest::newRow(qPrintable(name)) << schemaBefore(i) << QString();
        }
        // With no statements, the second column carries the name of the fixture instead of an
        // error text; openingAnOldDatabase clears it before it decides what to expect.
        QTest::newRow("previous-version fixture") << QStringList() << "previous-version";
        QTest::newRow("items-version fixture") << QStringList() << "items-version";
        const QStringList current = schemaBefore(UpgradeSteps().size());
        QTest::newRow("an extra column that may be empty")
            << current + QStringList{QStringLiteral("ALTER TABLE Vemra ADD COLUMN notes VARCHAR(80)")} << QString();
        // With every step still to come this is the research table and its row alone, so the rows
        // below can put something else in the place of VemraItems.
        const QStringList research = schemaBefore(0);
        QTest::newRow("item table without its key column item")
            << research + QStringList{QStringLiteral("CREATE TABLE VemraItems (research_id INTEGER, stimulus_x INTEGER)")}
            << "its table VemraItems lacks the columns item, stimulus_y";
        // Without its item row, which the column would refuse.
        QStringList unfilled = current.mid(0, current.size() - 1);
        // Entry 1 is the item table, as the tables come first in the list and Vemra is the first
        // of them. The new column is NOT NULL and has no default, so every item the program stored
        // would be refused.
        unfilled[1].replace(QStringLiteral("CREATE TABLE VemraItems ("),
                            QStringLiteral("CREATE TABLE VemraItems (extra_code INTEGER NOT NULL, "));
        QTest::newRow("a column the program does not fill")
            << unfilled << "its table VemraItems has the column extra_code, which must not be empty, but the "
                           "program does not fill it";
        // Tables, views and indexes share their names on both engines, so the item table cannot be
        // created beside this view.
        QTest::newRow("a view in the item table's place")
            << research + QStringList{QStringLiteral("CREATE VIEW VemraItems AS SELECT id FROM Vemra")}
            << "VemraItems in it is a view, not a table";
        QTest::newRow("an index in the item table's place")
            << research + QStringList{QStringLiteral("CREATE INDEX VemraItems ON Vemra (age)")}
            << "VemraItems in it is an index, not a table";
        QStringList without_mean = research;
        // Each replacement matches the type name of one engine and finds nothing on the other.
        without_mean.first().replace(QStringLiteral("\"M\" REAL, "), QString())
                             .replace(QStringLiteral("\"M\" DOUBLE PRECISION, "), QString());
        QTest::newRow("research table without the column M")
            << without_mean << "its table Vemra lacks the column M, which the program cannot add";
    }

    void openingAnOldDatabase()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, expected);
        // Closed before the tables are replaced, so that the only connection of the program is the
        // one opened below.
        con_.reset();
        const bool fixture = statements.isEmpty();
        const QString old = fixture ? previousVersionDatabase(expected) : madeDatabase(statements);
        QVERIFY(!old.isEmpty());
        if (fixture) {
            // From here on an empty text has a single meaning, that the database must open.
            expected.clear();
        }
        // Taken before the program first touches the database; a refused opening is measured
        // against it.
        const QString before = fingerprint(old);
        QVERIFY(!before.isEmpty());
        ResearchDatabase db(QStringLiteral("old"));
        const bool opened = db.open(old);
        if (!expected.isEmpty()) {
            QVERIFY(!opened);
            QVERIFY2(db.lastError().contains(expected), qPrintable(db.lastError()));
            // A refusal for the schema's sake must not count as busy, since waiting and trying
            // again would not help.
            QVERIFY(!db.lastFailureBusy());
            QCOMPARE(fingerprint(old), before);
            return;
        }
        QVERIFY2(opened, qPrintable(db.lastError()));
        QVERIFY(!db.readOnly());
        QVERIFY(db.missingParts().isEmpty());
        for (const TableDefinition* table : DatabaseTables()) {
            QStringList real = columnNames(db, QLatin1String(table->name));
            QStringList wanted = ColumnNames(table->columns);
            // Both lists are sorted, as this test asks only that each column is there; an upgraded
            // table may have it at another place than a new one.
            for (QStringList* names : {&real, &wanted}) {
                names->sort(Qt::CaseInsensitive);
            }
            // The column that one data row adds on purpose. It may be empty, so the program
            // accepts it and leaves it where it is.
            real.removeAll(QStringLiteral("notes"));
            QCOMPARE(real, wanted);
        }
        // The rows it held are kept, and a research with its items is stored.
        QSqlQuery q(db.database());
        // The pattern matches "Old" from schemaBefore as well as "Old0" and "Old1" from the
        // fixtures.
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra WHERE name_ LIKE 'Old%'")) && q.next());
        QVERIFY(q.value(0).toInt() >= 1);
        // Ends the reading statement before the insert, so that it holds nothing open on the
        // table.
        q.finish();
        QString error;
        const qint64 id = InsertResearch(db, FullRow(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QCOMPARE(itemRows(db, id).size(), 2);
        db.close();
        // Opened again, it needs nothing.
        const QString upgraded = fingerprint(old);
        QVERIFY2(db.open(old), qPrintable(db.lastError()));
        QVERIFY(db.missingParts().isEmpty());
        db.close();
        // Compared on the server only, where the fingerprint is the catalogue: a second opening
        // must leave the schema alone.
        if (postgres_) {
            QCOMPARE(fingerprint(old), upgraded);
        }
    }

    // Another program holds the write lock of an old database while it is
    // opened: the opening waits and tries again; when the lock stays, the
    // database opens for reading only and says what it lacks and why, and
    // once the lock is gone the next opening upgrades it.
    void upgradeOfABusyDatabase()
    {
        con_.reset();
        // A shorter wait than the one set again below, because this test has to sit through every
        // attempt. The setting belongs to the whole process and not to a connection, so it must be
        // put back for the tests that follow.
        SetDatabaseBusyWait(300, 2);
        const QString old = madeDatabase(schemaBefore(0));
        QVERIFY(!old.isEmpty());
        const QString other_name = QStringLiteral("holder");
        {
            // The lock is held by a plain Qt connection, which stands for another program and
            // takes no part in the upgrade.
            QSqlDatabase holder = QSqlDatabase::addDatabase(postgres_ ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"),
                                                            other_name);
            if (postgres_) {
                PostgresLocation pg;
                QVERIFY(ParsePostgresLocation(url_, &pg, nullptr));
                holder.setHostName(pg.host);
                holder.setPort(pg.port);
                holder.setUserName(pg.user);
                holder.setDatabaseName(pg.database);
            } else {
                holder.setDatabaseName(old);
            }
            QVERIFY(holder.open());
            QSqlQuery hold(holder);
            // A writer's lock on SQLite; on the server a reader of the
            // table the new one refers to, whose lock the upgrade must wait for.
            QVERIFY(hold.exec(postgres_ ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE")));
            if (postgres_) {
                // A SHARE lock lets others read Vemra but conflicts with the lock PostgreSQL takes
                // on a table when a foreign key to it is created. So the upgrade is blocked while
                // the query further down still works.
                QVERIFY(hold.exec(QStringLiteral("LOCK TABLE Vemra IN SHARE MODE")));
            }
            ResearchDatabase db(QStringLiteral("busy"));
            // The opening succeeds in spite of the lock; being busy only costs the right to write.
            QVERIFY2(db.open(old), qPrintable(db.lastError()));
            QVERIFY(db.readOnly());
            // The whole list of what the schema lacks, not just the part the first attempt got
            // stuck on.
            QCOMPARE(db.missingParts(), (QStringList{QStringLiteral("the table VemraItems"),
                                                     QStringLiteral("the table VemraDisplay"),
                                                     QStringLiteral("the table VemraMarkers")}));
            QVERIFY2(db.readOnlyReason().startsWith(QStringLiteral("another program kept the database busy")),
                     qPrintable(db.readOnlyReason()));
            // What it holds can be read.
            QSqlQuery q(db.database());
            QVERIFY(q.exec(QStringLiteral("SELECT name_ FROM Vemra")) && q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral("Old"));
            q.finish();
            // The reader is closed before the lock is given up, so it cannot upgrade the database
            // after all. The statement and the connection then end before removeDatabase is called
            // outside the block.
            db.close();
            QVERIFY(hold.exec(QStringLiteral("ROLLBACK")));
            hold.finish();
            holder.close();
        }
        QSqlDatabase::removeDatabase(other_name);
        // A new object, opened after the lock is gone: the upgrade goes through now, and nothing
        // of the earlier refusal is remembered in the database.
        ResearchDatabase db(QStringLiteral("free"));
        QVERIFY2(db.open(old), qPrintable(db.lastError()));
        // Put back after the opening and before the checks, which would leave the function if they
        // failed.
        SetDatabaseBusyWait(5000, 3);
        QVERIFY(!db.readOnly());
        QVERIFY(db.missingParts().isEmpty());
        QCOMPARE(columnNames(db, QStringLiteral("VemraItems")), ColumnNames(ItemColumns()));
    }

    // Several programs starting at once on an earlier version's database:
    // one upgrades it, the others wait for it and find it done, and every
    // one stores its researches.
    void firstStartsAtOnceOnAnOldDatabase()
    {
        con_.reset();
        const QString writer = qEnvironmentVariable("VEMRA_DB_WRITER");
        QVERIFY2(QFile::exists(writer), "VEMRA_DB_WRITER names no helper program");
        const QString old = previousVersionDatabase();
        QVERIFY(!old.isEmpty());
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 8; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            // The helper gets the database, the number of researches to store and the beginning of
            // their names. All eight are started before the first is waited for, so that their
            // openings overlap.
            starts.back()->start(writer, {old, QStringLiteral("2"), QStringLiteral("S%1-").arg(i)});
        }
        for (auto& p : starts) {
            QVERIFY(p->waitForFinished(60000));
            // One helper that failed to upgrade, to wait or to store gives a code other than 0,
            // and its own message is shown.
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        ResearchDatabase db(QStringLiteral("after"));
        QVERIFY2(db.open(old), qPrintable(db.lastError()));
        QCOMPARE(columnNames(db, QStringLiteral("VemraItems")), ColumnNames(ItemColumns()));
        QSqlQuery q(db.database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM Vemra")) && q.next());
        // Two researches of the fixture and two from each of the eight programs, 18 in all. A
        // table made anew by a late starter would have lost some.
        QCOMPARE(q.value(0).toInt(), 2 + 8 * 2);
    }

    void createDatabaseCommandRefusesAnExistingTable()
    {
        QString error;
        const qint64 id = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(id > 0, qPrintable(error));
        QString target = location_;
        if (!postgres_) {
            // location_ names a file that exists already, so the first run needs a new name. On
            // the server the database stays the same and only its tables are dropped.
            target = dir_.filePath(QStringLiteral("created%1.db").arg(++files_));
        } else {
            con_.reset();
            QVERIFY(adminExec(QStringLiteral("DROP TABLE IF EXISTS VemraMarkers, VemraUuid, VemraDisplay, VemraItems, Vemra")));
        }
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        const QStringList command{QStringLiteral("vemra"), QStringLiteral("--create-database"), target};
        StartOptions o = HandleCommandLine(command, out, err);
        // The flag tells the caller to end instead of opening a window; the code beside it is what
        // the process would return.
        QVERIFY(o.exit);
        QCOMPARE(o.exit_code, 0);
        // A server's database exists already: what was made is the table.
        QCOMPARE(out_text, postgres_ ? QStringLiteral("Created the tables Vemra and VemraItems in the database %1\n")
                                           .arg(DisplayNameOf(target))
                                     : QStringLiteral("Created the database %1\n").arg(target));

        ResearchDatabase created(QStringLiteral("created"));
        QVERIFY2(created.open(target), qPrintable(created.lastError()));
        const qint64 kept = InsertResearch(created, FullRow(), &error);
        QVERIFY2(kept > 0, qPrintable(error));
        created.close();

        // The same command again, now that the tables hold a research. It has to fail instead of
        // replacing them.
        o = HandleCommandLine(command, out, err);
        QVERIFY(o.exit);
        QCOMPARE(o.exit_code, 1);
        QVERIFY2(err_text.contains(QStringLiteral("already exists")), qPrintable(err_text));
        // The table was left as it was.
        QVERIFY(created.open(target));
        QSqlQuery q(created.database());
        QVERIFY(q.exec(QStringLiteral("SELECT id FROM Vemra")) && q.next());
        // One row with the id noted before, and no second: the refused command has neither emptied
        // the table nor written to it.
        QCOMPARE(q.value(0).toLongLong(), kept);
        QVERIFY(!q.next());
    }

    void opening_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("expected");  // part of the error text; empty: it opens
        if (UsesPostgres()) {
            QTest::newRow("no table") << "no table" << "vemra";
            QTest::newRow("wrong password") << "wrong password" << "password authentication failed";
            QTest::newRow("no password") << "no password" << "no password supplied";
            QTest::newRow("password from the pgpass file") << "pgpass" << "";
        } else {
            QTest::newRow("missing file") << "missing file" << "unable to open database file";
            QTest::newRow("not a database") << "not a database" << "file is not a database";
            QTest::newRow("no table") << "no table" << "no such table";
            QTest::newRow("empty file") << "empty file" << "no such table";
        }
    }

    void opening()
    {
        QFETCH(QString, kind);
        QFETCH(QString, expected);
        con_.reset();
        QString location = location_;
        // Some kinds below change these variables for the whole process, so their values are kept
        // to be put back right after the opening.
        const QByteArray password = qgetenv("PGPASSWORD");
        const QByteArray passfile = qgetenv("PGPASSFILE");
        if (kind == QLatin1String("no table")) {
            if (postgres_) {
                QVERIFY(adminExec(QStringLiteral("DROP TABLE IF EXISTS VemraMarkers, VemraUuid, VemraDisplay, VemraItems, Vemra")));
            } else {
                // A sound SQLite file with a table of some other program: it can be opened as a
                // database, and the missing table Vemra is what must be reported.
                location = dir_.filePath(QStringLiteral("other.db"));
                {
                    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("raw"));
                    db.setDatabaseName(location);
                    QVERIFY(db.open());
                    QVERIFY(QSqlQuery(db).exec(QStringLiteral("CREATE TABLE Other (x INTEGER)")));
                    db.close();
                }
                QSqlDatabase::removeDatabase(QStringLiteral("raw"));
            }
        } else if (kind == QLatin1String("missing file")) {
            location = dir_.filePath(QStringLiteral("missing.db"));
        } else if (kind == QLatin1String("not a database")) {
            location = dir_.filePath(QStringLiteral("notes.db"));
            QFile f(location);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // f is closed at the end of this branch, which writes the text out before the file is
            // read and opened below.
            f.write(QByteArray("These are the examiner's notes, not a database.\n").repeated(100));
        } else if (kind == QLatin1String("empty file")) {
            location = dir_.filePath(QStringLiteral("empty.db"));
            QFile f(location);
            // Opening for writing is enough to make a file of no bytes. SQLite takes such a file
            // for an empty database, hence the expected complaint about the table and not about
            // the format.
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else if (kind == QLatin1String("wrong password")) {
            qputenv("PGPASSWORD", "wrong-password-123");
        } else if (kind == QLatin1String("no password")) {
            qunsetenv("PGPASSWORD");
        } else if (kind == QLatin1String("pgpass")) {
            PostgresLocation pg;
            QVERIFY(ParsePostgresLocation(url_, &pg, nullptr));
            const QString pgpass = dir_.filePath(QStringLiteral("pgpass"));
            QFile f(pgpass);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The line has libpq's order for this file: host, port, database, user, password.
            f.write(QStringLiteral("%1:%2:%3:%4:%5\n")
                        .arg(pg.host).arg(pg.port).arg(pg.database, pg.user, password_)
                        .toUtf8());
            f.close();
            // libpq ignores a password file that the group or others can read.
            f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // PGPASSWORD takes precedence over the file, so it has to go or the file would not be
            // used at all.
            qunsetenv("PGPASSWORD");
            qputenv("PGPASSFILE", pgpass.toUtf8());
        }
        // A file that is refused is left byte for byte as it was.
        QByteArray before;
        // A missing file has no content to keep; for that kind the check below is that it still
        // does not exist.
        if (!postgres_ && QFile::exists(location)) {
            QFile f(location);
            QVERIFY(f.open(QIODevice::ReadOnly));
            before = f.readAll();
        }
        ResearchDatabase db(QStringLiteral("opening"));
        const bool opened = db.open(location);
        // Put back before the first check, because a failing check leaves the function and later
        // tests could then not log in.
        qputenv("PGPASSWORD", password);
        qputenv("PGPASSFILE", passfile);
        if (expected.isEmpty()) {
            QVERIFY2(opened, qPrintable(db.lastError()));
            QString error;
            // Opening alone does not show that the password and the tables are good for writing,
            // so a research is stored as well.
            QVERIFY2(InsertResearch(db, FullRow(), &error) > 0, qPrintable(error));
            return;
        }
        QVERIFY(!opened);
        QVERIFY(!db.isOpen());
        QVERIFY2(db.lastError().contains(expected, Qt::CaseInsensitive), qPrintable(db.lastError()));
        // Neither the wrong password nor the right one may turn up in a message the user sees.
        QVERIFY(!db.lastError().contains(QStringLiteral("wrong-password-123")));
        if (postgres_) {
            QVERIFY(!db.lastError().contains(password_));
        }
        if (kind == QLatin1String("missing file")) {
            // SQLite creates a missing file by default; a mistyped path must not leave an empty
            // database behind.
            QVERIFY(!QFile::exists(location));
        } else if (!postgres_) {
            QFile f(location);
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), before);
            // Files with these endings would show that the refused database had been switched to a
            // write-ahead log or read through one.
            QVERIFY(!QFile::exists(location + QStringLiteral("-wal")));
            QVERIFY(!QFile::exists(location + QStringLiteral("-shm")));
        }
    }

    void backupWhileAnotherProgramWrites()
    {
        const QString copy = dir_.filePath(QStringLiteral("backup%1.db").arg(++files_));
        const QStringList command{QStringLiteral("vemra"), QStringLiteral("--database"), location_,
                                  QStringLiteral("--backup-database"), copy};
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        if (postgres_) {
            // The server's own tool does that; nothing is written.
            const StartOptions o = HandleCommandLine(command, out, err);
            QCOMPARE(o.exit_code, 1);
            QVERIFY2(err_text.contains(QStringLiteral("pg_dump")), qPrintable(err_text));
            QVERIFY(!QFile::exists(copy));
            return;
        }
        const QString writer = qEnvironmentVariable("VEMRA_DB_WRITER");
        QVERIFY2(QFile::exists(writer), "VEMRA_DB_WRITER names no helper program");
        QProcess other;
        // 400 researches named with W, enough to keep the helper writing while the backup is made.
        other.start(writer, {location_, QStringLiteral("400"), QStringLiteral("W")});
        QVERIFY(other.waitForStarted(10000));
        // Waits until the helper has stored some rows, so that the copy begins in the midst of its
        // work and not on an empty table.
        QTRY_VERIFY_WITH_TIMEOUT(rowCount() >= 20, 30000);
        // A lower bound for the copy: these rows were committed before the backup began. More may
        // have been added by the time it reads them.
        const int committed = rowCount();
        const StartOptions o = HandleCommandLine(command, out, err);
        QVERIFY2(o.exit_code == 0, qPrintable(err_text));
        const bool still_writing = other.state() == QProcess::Running;
        QVERIFY(other.waitForFinished(90000));
        QVERIFY2(other.exitCode() == 0, other.readAllStandardError().constData());

        // Read back by Python's own SQLite module: the copy is sound, holds
        // every row committed before the backup began, and its rows are
        // whole researches numbered without a gap (a consistent snapshot).
        QProcess reader;
        // The copy is opened with mode=ro, so the check cannot change it. A consistent snapshot
        // has the ids 1 to n without a gap: with 25 rows the list has to equal 1 to 25, and a row
        // missing in between makes the comparison False.
        reader.start(QStringLiteral("python3"),
                     {QStringLiteral("-c"),
                      QStringLiteral("import sqlite3, sys\n"
                                     "c = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True)\n"
                                     "print(c.execute('PRAGMA integrity_check').fetchone()[0])\n"
                                     "ids = [r[0] for r in c.execute('SELECT id FROM Vemra WHERE "
                                     "surname = \\'W\\' AND items = 24 ORDER BY id')]\n"
                                     "print(len(ids), ids == list(range(1, len(ids) + 1)))\n"),
                      copy});
        QVERIFY2(reader.waitForFinished(30000), "python3 (Debian package python3) did not run");
        QVERIFY2(reader.exitCode() == 0, reader.readAllStandardError().constData());
        const QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'));
        QCOMPARE(lines.value(0), QStringLiteral("ok"));
        const QStringList counted = lines.value(1).split(QLatin1Char(' '));
        const int copied = counted.value(0).toInt();
        QCOMPARE(counted.value(1), QStringLiteral("True"));
        // The copy may hold more than was counted before, but it cannot lack any of that or exceed
        // what the helper writes in all.
        QVERIFY2(copied >= committed, qPrintable(lines.value(1)));
        QVERIFY(copied <= 400);
        // The number the program reports has to agree with the one Python counted in the copy.
        QCOMPARE(out_text, QStringLiteral("Backed up %1 researches of %2 to %3; the copy passed the "
                                          "integrity check.\n").arg(copied).arg(location_, copy));
        // Nothing but the copy was added beside it.
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("backup*"), QStringLiteral(".vemra-*")},
                                             QDir::Files | QDir::Hidden),
                 QStringList{QFileInfo(copy).fileName()});
        // Only a warning: on a fast machine the helper may be done too early, which makes the test
        // weaker but does not make the copy wrong.
        if (!still_writing) {
            qWarning("the writer had finished before the backup: the copy was not taken under load");
        }
    }

    void concurrentWritersLoseNoRow()
    {
        const QString writer = qEnvironmentVariable("VEMRA_DB_WRITER");
        QVERIFY2(QFile::exists(writer), "VEMRA_DB_WRITER names no helper program");
        constexpr int rows = 200;
        QProcess a;
        QProcess b;
        a.start(writer, {location_, QString::number(rows), QStringLiteral("A")});
        b.start(writer, {location_, QString::number(rows), QStringLiteral("B")});
        // Both helpers must be running before either is waited for, or they would write one after
        // the other.
        for (QProcess* p : {&a, &b}) {
            QVERIFY(p->waitForStarted(10000));
        }
        for (QProcess* p : {&a, &b}) {
            QVERIFY(p->waitForFinished(90000));
            QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                     p->readAllStandardError().constData());
        }
        // The names are the prefix and a number from 0, so A0 to A199 and B0 to B199.
        QSet<QString> expected;
        for (int i = 0; i < rows; ++i) {
            expected << QStringLiteral("A%1").arg(i) << QStringLiteral("B%1").arg(i);
        }
        QSqlQuery q(con_->database());
        QVERIFY(q.exec(QStringLiteral("SELECT id, name_ FROM Vemra")));
        QSet<QString> names;
        QSet<qint64> ids;
        int count = 0;
        while (q.next()) {
            ids << q.value(0).toLongLong();
            names << q.value(1).toString();
            ++count;
        }
        // A set drops duplicates, so three checks are needed: 400 rows in all, 400 different ids,
        // and exactly the names both helpers were told to write.
        QCOMPARE(count, 2 * rows);
        QCOMPARE(ids.size(), 2 * rows);
        QCOMPARE(names, expected);
    }
};

// The database window's view of a table: the rows it is asked for, read
// from the database a page at a time, in key order on either engine.
class tst_paged_table : public DatabaseFixture {
    Q_OBJECT

    // Researches with the ids 1 to `count` and the age equal to the id;
    // the multiples of 7 are deleted, so that a row's place is not its id.
    bool fill(int count)
    {
        // The table is fresh, so the ids run from 1 in step with i and the age equals the id. With
        // 700 made, 100 multiples of 7 are deleted and 600 rows stay.
        return exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                   "INSERT INTO Vemra (name_, age, gender) SELECT 'P' || i, i, 'F' FROM n")
                        .arg(count)) &&
               exec(QStringLiteral("DELETE FROM Vemra WHERE id % 7 = 0"));
    }
    // Each block of seven ids keeps six rows. Row 5 has the id 6, row 6 has 6 / 6 * 7 + 0 + 1 = 8,
    // and row 599 has 99 * 7 + 5 + 1 = 699.
    static int IdAt(int row) { return row / 6 * 7 + row % 6 + 1; }

    bool openResearches(PagedTableModel& model)
    {
        // The model is given the name of the connection and not the object, and the columns of the
        // key, by which it orders the rows and finds them again.
        if (!model.open(con_->connectionName(), QStringLiteral("Vemra"), {QStringLiteral("id")})) {
            qWarning() << model.lastError();
            return false;
        }
        return true;
    }

    // A statement of another program, on a connection of its own.
    bool otherExec(const QString& sql) { return test::OtherExec(location_, sql); }

private Q_SLOTS:
    void initTestCase() { prepareEngine(); }
    void init() { freshTable(); }
    void cleanup() { con_.reset(); }

    void readsTheRowsAskedForInKeyOrder()
    {
        constexpr int made = 21000;
        // 18000 rows, since 3000 of the 21000 are multiples of 7.
        constexpr int rows = made - made / 7;
        QVERIFY(fill(made));
        PagedTableModel model;
        QVERIFY(openResearches(model));
        // Opening reads the columns, no row.
        QCOMPARE(model.columnCount(), int(ResearchColumns().size()));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("name_"));
        // The number of rows is known only after refresh; a view that asks before that sees an
        // empty table.
        QCOMPARE(model.rowCount(), 0);
        QVERIFY2(model.refresh(), qPrintable(model.lastError()));
        QCOMPARE(model.rowCount(), rows);
        // refresh counts the rows but keeps none. They are read when a cell is first asked for.
        QCOMPARE(model.heldRows(), 0);

        // The end (read from the end), the middle (from the nearer end),
        // rows beside those read (from them, upwards and downwards), the
        // start, and the edges of pages.
        const int age = model.record().indexOf(QStringLiteral("age"));
        const int visits[] = {rows - 1, rows / 2, rows / 2 + 300, rows / 2 - 300, rows - 1000,
                              0, 1, 127, 128, rows - 129, rows / 3, rows - 2};
        for (int row : visits) {
            // Two columns are checked because the age was filled with the id: a page put in the
            // wrong place or cells mixed between rows would show in one of them.
            QCOMPARE(model.index(row, 0).data().toInt(), IdAt(row));
            QCOMPARE(model.index(row, age).data().toInt(), IdAt(row));
        }
        // A visit may load one page at the most, so jumping about must not read the rows that lie
        // between.
        QVERIFY(model.heldRows() <= int(std::size(visits)) * PagedTableModel::page_rows);
        // A row number just past the end gives an invalid value instead of a read beyond the
        // table.
        QVERIFY(!model.index(rows, 0).data().isValid());
        QCOMPARE(model.keyAt(rows - 1), (PagedTableModel::Key{model.index(rows - 1, 0).data()}));

        // Every row, from the end to the start and back, with no more held
        // than the kept pages.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < rows; ++i) {
                const int row = pass == 0 ? rows - 1 - i : i;
                // Checked by hand and not with QCOMPARE, so that a failure among 18000 rows names
                // the row it happened in.
                if (model.index(row, 0).data().toInt() != IdAt(row)) {
                    QFAIL(qPrintable(QStringLiteral("row %1 shows id %2, not %3")
                                         .arg(row)
                                         .arg(model.index(row, 0).data().toInt())
                                         .arg(IdAt(row))));
                }
            }
            // After a pass over the whole table the model may hold no more than its fixed number
            // of pages; the others have to be let go on the way.
            QVERIFY(model.heldRows() <= PagedTableModel::kept_pages * PagedTableModel::page_rows);
        }
    }

    void rowsOfAnotherProgramComeInAtTheNextRefresh()
    {
        QVERIFY(fill(700));
        PagedTableModel model;
        QVERIFY(openResearches(model));
        QVERIFY(model.refresh());
        QCOMPARE(model.rowCount(), 600);
        QVERIFY(otherExec(QStringLiteral("INSERT INTO Vemra (name_, age, gender) VALUES ('New', 1, 'M')")));
        // Rows read after the insert are still those of the last refresh.
        QCOMPARE(model.rowCount(), 600);
        // Row 599 is the last one and has the id 699, as 700 is a multiple of 7 and was deleted.
        QCOMPARE(model.index(599, 0).data().toInt(), 699);
        QCOMPARE(model.index(599, 1).data().toString(), QStringLiteral("P699"));
        QVERIFY(model.refresh());
        QCOMPARE(model.rowCount(), 601);
        // The new research has the highest id, so in key order it comes after all others and no
        // earlier row moves.
        QCOMPARE(model.index(600, 1).data().toString(), QStringLiteral("New"));
        QCOMPARE(model.index(599, 0).data().toInt(), 699);
    }

    void findsARowByItsKeyAfterARefresh_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("other");
        QTest::addColumn<int>("expected");  // the id found, -1 for none
        // 99 ids less 14 multiples of 7 are 85 rows gone, so the research with the id 351 moves
        // from row 300 to row 215 and has to be found there.
        QTest::newRow("rows before it deleted") << 300 << "DELETE FROM Vemra WHERE id < 100" << IdAt(300);
        QTest::newRow("rows after it stored") << 599 << "INSERT INTO Vemra (name_) VALUES ('New')" << IdAt(599);
        // Row 300 has the id 351; with that one deleted, the next in key order is 352.
        QTest::newRow("it deleted: the next row") << 300 << QStringLiteral("DELETE FROM Vemra WHERE id = %1").arg(IdAt(300))
                                                 << IdAt(301);
        // Row 0 has the id 1. The ids up to 10 are gone, and the first one left is 11.
        QTest::newRow("the first rows deleted") << 0 << "DELETE FROM Vemra WHERE id <= 10" << 11;
        // Nothing at or after the key is left, so the search falls back to the last row: id 349,
        // because 350 is a multiple of 7.
        QTest::newRow("it and all after it deleted: the last row")
            << 300 << QStringLiteral("DELETE FROM Vemra WHERE id >= %1").arg(IdAt(300)) << IdAt(299);
        QTest::newRow("all deleted") << 5 << "DELETE FROM Vemra" << -1;
    }

    void findsARowByItsKeyAfterARefresh()
    {
        QFETCH(int, row);
        QFETCH(QString, other);
        QFETCH(int, expected);
        QVERIFY(fill(700));
        PagedTableModel model;
        QVERIFY(openResearches(model));
        QVERIFY(model.refresh());
        // The key is taken before the other program deletes or adds rows; a row number would point
        // at another research after the refresh.
        const PagedTableModel::Key key = model.keyAt(row);
        QCOMPARE(key.value(0).toInt(), IdAt(row));
        QVERIFY(otherExec(other));
        QVERIFY(model.refresh());
        // Counted from either end, the same row.
        for (bool near_end : {false, true}) {
            const int found = model.rowOf(key, near_end);
            if (expected < 0) {
                QCOMPARE(found, -1);
            } else {
                QVERIFY2(found >= 0, qPrintable(model.lastError()));
                QCOMPARE(model.index(found, 0).data().toInt(), expected);
            }
        }
    }

    void rowsDeletedBetweenReadsBreakNothing()
    {
        QVERIFY(fill(700));
        PagedTableModel model;
        QVERIFY(openResearches(model));
        QVERIFY(model.refresh());
        // Reads the first rows into the model before they are deleted around, so that below a kept
        // page and pages not yet read are both met.
        QCOMPARE(model.index(0, 0).data().toInt(), 1);
        QVERIFY(otherExec(QStringLiteral("DELETE FROM Vemra WHERE id > 100")));
        // Until the next refresh the view keeps its count, and the cells of
        // rows gone are empty.
        QCOMPARE(model.rowCount(), 600);
        // The count is still that of the last refresh, so the view asks for rows that no longer
        // exist. It gets invalid values and neither an error nor a row from elsewhere.
        QVERIFY(!model.index(599, 0).data().isValid());
        QVERIFY(!model.index(200, 0).data().isValid());
        QCOMPARE(model.index(0, 0).data().toInt(), 1);
        QVERIFY(model.refresh());
        // Of the ids 1 to 100 the 14 multiples of 7 were never there, which leaves 86 rows; the
        // last, row 85, has the id 100.
        QCOMPARE(model.rowCount(), 86);
        QCOMPARE(model.index(85, 0).data().toInt(), 100);
        // A key beyond the end leads to the last row there is.
        QCOMPARE(model.rowOf({IdAt(599)}, true), 85);
    }

    void readsTheItemTableByItsTwoColumnKey()
    {
        // 25 researches of 40 items, stored in the reverse of key order.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 25) "
                                    "INSERT INTO Vemra (name_) SELECT 'P' || i FROM n")));
        // i = 0 gives research 25, item 40, and i = 999 gives research 1, item 1. A model that
        // read the rows in the order they were stored would show them upside down.
        QVERIFY(exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 999) "
                                    "INSERT INTO VemraItems (research_id, item, stimulus_x) "
                                    "SELECT 25 - i / 40, 40 - i % 40, i FROM n")));
        PagedTableModel model;
        QVERIFY2(model.open(con_->connectionName(), QStringLiteral("VemraItems"),
                            {QStringLiteral("research_id"), QStringLiteral("item")}),
                 qPrintable(model.lastError()));
        QVERIFY2(model.refresh(), qPrintable(model.lastError()));
        QCOMPARE(model.rowCount(), 1000);
        // In key order row 999 is research 25, item 40, and row 41 is research 2, item 2. The
        // visits jump between the ends and the middle, as in the test with one key column.
        for (int row : {999, 500, 0, 41, 958, 128, 127}) {
            QCOMPARE(model.index(row, 0).data().toInt(), row / 40 + 1);
            QCOMPARE(model.index(row, 1).data().toInt(), row % 40 + 1);
        }
        // Research 13, item 7 stands at row 12 * 40 + 6 = 486. Once it is deleted, item 8 of the
        // same research moves up to that row and is what the search must return.
        const PagedTableModel::Key key{13, 7};
        QVERIFY(otherExec(QStringLiteral("DELETE FROM VemraItems WHERE research_id = 13 AND item = 7")));
        QVERIFY(model.refresh());
        for (bool near_end : {false, true}) {
            const int found = model.rowOf(key, near_end);
            QCOMPARE(found, 12 * 40 + 6);
            QCOMPARE(model.index(found, 1).data().toInt(), 8);
        }
    }
};

// What only a database file has: an account that may not write it, and
// bytes that reading must leave as they were.
class tst_database_files : public DatabaseFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareEngine(); }
    void init() { freshTable(); }
    void cleanup() { con_.reset(); }

    // A database this account cannot write (its file, or its folder, where
    // SQLite makes its journal): the program opens it for reading only,
    // says why researches cannot be stored there and, for an earlier
    // version's database, what upgrade it needs; the export and the backup
    // work; and none of it changes a byte of the file or adds a file beside
    // it. Run as another account when the tests run as root, for whom
    // every file is writable.
    void readOnlyDatabase_data()
    {
        QTest::addColumn<QString>("version");  // the fixture, or "current"
        QTest::addColumn<bool>("folder");      // the folder read-only, not the file
        // SQLite makes its journal in the folder, so a writable file in a read-only folder cannot
        // be written either; the two cases differ in the reason given.
        QTest::addColumn<QString>("needs");    // the upgrade the warning names
        QTest::newRow("current, file") << "current" << false << "";
        QTest::newRow("current, folder") << "current" << true << "";
        // The expected text is the list of missing parts as the user reads it: columns are named
        // one by one where the table exists, and a table that is missing altogether is named as a
        // whole.
        QTest::newRow("items version, file") << "items-version" << false
                                             << "the columns timing_source, refresh_hz, stimulus_onset_ms, stimulus_ms, "
                                                "stimulus_frames, frames_missed, response_ms, final_response_ms, "
                                                "answer_ms, stimulus_eccentricity_deg, response_eccentricity_deg, "
                                                "distance_deg, error_deg, radial_error_deg, gain, "
                                                "angular_error_deg, item_start_ms and response_onset_ms of the table VemraItems, the table VemraDisplay and the table VemraMarkers";
        QTest::newRow("previous version, folder") << "previous-version" << true
                                                  << "the table VemraItems, the table VemraDisplay and the table VemraMarkers";
    }

    void readOnlyDatabase()
    {
        QFETCH(QString, version);
        QFETCH(bool, folder);
        QFETCH(QString, needs);
        const QString writer = qEnvironmentVariable("VEMRA_DB_WRITER");
        QVERIFY2(QFile::exists(writer), "VEMRA_DB_WRITER names no helper program");
        // The permissions set below do not bind root, so as root the helper has to run under
        // another account for them to take effect.
        const bool root = geteuid() == 0;
        QStringList as_other;
        if (root) {
            QVERIFY2(QFile::exists(QStringLiteral("/usr/bin/setpriv")), "setpriv (Debian package util-linux) is missing");
            // The groups are cleared as well; otherwise the helper could keep a group of root's
            // and with it rights that the file's permissions give to that group.
            as_other = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")};
        }
        // Gives the helper's exit code, or -1 if it did not end in time or crashed. The text is
        // its standard output followed by its error output.
        auto run = [&](const QStringList& arguments, QString* output) {
            QProcess p;
            if (root) {
                p.start(QStringLiteral("/usr/bin/setpriv"), as_other + QStringList{writer} + arguments);
            } else {
                p.start(writer, arguments);
            }
            if (!p.waitForFinished(60000)) {
                return -1;
            }
            *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        };
        // Folders the other account can enter; the output folder it may write.
        QTemporaryDir place;
        // A folder apart from dir_, since its permissions are opened to other accounts:
        // QTemporaryDir makes folders that only their owner may enter.
        QVERIFY(place.isValid());
        const QString home = place.filePath(QStringLiteral("db"));
        const QString output = place.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(home) && QDir().mkpath(output));
        const auto all = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                         QFileDevice::ExeOther;
        QVERIFY(QFile::setPermissions(place.path(), all));
        QVERIFY(QFile::setPermissions(output, all | QFileDevice::WriteGroup | QFileDevice::WriteOther));
        const QString location = home + QStringLiteral("/Vemra.db");
        if (version == QLatin1String("current")) {
            QString error;
            QVERIFY2(CreateDatabase(location, &error), qPrintable(error));
            // The connection ends with this block, before the permissions are set and the
            // fingerprint is taken, so it has finished its writing by then.
            ResearchDatabase fill(QStringLiteral("fill"));
            QVERIFY(fill.open(location));
            QVERIFY2(InsertResearch(fill, FullRow(), &error) > 0, qPrintable(error));
        } else {
            QVERIFY(QFile::copy(qEnvironmentVariable("VEMRA_TEST_DATA") + QLatin1Char('/') + version +
                                    QStringLiteral("/Vemra.db"),
                                location));
        }
        const auto read_only = QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
        const auto writable = read_only | QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
        // One of the two is read-only, never both: in the folder case the file itself stays
        // writable, so that the folder alone is the reason.
        QVERIFY(QFile::setPermissions(location, folder ? writable : read_only));
        // The folder: writable by all unless it is the one made read-only.
        QVERIFY(QFile::setPermissions(home, folder ? QFileDevice::Permissions(all)
                                                   : all | QFileDevice::WriteGroup | QFileDevice::WriteOther));
        // Taken after the permissions are set and before the helper first runs; the opening, the
        // export and the backup are all measured against it.
        const QString before = fingerprint(location);
        QVERIFY(!before.isEmpty());

        QString text;
        QCOMPARE(run({QStringLiteral("--open"), location}, &text), 0);
        const QString reason = folder ? QStringLiteral("this account may not make files in its folder %1, as writing "
                                                       "the database needs.").arg(home)
                                      : QStringLiteral("this account may not write the file %1.").arg(location);
        const QString after_text = QStringLiteral("\nIt is open for reading only: its researches can be viewed and "
                                                  "exported, but the researches of this run cannot be stored in it, "
                                                  "so Save in a Database is switched off.\n");
        // A database of the current schema is only said to be not writable. One that needs an
        // upgrade also gets the list of what is missing, and both end with the same explanation.
        if (needs.isEmpty()) {
            QCOMPARE(text, QStringLiteral("read-only: The database %1 can be read but not written: %2").arg(location, reason) +
                               after_text);
        } else {
            QCOMPARE(text, QStringLiteral("read-only: The database %1 was found, but it needs a one-time upgrade to "
                                          "this version of the program (%2), which could not be written: %3")
                                   .arg(location, needs, reason) +
                               after_text);
        }

        const QString csv = output + QStringLiteral("/researches.csv");
        QCOMPARE(run({QStringLiteral("--command"), QStringLiteral("export"), QStringLiteral("--database"), location, csv},
                     &text),
                 0);
        // The current database was given one research above, and each fixture holds two.
        const int rows = version == QLatin1String("current") ? 1 : 2;
        QVERIFY2(text.startsWith(QStringLiteral("Exported %1 research").arg(rows)), qPrintable(text));
        const QString copy = output + QStringLiteral("/backup.db");
        QCOMPARE(run({QStringLiteral("--command"), QStringLiteral("--database"), location,
                      QStringLiteral("--backup-database"), copy},
                     &text),
                 0);
        QVERIFY2(text.startsWith(QStringLiteral("Backed up %1 research").arg(rows)), qPrintable(text));
        // Compared once after all three runs: the file's bytes are the same, and no journal or
        // other file has appeared beside it.
        QCOMPARE(fingerprint(location), before);
        // The folder has to be writable again, or QTemporaryDir could not delete the file in it.
        QVERIFY(QFile::setPermissions(home, all | QFileDevice::WriteOwner));
    }

    // A lock that keeps even readers out through every attempt: refused as
    // busy, with what the examiner can do, and left as it was.
    void exclusiveLockIsReportedAsBusy()
    {
        con_.reset();
        SetDatabaseBusyWait(200, 2);
        const QString old = previousVersionDatabase();
        QVERIFY(!old.isEmpty());
        const QString before = fingerprint(old);
        QVERIFY(!before.isEmpty());
        // The results are kept outside the block, so that the lock is released and the waiting
        // time is put back before a check can leave the function.
        bool opened = true;
        QString error;
        bool busy = false;
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(old);
            QVERIFY(holder.open());
            QSqlQuery hold(holder);
            // An exclusive transaction takes its lock at once and not at the first write, so the
            // opening below already meets it with its first read.
            QVERIFY(hold.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            ResearchDatabase db(QStringLiteral("locked"));
            opened = db.open(old);
            error = db.lastError();
            busy = db.lastFailureBusy();
            hold.exec(QStringLiteral("ROLLBACK"));
            hold.finish();
            holder.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        SetDatabaseBusyWait(5000, 3);
        QVERIFY(!opened);
        // The flag tells this failure from a damaged or unsuitable database, so the caller can
        // advise waiting.
        QVERIFY(busy);
        QVERIFY2(error.startsWith(QStringLiteral("The database is busy: another program kept it locked for ")) &&
                     error.contains(QStringLiteral("database is locked")) &&
                     error.endsWith(QStringLiteral("Close the other program, or wait until it is done, and start "
                                                   "this one again.")),
                 qPrintable(error));
        // The refused opening has changed nothing, not even after the lock was gone.
        QCOMPARE(fingerprint(old), before);
    }

    // A fresh backup, which is in the rollback journal, keeps its checksum
    // through an export and a backup of it: reading writes nothing.
    void exportAndBackupLeaveTheFileAsItWas()
    {
        QString error;
        QVERIFY2(InsertResearch(*con_, FullRow(), &error) > 0, qPrintable(error));
        // The program's connection is closed before the backup, so that the source is at rest.
        con_.reset();
        const QString backup = dir_.filePath(QStringLiteral("bk.db"));
        qint64 rows = 0;
        QVERIFY2(BackupDatabase(location_, backup, &rows, &error), qPrintable(error));
        // Covers the files beside the backup too, so reading it through a write-ahead log would
        // show as well as a changed byte.
        const QString before = fingerprint(backup);
        QVERIFY(!before.isEmpty());
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        StartOptions o = HandleCommandLine({QStringLiteral("vemra"), QStringLiteral("export"), QStringLiteral("--database"),
                                            backup, dir_.filePath(QStringLiteral("o.csv"))},
                                           out, err);
        QVERIFY2(o.exit_code == 0, qPrintable(err_text));
        o = HandleCommandLine({QStringLiteral("vemra"), QStringLiteral("--database"), backup,
                               QStringLiteral("--backup-database"), dir_.filePath(QStringLiteral("bk2.db"))},
                              out, err);
        QVERIFY2(o.exit_code == 0, qPrintable(err_text));
        ResearchDatabase reader(QStringLiteral("reader"));
        // The file itself is writable; the caller asks for reading only, and the object has to
        // report that just as if the account could not write.
        QVERIFY2(reader.open(backup, DatabaseAccess::ReadOnly), qPrintable(reader.lastError()));
        QVERIFY(reader.readOnly());
        QSqlQuery q(reader.database());
        QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM VemraItems")) && q.next());
        QCOMPARE(q.value(0).toInt(), 2);
        // The query has to let go of the connection before it is closed.
        q.finish();
        reader.close();
        QCOMPARE(fingerprint(backup), before);
        // The program's own opening of a writable file is what switches it.
        QVERIFY(reader.open(backup));
        QVERIFY(!reader.readOnly());
        reader.close();
        // The counterpart to the check above: an ordinary opening does change the file, so equal
        // fingerprints earlier were not a matter of course.
        QVERIFY(fingerprint(backup) != before);
    }

};

// What only a database server does: dropping the connection, letting a
// connection only read.
class tst_database_server : public DatabaseFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareEngine(); }
    void init() { freshTable(); }
    void cleanup() { con_.reset(); }

    // A server that lets the program only read: the tables of this version
    // open for reading with the reason, an earlier version's too, with the
    // upgrade it needs, and neither is changed.
    void readOnlyServer()
    {
        // The setting changed below applies to new sessions only, so the existing connection is
        // closed and the tests open their own.
        con_.reset();
        const QString database = QStringLiteral("postgres");
        // Sent through the database "postgres". Sessions in vemra_test start read-only once this
        // is set, and the statement that takes it back could not be run from one of them.
        QVERIFY(adminExec(QStringLiteral("ALTER DATABASE vemra_test SET default_transaction_read_only = on"), nullptr,
                          database));
        ResearchDatabase current(QStringLiteral("current"));
        // The results are stored and checked at the end. A check that failed here would leave the
        // server read-only for all tests that follow.
        const bool current_opened = current.open(location_);
        const QString current_reason = current.readOnlyReason();
        const bool current_read_only = current.readOnly();
        current.close();
        // Writing has to be allowed again for a moment, because the fixture below drops and
        // creates tables.
        QVERIFY(adminExec(QStringLiteral("ALTER DATABASE vemra_test RESET default_transaction_read_only"), nullptr,
                          database));
        const QString old = previousVersionDatabase();
        QVERIFY(!old.isEmpty());
        const QString before = fingerprint(old);
        QVERIFY(!before.isEmpty());
        QVERIFY(adminExec(QStringLiteral("ALTER DATABASE vemra_test SET default_transaction_read_only = on"), nullptr,
                          database));
        ResearchDatabase previous(QStringLiteral("previous"));
        const bool previous_opened = previous.open(old);
        const QStringList previous_missing = previous.missingParts();
        const QString previous_reason = previous.readOnlyReason();
        const bool previous_read_only = previous.readOnly();
        previous.close();
        QVERIFY(adminExec(QStringLiteral("ALTER DATABASE vemra_test RESET default_transaction_read_only"), nullptr,
                          database));

        QVERIFY(current_opened);
        QVERIFY(current_read_only);
        QCOMPARE(current_reason, QStringLiteral("the server lets this connection only read (transaction_read_only is on)."));
        QVERIFY(previous_opened);
        QVERIFY(previous_read_only);
        QCOMPARE(previous_missing, (QStringList{QStringLiteral("the table VemraItems"),
                                                QStringLiteral("the table VemraDisplay"),
                                                QStringLiteral("the table VemraMarkers")}));
        // Here the refusal comes from the attempted upgrade, and the reason carries the server's
        // own message. With the current tables nothing has to be written, so the setting itself is
        // named instead.
        QVERIFY2(previous_reason.startsWith(QStringLiteral("the database cannot be written (")) &&
                     previous_reason.contains(QStringLiteral("read-only transaction")),
                 qPrintable(previous_reason));
        QCOMPARE(fingerprint(old), before);
    }

    // A user the server lets only read the tables: this version's tables
    // open for reading with the reason, an earlier version's with the
    // upgrade it needs as well, and the export works for that user.
    void userWhoMayOnlyRead()
    {
        con_.reset();
        const QString old = previousVersionDatabase();
        QVERIFY(!old.isEmpty());
        // A run that was interrupted may have left the role behind, and creating it a second time
        // would fail.
        QVERIFY(adminExec(QStringLiteral("DROP ROLE IF EXISTS vemra_reader")));
        // The role gets the password of the test account, so the PGPASSWORD already in the
        // environment serves for both.
        QVERIFY(adminExec(QStringLiteral("CREATE ROLE vemra_reader LOGIN PASSWORD '%1'").arg(password_)));
        QVERIFY(adminExec(QStringLiteral("GRANT SELECT ON Vemra TO vemra_reader")));
        PostgresLocation pg;
        QVERIFY(ParsePostgresLocation(url_, &pg, nullptr));
        pg.user = QStringLiteral("vemra_reader");
        // Turns the changed parts back into a location that open accepts. The password is not part
        // of what was parsed or set here; libpq takes it from the environment.
        const QString reader_url = PostgresDisplayName(pg);
        const QString before = fingerprint(old);
        QVERIFY(!before.isEmpty());

        ResearchDatabase previous(QStringLiteral("previous"));
        const bool previous_opened = previous.open(reader_url);
        const QString previous_error = previous.lastError();
        const QStringList previous_missing = previous.missingParts();
        const QString previous_reason = previous.readOnlyReason();
        previous.close();
        // Taken before this version's tables are added below, so a difference could only come from
        // the opening by the reader.
        const QString after = fingerprint(old);

        // This version's tables.
        QVERIFY(adminExec(CreateTableStatement(ItemTable(), DatabaseEngine::PostgreSql)));
        QVERIFY(adminExec(QStringLiteral("GRANT SELECT ON VemraItems TO vemra_reader")));
        QVERIFY(adminExec(CreateTableStatement(DisplayTable(), DatabaseEngine::PostgreSql)));
        QVERIFY(adminExec(QStringLiteral("GRANT SELECT ON VemraDisplay TO vemra_reader")));
        QVERIFY(adminExec(CreateTableStatement(MarkerTable(), DatabaseEngine::PostgreSql)));
        QVERIFY(adminExec(QStringLiteral("GRANT SELECT ON VemraMarkers TO vemra_reader")));
        ResearchDatabase current(QStringLiteral("current"));
        const bool current_opened = current.open(reader_url);
        const QString current_reason = current.readOnlyReason();
        current.close();
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        const StartOptions o = HandleCommandLine({QStringLiteral("vemra"), QStringLiteral("export"),
                                                  QStringLiteral("--database"), reader_url,
                                                  dir_.filePath(QStringLiteral("reader.csv"))},
                                                 out, err);
        // The server refuses to drop a role that still holds grants, so these are removed first.
        // Both statements run before the checks, to leave no role behind when one fails.
        QVERIFY(adminExec(QStringLiteral("DROP OWNED BY vemra_reader")));
        QVERIFY(adminExec(QStringLiteral("DROP ROLE vemra_reader")));

        QVERIFY2(previous_opened, qPrintable(previous_error));
        QCOMPARE(previous_missing, (QStringList{QStringLiteral("the table VemraItems"),
                                                QStringLiteral("the table VemraDisplay"),
                                                QStringLiteral("the table VemraMarkers")}));
        QVERIFY2(previous_reason.startsWith(QStringLiteral("the database cannot be written (")) &&
                     previous_reason.contains(QStringLiteral("permission denied")),
                 qPrintable(previous_reason));
        QCOMPARE(after, before);
        QVERIFY(current_opened);
        // With nothing to upgrade there is no failed statement to quote, so the program has to
        // find out the missing right itself and name the user.
        QCOMPARE(current_reason,
                 QStringLiteral("the user vemra_reader may read the tables but not store researches in them."));
        QVERIFY2(o.exit_code == 0, qPrintable(err_text));
        QVERIFY2(out_text.startsWith(QStringLiteral("Exported 2 researches")), qPrintable(out_text));
    }

    void insertsAfterTheServerDroppedTheConnection()
    {
        QString error;
        const qint64 first = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(first > 0, qPrintable(error));
        int dropped = 0;
        // Ends the program's session from outside, as a restarted server would. The filter by
        // application name leaves the connection that runs this statement alone.
        QVERIFY(adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                         "WHERE application_name = 'vemra' AND datname = 'vemra_test'"),
                          &dropped));
        // Exactly one session was ended; with none the insert below would prove nothing.
        QCOMPARE(dropped, 1);
        // The connection object does not know yet that its session is gone. The insert has to
        // notice, connect again and store the research.
        const qint64 next = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(next > first, qPrintable(error));
        // Two rows and not three: the repeated attempt has not stored the research twice.
        QCOMPARE(rowCount(), 2);
    }

    void insertFailsWhileTheServerRefusesConnections()
    {
        // Runs from the database "postgres", since vemra_test itself takes no new connections
        // after this. Sessions that are already open are not closed by it, so the program's one is
        // ended separately below.
        QVERIFY(adminExec(QStringLiteral("ALTER DATABASE vemra_test ALLOW_CONNECTIONS false"), nullptr,
                          QStringLiteral("postgres")));
        int dropped = 0;
        QVERIFY(adminExec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                                         "WHERE application_name = 'vemra' AND datname = 'vemra_test'"),
                          &dropped, QStringLiteral("postgres")));
        QCOMPARE(dropped, 1);
        QString error;
        // The session is gone and a new one is refused, so the insert has to give up with the
        // server's message.
        const qint64 id = InsertResearch(*con_, FullRow(), &error);
        // Connections are let in again before anything can fail.
        QVERIFY(adminExec(QStringLiteral("ALTER DATABASE vemra_test ALLOW_CONNECTIONS true"), nullptr,
                          QStringLiteral("postgres")));
        // The id was kept until connections were allowed again; from here on a failing check does
        // no harm to later tests.
        QCOMPARE(id, qint64(-1));
        QVERIFY2(error.contains(QStringLiteral("not currently accepting connections")), qPrintable(error));
        QVERIFY(!error.contains(password_));
        // The same object recovers without being opened again, and the count of 1 shows that
        // nothing of the failed research was stored late.
        const qint64 next = InsertResearch(*con_, FullRow(), &error);
        QVERIFY2(next > 0, qPrintable(error));
        QCOMPARE(rowCount(), 1);
    }
};

// The engine tests run on either engine; the server tests on PostgreSQL,
// the file tests on SQLite.
int main(int argc, char* argv[])
{
    // QProcess and the SQL drivers, which Qt loads as plugins, need an application object that
    // lives as long as the tests.
    QCoreApplication app(argc, argv);
    int status = 0;
    {
        // Each class runs in a block of its own, so its fixture, with its connection and its
        // temporary folder, is gone before the next one begins.
        tst_database engine;
        // The results are joined with |=, so a failure in one class is kept while the others still
        // run. All classes get the same arguments.
        status |= QTest::qExec(&engine, argc, argv);
    }
    {
        tst_paged_table paged;
        status |= QTest::qExec(&paged, argc, argv);
    }
    // Only one of the two is run: the server tests need url_ and the administrator's statements,
    // the file tests need a database that is a file.
    if (UsesPostgres()) {
        tst_database_server server;
        status |= QTest::qExec(&server, argc, argv);
    } else {
        tst_database_files files;
        status |= QTest::qExec(&files, argc, argv);
    }
    return status;
}

#include "tst_database.moc"
