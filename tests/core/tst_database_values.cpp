// The values of a database row and the database locations, without a
// database: trimming and cutting the subject's texts, result cells read
// back with the decimal separator, the duration as a time of day, and
// PostgreSQL URLs, above all that a password in one is refused and never
// shown.
#include "app/CommandLine.h"
#include "base/Locale.h"
#include "database/ResearchDatabase.h"
#include "database/ResearchRow.h"

#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <QtTest>

using namespace vemra;

namespace {

// One code point written as four UTF-8 bytes, so size() is 2 for it and a cut by QString length
// can fall between its halves. The cutToColumn rows depend on that.
const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units

} // namespace

// Qt Test runs the private slots by name: a slot ending in _data fills the rows, and the slot
// without the suffix runs once for each row, reading it through QFETCH or QTEST by column name.
class tst_database_values : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and after each data row, also when a check has failed. The
    // separator and the location are set through free functions and outlive the test that set
    // them, so without this reset a row with a comma or a refused URL would reach the next one.
    void cleanup()
    {
        SetDecimalSeparatorForTesting(QString());
        SetDatabaseLocation(QString());
    }

    void trimSubjectTextsGivesTheTextsBack()
    {
        ResearchRow row;
        row.name_ = QStringLiteral(" Anna ");
        row.surname = QStringLiteral("\tNovak\u00a0");  // the table's texts lose Unicode blanks too
        row.field1 = QStringLiteral("group A \r\n");
        row.field2 = QStringLiteral("  ");
        // 61 characters with the blank, more than the 50 that CutToColumn keeps, so a trim that
        // also cut would show here.
        row.field3 = QString(60, QLatin1Char('z')) + QLatin1Char(' ');
        row.gender = QStringLiteral("F");
        TrimSubjectTexts(row);
        QCOMPARE(row.name_, QStringLiteral("Anna"));
        QCOMPARE(row.surname, QStringLiteral("Novak"));
        QCOMPARE(row.field1, QStringLiteral("group A"));
        // QString's comparison treats null and empty as equal, so a text of blanks may come back
        // as either.
        QCOMPARE(row.field2, QString());
        // The entry shows the whole trimmed text; only the column is cut.
        QCOMPARE(row.field3, QString(60, QLatin1Char('z')));
    }

    // The column holds 50 characters, counted as code points and not as UTF-16 units. Plain
    // literals such as "Anna" can be streamed here because Qt Test turns a const char* into a
    // QString.
    void cutToColumn_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("cut");
        QTest::newRow("60 characters") << QString(60, QLatin1Char('a')) << QString(50, QLatin1Char('a'));
        QTest::newRow("exactly 50") << QString(50, QLatin1Char('b')) << QString(50, QLatin1Char('b'));
        QTest::newRow("short") << "Anna" << "Anna";
        QTest::newRow("empty") << "" << "";
        // The emoji is character 50 but takes units 50 and 51. A cut at 50 units would leave half
        // of a surrogate pair at the end; the right result has 51 units.
        QTest::newRow("pair at the end is kept whole")
            << QString(49, QLatin1Char('x')) + emoji + QStringLiteral("yz") << QString(49, QLatin1Char('x')) + emoji;
        // 55 emojis are 110 units, and the 50 kept are 100. Counting units would keep just 25 of
        // them.
        QTest::newRow("pairs count as one character")
            << emoji.repeated(55) << emoji.repeated(50);
    }

    void cutToColumn()
    {
        QFETCH(QString, text);
        QFETCH(QString, cut);
        QCOMPARE(CutToColumn(text), cut);
    }

    // ok and has_value are separate answers: a star is a readable cell that holds no value, while
    // an unreadable cell gives neither. Where has_value is false, the 0.0 only fills the column
    // and is not compared.
    void resultCellValue_data()
    {
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("cell");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<bool>("has_value");
        QTest::addColumn<double>("value");
        QTest::newRow("point") << "." << "12.34567" << true << true << 12.34567;
        QTest::newRow("negative") << "." << "-0.50000" << true << true << -0.5;
        QTest::newRow("star") << "." << "*" << true << false << 0.0;
        QTest::newRow("comma") << "," << "12,34567" << true << true << 12.34567;
        QTest::newRow("star with comma") << "," << "*" << true << false << 0.0;
        QTest::newRow("point where comma is the separator") << "," << "12.34567" << false << false << 0.0;
        // With the comma as decimal separator, the first comma could only be a thousands mark, and
        // the cell is refused rather than read as 1234.5.
        QTest::newRow("grouping") << "," << "1,234,50000" << false << false << 0.0;
        QTest::newRow("text") << "." << "abc" << false << false << 0.0;
        QTest::newRow("empty") << "." << "" << false << false << 0.0;
        QTest::newRow("infinite") << "." << "inf" << false << false << 0.0;
    }

    void resultCellValue()
    {
        QFETCH(QString, separator);
        QFETCH(QString, cell);
        QFETCH(bool, ok);
        QFETCH(bool, has_value);
        QFETCH(double, value);
        SetDecimalSeparatorForTesting(separator);
        // Starts as the opposite of the expected flag, so the row fails if ResultCellValue leaves
        // the flag unwritten.
        bool read_ok = !ok;
        const std::optional<double> read = ResultCellValue(cell, &read_ok);
        QCOMPARE(read_ok, ok);
        QCOMPARE(read.has_value(), has_value);
        // Reading an empty optional is undefined, so the value is compared only where one is
        // expected; the check above has by then confirmed that it is there.
        if (has_value) {
            QCOMPARE(*read, value);
        }
    }

    // Durations are fractions of a day: 65 seconds are 65 / 86400 and come back as 0:01:05.
    void durationTimeOfDay_data()
    {
        QTest::addColumn<double>("days");
        QTest::addColumn<QTime>("time");
        const double minute = 1.0 / 1440.0;
        QTest::newRow("none") << 0.0 << QTime(0, 0, 0);
        QTest::newRow("one minute five") << 65.0 / 86400.0 << QTime(0, 1, 5);
        // From 23:50 to 0:10 is 10 - 1430 = -1420 minutes, and a day added gives 20. The fractions
        // are not exact in binary, so cutting straight to whole seconds could end at 0:19:59.
        QTest::newRow("past midnight") << (10 * minute - (23 * 60 + 50) * minute) << QTime(0, 20, 0);
        QTest::newRow("milliseconds dropped") << 125.4 / 86400.0 << QTime(0, 2, 5);
        // Rounding 86399.5 seconds to the nearest second could reach 86400, which is no time of
        // day; dropping the fraction stays at 23:59:59.
        QTest::newRow("last second of a day") << 86399.5 / 86400.0 << QTime(23, 59, 59);
        // QTime has no 24:00:00, so a full day wraps to midnight.
        QTest::newRow("a whole day") << 1.0 << QTime(0, 0, 0);
        // Midnight is a valid QTime and differs from a default-constructed one, so an invalid time
        // would fail this row.
        QTest::newRow("not a number") << qQNaN() << QTime(0, 0, 0);
    }

    void durationTimeOfDay()
    {
        QFETCH(double, days);
        QFETCH(QTime, time);
        QCOMPARE(DurationTimeOfDay(days), time);
    }

    // A port of -1 stands for a URL that names none. The shown column is the normalised form: the
    // short scheme is written out as postgresql.
    void postgresUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("database");
        QTest::addColumn<QString>("sslmode");
        QTest::addColumn<QString>("shown");
        QTest::newRow("full") << "postgresql://lab@db.example.org:5433/vemra" << "lab" << "db.example.org"
                              << 5433 << "vemra" << "" << "postgresql://lab@db.example.org:5433/vemra";
        QTest::newRow("short scheme, defaults") << "postgres://db/vemra" << "" << "db" << -1 << "vemra" << ""
                                                << "postgresql://db/vemra";
        // The brackets belong to the URL's syntax: the host is held without them and the display
        // name puts them back. The %20 is decoded in both, and sslmode is parsed but not
        // displayed.
        QTest::newRow("IPv6, encoded name, sslmode")
            << "postgresql://lab@[::1]/lab%20one?sslmode=require" << "lab" << "::1" << -1 << "lab one"
            << "require" << "postgresql://lab@[::1]/lab one";
    }

    void postgresUrl()
    {
        QFETCH(QString, url);
        QVERIFY(IsPostgresLocation(url));
        PostgresLocation pg;
        QString error;
        QVERIFY2(ParsePostgresLocation(url, &pg, &error), qPrintable(error));
        QTEST(pg.user, "user");
        QTEST(pg.host, "host");
        QTEST(pg.port, "port");
        QTEST(pg.database, "database");
        QTEST(pg.sslmode, "sslmode");
        // The name must come out the same from the parsed parts and from the raw URL.
        QTEST(PostgresDisplayName(pg), "shown");
        QTEST(DisplayNameOf(url), "shown");
    }

    // The error column holds a fragment of the message, which is looked up with contains().
    void badPostgresUrl_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        QTest::newRow("no database") << "postgresql://lab@db" << "names no database";
        QTest::newRow("empty database") << "postgresql://lab@db/" << "names no database";
        QTest::newRow("no server") << "postgresql:///vemra" << "names no server";
        // An @ with nothing before it is refused, while a URL with no @ at all is accepted with an
        // empty user, as "short scheme, defaults" shows.
        QTest::newRow("empty user") << "postgresql://@db/vemra" << "names no user";
        // Ports end at 65535.
        QTest::newRow("port out of range") << "postgresql://lab@db:99999/vemra" << "not valid";
        QTest::newRow("unknown option") << "postgresql://lab@db/vemra?host=evil" << "only sslmode and connect_timeout";
        QTest::newRow("bad sslmode") << "postgresql://lab@db/vemra?sslmode=always" << "sslmode";
        QTest::newRow("bad timeout") << "postgresql://lab@db/vemra?connect_timeout=0" << "connect_timeout";
        QTest::newRow("fragment") << "postgresql://lab@db/vemra#x" << "fragment";
    }

    void badPostgresUrl()
    {
        QFETCH(QString, url);
        QFETCH(QString, error);
        QString text;
        // The caller wants only the message here, so the parser has to accept a null location.
        QVERIFY(!ParsePostgresLocation(url, nullptr, &text));
        QVERIFY2(text.contains(error), qPrintable(text));
        ResearchDatabase con(QStringLiteral("bad-url"));
        QVERIFY(!con.open(url));
        // open() must pass on the parser's own text, so that both ways of refusing a URL read
        // alike.
        QCOMPARE(con.lastError(), text);
    }

    void passwordInTheUrlIsRefusedAndNeverShown_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("user and password") << "postgresql://lab:s3cret-pw@db:5432/vemra";
        // The colon alone counts as a password, even with nothing after it.
        QTest::newRow("empty password") << "postgresql://lab:@db/vemra";
        QTest::newRow("short scheme, upper case") << "POSTGRES://lab:s3cret-pw@db/vemra";
        QTest::newRow("password option") << "postgresql://lab@db/vemra?password=s3cret-pw";
        // Two things are wrong at once, and the message must still be the one about the password,
        // not the "not valid" of a bad port.
        QTest::newRow("password and a bad port") << "postgresql://lab:s3cret-pw@db:99999/vemra";
    }

    void passwordInTheUrlIsRefusedAndNeverShown()
    {
        QFETCH(QString, url);
        const QString secret = QStringLiteral("s3cret-pw");
        QString error;
        QVERIFY(!ParsePostgresLocation(url, nullptr, &error));
        QVERIFY2(error.contains(QStringLiteral("must not hold a password")), qPrintable(error));
        QVERIFY(error.contains(QStringLiteral("PGPASSWORD")) && error.contains(QStringLiteral("~/.pgpass")));

        ResearchDatabase con(QStringLiteral("password-url"));
        QVERIFY(!con.open(url));
        QCOMPARE(con.lastError(), error);

        // The location is set although the URL is refused, because the display name must hide the
        // password for such a URL too, and still name the server.
        SetDatabaseLocation(url);
        QVERIFY2(!DatabaseDisplayName().contains(secret), qPrintable(DatabaseDisplayName()));
        QVERIFY(DatabaseDisplayName().contains(QStringLiteral("db")));
        QVERIFY(!DisplayNameOf(url).contains(secret));

        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        StartOptions o = HandleCommandLine({QStringLiteral("vemra"), QStringLiteral("--database"), url}, out, err);
        QVERIFY(o.exit);
        QCOMPARE(o.exit_code, 2);
        QVERIFY2(err_text.contains(QStringLiteral("PGPASSWORD")), qPrintable(err_text));
        // The path of --create-database is read as --database is: refused
        // before anything is tried.
        o = HandleCommandLine({QStringLiteral("vemra"), QStringLiteral("--create-database"), url}, out, err);
        QVERIFY(o.exit);
        QCOMPARE(o.exit_code, 2);
        // Both runs write into the same two strings, so this one check covers the output of
        // --database and of --create-database.
        QVERIFY(!out_text.contains(secret) && !err_text.contains(secret));
    }

    // The counterpart of the refusals: without a password the same option goes through, and the
    // URL is kept exactly as given.
    void commandLineTakesAPostgresUrl()
    {
        QString out_text;
        QString err_text;
        QTextStream out(&out_text);
        QTextStream err(&err_text);
        const QString url = QStringLiteral("postgresql://lab@db.example.org/vemra");
        const StartOptions o =
            HandleCommandLine({QStringLiteral("vemra"), QStringLiteral("--database"), url}, out, err);
        QVERIFY(!o.exit);
        QCOMPARE(o.database, url);
        QVERIFY(err_text.isEmpty());
    }

    // The upgrade of an earlier version's database is made from its steps:
    // each must name a table or column of the schema that an existing
    // table can be given, once, its table created before its columns are
    // added to it. The table Vemra is what makes a research database, so
    // no step creates it.
    void upgradeStepsNameWhatCanBeAdded()
    {
        QSet<QString> done;
        QSet<QString> created_tables;
        for (const UpgradeStep& step : UpgradeSteps()) {
            const QString table = QString::fromLatin1(step.table);
            // A step without a column creates its table, and its key is the table name alone; a
            // column step is keyed as table.column. Keys are lowercased, since names differing
            // only in case would collide in SQLite.
            const QString what = step.column ? table + QLatin1Char('.') + QLatin1String(step.column) : table;
            QVERIFY2(!done.contains(what.toLower()), qPrintable(what + QStringLiteral(" is added twice")));
            done << what.toLower();
            const TableDefinition* definition = FindTable(table);
            QVERIFY2(definition, qPrintable(table + QStringLiteral(" is no table of the schema")));
            // Compares addresses, so FindTable must return the very object that DatabaseTables
            // lists, not a copy. A null result has already ended the test one line above.
            QVERIFY2(definition != DatabaseTables().front(), qPrintable(what));
            if (!step.column) {
                created_tables << table.toLower();
                continue;
            }
            const auto& columns = definition->columns;
            const auto column = std::find_if(columns.begin(), columns.end(), [&](const ResearchColumn& c) {
                return QLatin1String(c.name) == QLatin1String(step.column);
            });
            QVERIFY2(column != columns.end(), qPrintable(what + QStringLiteral(" is no column of the schema")));
            // Each column carries one declaration per database, and both have to pass.
            for (const char* type : {column->sqlite_type, column->postgresql_type}) {
                const QString declared = QString::fromLatin1(type).toUpper();
                // Rows already in the table would have no value for a NOT NULL column, and
                // SQLite's ADD COLUMN refuses keys and unique columns. "DEFAULT (" has its
                // parenthesis on purpose: a computed default is refused, while a plain constant
                // such as DEFAULT 0 passes.
                for (const char* refused : {"NOT NULL", "PRIMARY KEY", "UNIQUE", "DEFAULT (", "GENERATED"}) {
                    QVERIFY2(!declared.contains(QLatin1String(refused)),
                             qPrintable(what + QStringLiteral(" cannot be added to a table with rows: ") + declared));
                }
            }
        }
        // Every table but Vemra is created by a step, before its columns are.
        for (const TableDefinition* table : DatabaseTables()) {
            const QString name = QString::fromLatin1(table->name).toLower();
            // Checks both directions: the first table must not be among the created ones, and each
            // other table must be.
            QCOMPARE(created_tables.contains(name), table != DatabaseTables().front());
        }
        for (const UpgradeStep& step : UpgradeSteps()) {
            if (!step.column) {
                continue;
            }
            // Finds the earliest step for the same table, which must be the one that creates it.
            // With the steps A.x and then A, the first found has a column and the check fails. The
            // search cannot come up empty, as the step itself matches, so the result is used
            // without an end check. UpgradeSteps() must return the same container on each call, or
            // the two iterators would not belong together.
            const auto first = std::find_if(UpgradeSteps().begin(), UpgradeSteps().end(), [&](const UpgradeStep& s) {
                return QLatin1String(s.table) == QLatin1String(step.table);
            });
            QVERIFY2(first->column == nullptr || QLatin1String(step.table) == QLatin1String(DatabaseTables().front()->name),
                     qPrintable(QString::fromLatin1(step.column) + QStringLiteral(" is added before its table")));
        }
    }

    // The exports and the database window know a column by its name alone
    // (its legend labels it in SPSS, R and the readers' files, its kind
    // sets its format): a name that several tables share must mean the
    // same in each.
    void aColumnNameHasOneMeaningInEveryTable()
    {
        // Counts the columns whose name FindColumn resolves to another entry: a name in n tables
        // adds n - 1, so three tables and two tables give 2 + 1 = 3. The final check on it keeps
        // the test from passing without having compared anything.
        int shared = 0;
        for (const TableDefinition* table : DatabaseTables()) {
            for (const ResearchColumn& column : table->columns) {
                const ResearchColumn* found = FindColumn(QLatin1String(column.name));
                QVERIFY(found);
                // Identity by address: the entry that FindColumn returns has nothing to be
                // compared with. The loop must take its columns by reference, since the address of
                // a copy would never match.
                if (found == &column) {
                    continue;
                }
                ++shared;
                const QString what = QLatin1String(table->name) + QLatin1Char('.') + QLatin1String(column.name);
                // Wrapped in QLatin1String so that the texts are compared and not the pointers.
                QCOMPARE(QLatin1String(column.legend), QLatin1String(found->legend));
                QVERIFY2(column.kind == found->kind, qPrintable(what));
                QVERIFY2(column.length == found->length, qPrintable(what));
            }
        }
        // research_id in three tables and item in two at least.
        QVERIFY(shared >= 3);
    }
};

// Runs on a QCoreApplication, so no display is needed. The moc file is included below because the
// Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_GUILESS_MAIN(tst_database_values)
#include "tst_database_values.moc"
