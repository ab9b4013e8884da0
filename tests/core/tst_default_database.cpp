// Where the default database lies, beside the program or in the user's data
// folder, and what the first start of an installed program creates there.
#include "database/DefaultDatabase.h"
#include "database/ResearchDatabase.h"
#include "database/StatusTexts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace vemra;

namespace {

// The names of the tables in the SQLite file at `path`, read without the
// program's database layer.
QStringList Tables(const QString& path)
{
    QStringList names;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(QStringLiteral("file:%1?mode=ro").arg(path));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
        if (db.open()) {
            QSqlQuery q(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"), db);
            while (q.next()) {
                names << q.value(0).toString();
            }
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return names;
}

} // namespace

class TestDefaultDatabase : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rule_data();
    void rule();
    void firstStartCreatesTheDataFolderOnce();
    void firstStartThatCannotCreateLeavesNothing();
    void statusNamesTheDatabase_data();
    void statusNamesTheDatabase();

private:
    QTemporaryDir dir_;
};

void TestDefaultDatabase::rule_data()
{
    // @DIR holds the folders build/ and bin/ (the folder the program is
    // installed to, also reached through the link linked-bin); gone/ does
    // not exist.
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("install");
    QTest::addColumn<bool>("in_data_folder");
    QTest::newRow("build folder") << "@DIR/build" << "@DIR/bin" << false;
    QTest::newRow("no install folder known") << "@DIR/build" << "" << false;
    QTest::newRow("installed") << "@DIR/bin" << "@DIR/bin" << true;
    QTest::newRow("installed, named otherwise") << "@DIR/linked-bin/" << "@DIR/./bin" << true;
    QTest::newRow("folder that cannot be written") << "@DIR/gone" << "@DIR/bin" << true;
}

void TestDefaultDatabase::rule()
{
    QFETCH(QString, program);
    QFETCH(QString, install);
    QFETCH(bool, in_data_folder);
    QVERIFY(dir_.isValid());
    const QDir root(dir_.path());
    QVERIFY(root.mkpath(QStringLiteral("build")) && root.mkpath(QStringLiteral("bin")));
    QFile::link(root.filePath(QStringLiteral("bin")), root.filePath(QStringLiteral("linked-bin")));
    program.replace(QStringLiteral("@DIR"), dir_.path());
    install.replace(QStringLiteral("@DIR"), dir_.path());
    const QString data = root.filePath(QStringLiteral("home/.local/share/Vemra"));

    const DefaultDatabase database = DefaultDatabaseFor(program, install, data);
    QCOMPARE(database.in_data_folder, in_data_folder);
    QCOMPARE(QFileInfo(database.file).absoluteFilePath(),
             in_data_folder ? QDir(data).filePath(QStringLiteral("Vemra.db"))
                            : QDir(program).filePath(QStringLiteral("Vemra.db")));
}

void TestDefaultDatabase::firstStartCreatesTheDataFolderOnce()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString folder = QDir(home.path()).filePath(QStringLiteral(".local/share/Vemra"));
    const DefaultDatabase database{QDir(folder).filePath(QStringLiteral("Vemra.db")), true};

    QString error;
    QCOMPARE(PrepareFirstStart(database, &error), FirstStart::Created);
    QVERIFY2(Tables(database.file).contains(QStringLiteral("Vemra")), qPrintable(Tables(database.file).join(u',')));
    QVERIFY(FirstStartText(database.file).contains(database.file));
    ResearchDatabase con(QStringLiteral("first-start"));
    QVERIFY2(con.open(database.file), qPrintable(con.lastError()));
    con.close();

    // Later starts find the folder: nothing more is made or said.
    QCOMPARE(PrepareFirstStart(database, &error), FirstStart::NotFirst);

    // A database moved out of the existing folder is not replaced by an
    // empty one, so that the start-up error tells of it.
    QVERIFY(QFile::rename(database.file, QDir(home.path()).filePath(QStringLiteral("moved.db"))));
    QCOMPARE(PrepareFirstStart(database, &error), FirstStart::NotFirst);
    QVERIFY(!QFile::exists(database.file));

    // Beside the program nothing is ever created at a start.
    const DefaultDatabase beside{QDir(home.path()).filePath(QStringLiteral("bin/Vemra.db")), false};
    QCOMPARE(PrepareFirstStart(beside, &error), FirstStart::NotFirst);
    QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath(QStringLiteral("bin"))));
}

void TestDefaultDatabase::firstStartThatCannotCreateLeavesNothing()
{
    // The data folder would lie below a plain file.
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString share = QDir(home.path()).filePath(QStringLiteral("share"));
    QFile file(share);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const DefaultDatabase database{share + QStringLiteral("/Vemra/Vemra.db"), true};

    QString error;
    QCOMPARE(PrepareFirstStart(database, &error), FirstStart::Failed);
    QVERIFY2(error.contains(QDir::toNativeSeparators(share + QStringLiteral("/Vemra"))), qPrintable(error));
    QCOMPARE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("share")});
    QCOMPARE(QFileInfo(share).size(), 0);
}

void TestDefaultDatabase::statusNamesTheDatabase_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("shown");
    const QString here = QDir::toNativeSeparators(QDir::current().absoluteFilePath(QStringLiteral("Vemra.db")));
    QTest::newRow("relative file: its full path") << QStringLiteral("Vemra.db") << QStringLiteral("Database: ") + here;
    QTest::newRow("server: without its options")
        << QStringLiteral("postgresql://lab@dbhost:5433/vemra?sslmode=require")
        << QStringLiteral("Database: postgresql://lab@dbhost:5433/vemra");
    // A password in the URL is never shown.
    QTest::newRow("server with a password")
        << QStringLiteral("postgresql://lab:secret@dbhost/vemra") << QString();
}

void TestDefaultDatabase::statusNamesTheDatabase()
{
    QFETCH(QString, location);
    QFETCH(QString, shown);
    const QString status = DatabaseStatus(location);
    if (shown.isEmpty()) {
        QVERIFY2(!status.contains(QStringLiteral("secret")), qPrintable(status));
        QVERIFY(status.contains(QStringLiteral("dbhost")));
    } else {
        QCOMPARE(status, shown);
    }
}

QTEST_GUILESS_MAIN(TestDefaultDatabase)
#include "tst_default_database.moc"
