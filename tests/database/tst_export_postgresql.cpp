// The table export on a PostgreSQL server: the server hands over integers,
// reals, texts, times and time stamps as types of its own, and every
// export must still give each column its kind. Runs on a database of its
// own on the throwaway server of the pg-server fixture, so that it never
// meets the database layer's tests running beside it.
#include "support/PgAdmin.h"
#include "database/export/ADOExport.h"
#include "database/export/ExportData.h"
#include "database/ResearchDatabase.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <QtTest>

#include <shapefil.h>

using namespace vemra;

namespace {

// Ordering by id lets the tests name a row by its position: row 0 is the first insert of
// initTestCase, row 1 the second.
const QString statement = QStringLiteral("select * from Vemra order by id");
const QString export_database = QStringLiteral("vemra_export_test");

} // namespace

class tst_export_postgresql : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    // Empty until initTestCase has read it, by which cleanupTestCase tells whether there is a
    // server to tidy up on.
    QString url_;
    std::unique_ptr<ResearchDatabase> con_;

    // A statement on the server's own database, outside the program's connection.
    bool adminExec(const QString& sql) { return test::PgAdminExec(url_, sql); }

    // Builds one INSERT from the pairs: age and gender become ("age","gender") VALUES (?,?), with
    // the values bound in the same order. The names are quoted because PostgreSQL folds unquoted
    // ones to lower case, and M would then be looked up as m.
    void insert(const QList<QPair<const char*, QVariant>>& values)
    {
        QStringList names;
        QStringList marks;
        for (const auto& v : values) {
            names << QLatin1Char('"') + QLatin1String(v.first) + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        QSqlQuery q(con_->database());
        q.prepare(QStringLiteral("INSERT INTO Vemra (%1) VALUES (%2)")
                      .arg(names.join(QLatin1Char(',')), marks.join(QLatin1Char(','))));
        for (const auto& v : values) {
            q.addBindValue(v.second);
        }
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        const QString state = qEnvironmentVariable("VEMRA_TEST_PG_STATE");
        QVERIFY2(!state.isEmpty(), "VEMRA_TEST_PG_STATE names no server");
        QFile url(state + QStringLiteral("/url"));
        QFile password(state + QStringLiteral("/password"));
        QVERIFY2(url.open(QIODevice::ReadOnly) && password.open(QIODevice::ReadOnly),
                 "the PostgreSQL test server is not running (see the pg_server_start test)");
        url_ = QString::fromUtf8(url.readAll()).trimmed();
        qputenv("PGPASSWORD", password.readAll().trimmed());
        // Keeps libpq away from the user's own password file: the path lies in the temporary
        // folder and nothing here creates it.
        qputenv("PGPASSFILE", dir_.filePath(QStringLiteral("no-pgpass")).toUtf8());
        // A run that ended before cleanupTestCase leaves its database behind, and CREATE DATABASE
        // would then fail.
        QVERIFY(adminExec(QStringLiteral("DROP DATABASE IF EXISTS ") + export_database));
        QVERIFY(adminExec(QStringLiteral("CREATE DATABASE ") + export_database));
        // Keeps the URL up to its last slash and puts the test's database after it. url_ itself
        // stays as read, because PostgreSQL does not drop the database one is connected to.
        const QString location = url_.left(url_.lastIndexOf(QLatin1Char('/')) + 1) + export_database;
        QString error;
        QVERIFY2(CreateDatabase(location, &error), qPrintable(error));
        con_ = std::make_unique<ResearchDatabase>(QStringLiteral("export-pg"));
        QVERIFY2(con_->open(location), qPrintable(con_->lastError()));
        QCOMPARE(con_->engine(), DatabaseEngine::PostgreSql);
        // The second row leaves out name_ and t_p_LR, so t_p_LR has a value in one row and a null
        // in the other. In the new database the rows get the ids 1 and 2.
        insert({{"name_", "Zo\u00eb"}, {"age", 41}, {"gender", "F"}, {"items", 24}, {"M", 12.34567},
                {"t_p_LR", 0.00012}, {"duration", QTime(0, 1, 5)}});
        insert({{"age", 55}, {"gender", "M"}, {"items", 8}, {"M", -1.5}, {"duration", QTime(1, 0, 0)}});
    }

    void cleanupTestCase()
    {
        // PostgreSQL refuses to drop a database that still has a session, so the connection goes
        // first.
        con_.reset();
        if (!url_.isEmpty()) {
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS ") + export_database);
        }
    }

    void dbaseKeepsTheKindOfEachColumn()
    {
        const QString file = dir_.filePath(QStringLiteral("res.dbf"));
        QCOMPARE(ExportQuery(con_->database(), statement, file, export_dbase5, "data"), 2);
        DBFHandle dbf = DBFOpen(QFile::encodeName(file).constData(), "rb");
        QVERIFY(dbf);
        QCOMPARE(DBFGetRecordCount(dbf), 2);
        QCOMPARE(DBFGetFieldCount(dbf), int(ResearchColumns().size()));
        // Positions of these columns in the table, which select * keeps; a column added before one
        // of them moves the numbers here and in recordSetXmlNamesTheTypes.
        const int id = 0, name_ = 1, age = 3, M = 25, t_p_LR = 35, duration = 39;
        char field[12] = {};
        int width = 0;
        int decimals = -1;
        DBFGetFieldInfo(dbf, id, field, &width, &decimals);
        // Shapelib reports a numeric field without decimals as integer or double depending on its
        // width, so the raw type letter and the decimals are checked instead.
        QCOMPARE(DBFGetNativeFieldType(dbf, id), 'N');
        QCOMPARE(decimals, 0);
        QCOMPARE(DBFGetFieldInfo(dbf, name_, field, &width, &decimals), FTString);
        QCOMPARE(DBFGetFieldInfo(dbf, M, field, &width, &decimals), FTDouble);
        QCOMPARE(DBFReadIntegerAttribute(dbf, 0, id), 1);
        QCOMPARE(DBFReadIntegerAttribute(dbf, 1, id), 2);
        // Read as Latin-1, the last letter must be one byte in the file; its two UTF-8 bytes would
        // come out as two characters.
        QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 0, name_)), QStringLiteral("Zo\u00eb"));
        QCOMPARE(DBFReadIntegerAttribute(dbf, 1, age), 55);
        QCOMPARE(DBFReadDoubleAttribute(dbf, 0, M), 12.34567);
        QCOMPARE(DBFReadDoubleAttribute(dbf, 1, M), -1.5);
        QCOMPARE(DBFReadDoubleAttribute(dbf, 0, t_p_LR), 0.00012);
        // Read as a number, a null would look like 0, so it is asked for by itself.
        QVERIFY(DBFIsAttributeNULL(dbf, 1, t_p_LR));
        QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 0, duration)), QStringLiteral("00:01:05"));
        QCOMPARE(QString::fromLatin1(DBFReadStringAttribute(dbf, 1, duration)), QStringLiteral("01:00:00"));
        DBFClose(dbf);
    }

    void analysisFormatsTakeTheServersKinds()
    {
        // The server's TIME and TIMESTAMP columns are times and date-times
        // in the CSV, as their kinds are in the workbook and the SPSS file.
        const QString file = dir_.filePath(QStringLiteral("res.csv"));
        QCOMPARE(ExportQuery(con_->database(), statement, file, export_csv, "data"), 2);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
        QCOMPARE(lines.size(), 4);  // the header, two rows and the end of the last line
        // Splitting at commas works as long as no cell of these rows holds one; a text with a
        // comma would shift the cells after it.
        const QStringList header = lines[0].split(QLatin1Char(','));
        const QStringList first = lines[1].split(QLatin1Char(','));
        const QStringList second = lines[2].split(QLatin1Char(','));
        // Finds a cell by the quoted name in the header. An unknown name gives index -1 and so an
        // empty string; the empty t_p_LR expected of the second row has a meaning because the same
        // name finds 0.00012 in the first.
        auto cell = [&](const QStringList& row, const char* name) {
            return row.value(header.indexOf(QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"')));
        };
        QCOMPARE(cell(first, "name_"), QStringLiteral("\"Zo\u00eb\""));
        QCOMPARE(cell(first, "M"), QStringLiteral("12.34567"));
        QCOMPARE(cell(first, "t_p_LR"), QStringLiteral("0.00012"));
        QCOMPARE(cell(second, "t_p_LR"), QString());
        QCOMPARE(cell(first, "duration"), QStringLiteral("00:01:05"));
        // No insert sets DateStamp, so its value cannot be known and its form is checked. The
        // anchors refuse a fraction of a second or a time zone after the seconds.
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d$"))
                     .match(cell(first, "DateStamp")).hasMatch(),
                 qPrintable(lines[1]));
        QCOMPARE(ExportQuery(con_->database(), statement, dir_.filePath(QStringLiteral("res.xlsx")), export_xlsx,
                             "data"), 2);
        QCOMPARE(ExportQuery(con_->database(), statement, dir_.filePath(QStringLiteral("res.sav")), export_sav,
                             "data"), 2);
    }

    void recordSetXmlNamesTheTypes()
    {
        const QString file = dir_.filePath(QStringLiteral("set.xml"));
        QCOMPARE(ExportQuery(con_->database(), statement, file, export_xml, "data"), 2);
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QXmlStreamReader xml(&f);
        QStringList types;
        QList<QXmlStreamAttributes> rows;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement) {
                continue;
            }
            if (xml.qualifiedName() == QLatin1String("s:datatype")) {
                types << xml.attributes().value(QLatin1String("dt:type")).toString();
            } else if (xml.qualifiedName() == QLatin1String("z:row")) {
                rows << xml.attributes();
            }
        }
        // The loop also ends at a parse error, since atEnd() is true then, so the error is asked
        // for before the lists are used.
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        // Compared before the at() calls, which must stay inside the list. Positions 1, 25 and 39
        // are name_, M and duration, as in the dBASE test.
        QCOMPARE(types.size(), ResearchColumns().size());
        QCOMPARE(types.at(0), QStringLiteral("int"));
        QCOMPARE(types.at(1), QStringLiteral("string"));
        QCOMPARE(types.at(25), QStringLiteral("float"));
        QCOMPARE(types.at(39), QStringLiteral("time"));
        QCOMPARE(types.at(40), QStringLiteral("dateTime"));
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].value(QLatin1String("M")), QLatin1String("12.34567"));
        QCOMPARE(rows[0].value(QLatin1String("duration")), QLatin1String("00:01:05"));
    }
};

QTEST_GUILESS_MAIN(tst_export_postgresql)
#include "tst_export_postgresql.moc"
