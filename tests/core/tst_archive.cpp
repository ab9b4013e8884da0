// The archive text: building it field by field and reading it back. What
// damaged files do is the regression corpus's (tst_archive_corpus.cpp).
#include "base/Locale.h"
#include "run/ResearchState.h"
#include "scoring/Archive.h"
#include "scoring/ResearchResults.h"
#include "scoring/ResultFormat.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

using namespace vemra;

namespace {

// A research as scoring leaves it: N items, with or without a second task.
struct Fixture {
    ArchiveHead head;
    ResearchResults results;
    ResearchState state;
    // Holds the whole archive text, head and tail joined. Its numbers carry the decimal separator
    // that was in force while MakeResearch ran.
    QString text;
};

// Fills the head, state, tables and charts by hand, then writes the text from them, so a test can
// compare what loading rebuilds with what went in. Set the decimal separator before calling,
// because the table cells are formatted here. Keep n a multiple of 4, or the bins below no longer
// add up to n.
Fixture MakeResearch(int n, int second)
{
    Fixture f;
    ArchiveHead& h = f.head;
    h.subject_name = QStringLiteral("ANA ĐURIĆ");
    h.age = QStringLiteral("30");
    h.gender = QStringLiteral("Female");
    h.field1 = QStringLiteral("GROUP A");
    h.field2 = QString();
    h.field3 = QStringLiteral("X");
    h.form = QStringLiteral("2");
    h.items = QString::number(n);
    h.diameter = QStringLiteral("26");
    h.second = QString::number(second);
    h.second_cnt = QStringLiteral("3");
    h.timer1 = QStringLiteral("3000");
    h.timer2 = QStringLiteral("100");
    h.timer3 = QStringLiteral("2000");
    h.width = QStringLiteral("1024");
    h.height = QStringLiteral("768");
    h.date = QStringLiteral("22.12.2026");
    h.duration = QStringLiteral("00:05:01");

    ResearchState& s = f.state;
    s.item_count = n;
    s.circle_diameter = 26;
    s.subject_name = h.subject_name;
    // Has to come after item_count, since the count reaches it only through the state, and before
    // the loop, which indexes the arrays without growing them.
    AllocateItemArrays(s);
    for (int i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        // Item 0 gets stimulus (100, 50) and response (110, 40), item 1 gets (107, 53) and (117,
        // 43). The four numbers of an item differ, so a swapped coordinate shows.
        s.stimulus[k] = Point{100 + 7 * i, 50 + 3 * i};
        s.response[k] = Point{110 + 7 * i, 40 + 3 * i};
        // Multiples of 1.25 are exact in binary as well as in five decimals, so roundTrip may
        // compare the whole vector with ==. Items 0, 1, 2, 3 and 4 get 0, 1.25, 2.5, 0 and 5.
        s.item_error[k] = i % 3 == 0 ? 0.0 : 1.25 * i;  // five decimals suffice
        s.total_error += s.item_error[k];
    }
    // Four different values, again exact in five decimals, so a mix-up of quadrants cannot go
    // unnoticed. The text holds them in another order than here, with down right before down left.
    s.sum_up_left = 1.5;
    s.sum_up_right = 2.25;
    s.sum_down_left = 3.125;
    s.sum_down_right = 4.0625;

    ResearchResults& r = f.results;
    r.header.clear();
    AddArchiveHeaderLines(r, h);
    SetUpHeadings(r);
    // Any second task other than 0 gives the wide table, digits (1) and shapes (2) alike.
    const int columns = second ? 5 : 2;
    // Row 0 is the headings, rows 1 to n the items and row n + 1 the totals, so 24 items make 26
    // rows. Item i of the table is element i - 1 of the state's arrays.
    r.grid1.resize(n + 2, columns);
    for (int i = 1; i <= n; ++i) {
        r.grid1.setCell(i, 0, QString::number(i));
        r.grid1.setCell(i, 1, FormatResult(s.item_error[std::size_t(i - 1)]));
        if (second) {
            r.grid1.setCell(i, 2, QStringLiteral("123"));
            // Odd items repeat the "123" of column 2 and are OK, even items differ and are errors.
            // That makes n / 2 errors, the count put in the last row and in the header.
            r.grid1.setCell(i, 3, i % 2 ? QStringLiteral("123") : QStringLiteral("12"));
            r.grid1.setCell(i, 4, i % 2 ? QStringLiteral("OK") : QStringLiteral("Error"));
        }
    }
    if (second) {
        for (int c = 2; c < 5; ++c) {
            // The second task's headings are numbered from 0 but belong in columns 2 to 4, hence c
            // - 2.
            r.grid1.setCell(0, c, SecondTaskHeadings().at(c - 2));
        }
        r.grid1.setCell(n + 1, 4, QString::number(n / 2));
        // Comes after the head's own lines because loading puts this count last in the header, and
        // roundTrip compares the two headers as whole strings.
        AddHeaderLine(r, QStringLiteral("Items count with error in second task"), QString::number(n / 2));
    }
    r.grid1.setCell(n + 1, 0, QStringLiteral("Total error:"));
    r.grid1.setCell(n + 1, 1, FormatResult(s.total_error));
    // For 24 items the bins are 12, 6 and 6, for 4 items 2, 1 and 1. The same numbers go into the
    // table and into the chart.
    const std::array<int, 6> bins{n / 2, n / 4, n / 4, 0, 0, 0};
    for (int c = 0; c < 6; ++c) {
        r.grid1b.setCell(1, c, QString::number(bins[std::size_t(c)]));
    }
    for (int row = 1; row < 6; ++row) {
        for (int c = 1; c < 5; ++c) {
            r.Grid2.setCell(row, c, FormatResult(row * 1.5 + c));
        }
    }
    // Overwrites the 10.5 that the loop put here (5 * 1.5 + 3), so that one cell of the table is
    // not a number and has to survive as text.
    r.Grid2.setCell(5, 3, QStringLiteral("*"));
    for (int row = 1; row < 3; ++row) {
        for (int c = 1; c < 7; ++c) {
            // Column 2 holds a whole number without decimals, 11 for 24 items, among cells written
            // by FormatResult.
            r.Grid3.setCell(row, c, c == 2 ? QString::number(n / 2 - 1) : FormatResult(0.5 / c));
        }
    }
    // The charts are not compared with the text but with the charts that loading builds, so they
    // must be filled from the same values as the tables and the state.
    FillItemChart(r, n, s.item_error, s.subject_name);
    FillQuadrantChart(r, s.sum_up_left, s.sum_up_right, s.sum_down_left, s.sum_down_right, s.subject_name);
    FillBinChart(r, bins, s.subject_name);

    f.text = ArchiveHeadText(h) + ArchiveTailText(r, s);
    return f;
}

// Splitting "a;b;" gives "a", "b" and an empty piece after the last separator, which is dropped.
// The text must end with ";", or a real field would be lost instead.
QStringList Fields(const QString& text)
{
    QStringList fields = text.split(QLatin1Char(';'));
    fields.removeLast();  // after the last ";"
    return fields;
}

} // namespace

// Qt Test runs the private slots as tests, each once for every row that the slot of the same name
// with _data supplies.
class TestArchive : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls a slot of this name after every row, failed ones included, so no test inherits
    // the separator another one set.
    void cleanup() { SetDecimalSeparatorForTesting(QString()); }
    void fieldsInOrder_data();
    void fieldsInOrder();
    void roundTrip_data();
    void roundTrip();
    void nextField_data();
    void nextField();
    void headerOfUnusualChoices();
    void longNameCutByCharacters();
    void filesOnDisk();
};

void TestArchive::fieldsInOrder_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<int>("second");
    QTest::addColumn<int>("fields");
    // The same sum as in the rows below with two columns: 19 + 26 * 2 + 12 + 30 + 21 + 5 * 24 + 4
    // = 258.
    QTest::newRow("24 items, no second task") << 24 << 0 << 258;
    // The head gives 19 fields, the magic and 18 entries. Then come the item table, tables of 2 by
    // 6, 6 by 5 and 3 by 7 cells, five fields per item and four quadrant sums, 336 in all here.
    QTest::newRow("24 items, digits") << 24 << 1 << 19 + 26 * 5 + 12 + 30 + 21 + 5 * 24 + 4;
    QTest::newRow("4 items, shapes") << 4 << 2 << 19 + 6 * 5 + 12 + 30 + 21 + 5 * 4 + 4;
    QTest::newRow("256 items") << 256 << 0 << 19 + 258 * 2 + 12 + 30 + 21 + 5 * 256 + 4;
}

void TestArchive::fieldsInOrder()
{
    QFETCH(int, n);
    QFETCH(int, second);
    QFETCH(int, fields);
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    const Fixture f = MakeResearch(n, second);
    QVERIFY(!f.text.contains(QLatin1Char('\n')));
    QVERIFY(f.text.endsWith(QLatin1Char(';')));
    const QStringList list = Fields(f.text);
    // Checked before any field is looked up: a failed QCOMPARE leaves the function, so the indexes
    // below stay within the list.
    QCOMPARE(list.size(), fields);
    QCOMPARE(list.at(0), QStringLiteral("_Vemra_3"));
    QCOMPARE(list.at(1), QStringLiteral("ANA ĐURIĆ"));
    QCOMPARE(list.at(5), QString());  // an empty field 2 is an empty field
    QCOMPARE(list.at(7), QStringLiteral("2"));
    QCOMPARE(list.at(8), QString::number(n));
    QCOMPARE(list.at(10), QString::number(second));
    QCOMPARE(list.at(18), QStringLiteral("00:05:01"));
    QCOMPARE(list.at(19), QStringLiteral("Item"));
    QCOMPARE(list.at(20), QStringLiteral("Error"));
    // The per-item section: five fields per item after the four tables.
    const int columns = second ? 5 : 2;
    // With 24 items and two columns this is 19 + 52 + 12 + 30 + 21 = 134. Item 0 takes fields 134
    // to 138 and the error of item 1 is field 143.
    const int items_at = 19 + (n + 2) * columns + 12 + 30 + 21;
    QCOMPARE(list.at(items_at), QString::number(f.state.stimulus[0].x));
    QCOMPARE(list.at(items_at + 3), QString::number(f.state.response[0].y));
    QCOMPARE(list.at(items_at + 5 + 4), FormatResult(f.state.item_error[1]));
    // Quadrant sums clockwise from the upper left; DOWN LEFT is last.
    QCOMPARE(list.mid(list.size() - 4),
             (QStringList{"1.50000", "2.25000", "4.06250", "3.12500"}));
}

void TestArchive::roundTrip_data()
{
    QTest::addColumn<QString>("written");
    QTest::addColumn<QString>("read");
    QTest::addColumn<int>("second");
    QTest::newRow("comma written, point read") << "," << "." << 0;
    QTest::newRow("point written, comma read") << "." << "," << 1;
    QTest::newRow("same separator, shapes") << "," << "," << 2;
}

void TestArchive::roundTrip()
{
    QFETCH(QString, written);
    QFETCH(QString, read);
    QFETCH(int, second);
    SetDecimalSeparatorForTesting(written);
    const Fixture f = MakeResearch(24, second);
    // The text is already written, so from here on only the reading side sees the second
    // separator.
    SetDecimalSeparatorForTesting(read);

    ResearchResults results;
    ResearchState state;
    // Values from before the load, chosen so that the checks at the end can tell a field left
    // alone from one reset to its default.
    state.left_errors = {9.0};
    state.research_saved = false;
    state.ArchiveText = QStringLiteral("earlier");
    // The research run before had its display and its line in degrees.
    state.display_geometry = DisplayGeometry{1920, 1080, 531.0, 299.0, 570.0, size_source_entered};
    state.item_angles.resize(24);
    results.geometry_line = QStringLiteral("Viewing distance 570 mm");
    QCOMPARE(OpenArchiveText(f.text, results, state), ArchiveLoadOutcome::Loaded);
    // An archive holds no display: no degrees and no line for it.
    QVERIFY(!state.display_geometry.isComplete());
    QVERIFY(state.item_angles.empty());
    QVERIFY(results.geometry_line.isEmpty());

    // The tables and the header come back as they were written, separator
    // included; a field loses its leading blanks on reading, so the headings
    // "  M", "  SD", "  t" ... come back without them.
    auto trimmedHeadings = [](ResultGrid grid) {
        for (int c = 0; c < grid.columnCount(); ++c) {
            QString cell = grid.cell(0, c);
            while (cell.startsWith(QLatin1Char(' '))) {
                cell.remove(0, 1);
            }
            grid.setCell(0, c, cell);
        }
        return grid;
    };
    QCOMPARE(results.header, f.results.header);
    QCOMPARE(results.grid1, f.results.grid1);
    QCOMPARE(results.grid1b, f.results.grid1b);
    QCOMPARE(results.Grid2, trimmedHeadings(f.results.Grid2));
    QCOMPARE(results.Grid3, trimmedHeadings(f.results.Grid3));
    // Checks one heading against a literal, independently of the trimming above.
    QCOMPARE(results.Grid2.cell(0, 1), QStringLiteral("M"));
    QCOMPARE(results.Chart1, f.results.Chart1);
    QCOMPARE(results.Chart2, f.results.Chart2);
    QCOMPARE(results.chart1b, f.results.chart1b);
    QVERIFY(results.header.startsWith(QStringLiteral("\nFile version: 3\n")));
    QCOMPARE(state.item_count, 24);
    QCOMPARE(state.circle_diameter, 26);
    QCOMPARE(state.subject_name, f.state.subject_name);
    QCOMPARE(state.stimulus, f.state.stimulus);
    QCOMPARE(state.response, f.state.response);
    QCOMPARE(state.item_error, f.state.item_error);
    QCOMPARE(state.total_error, f.state.total_error);
    QCOMPARE(state.sum_up_left, 1.5);
    QCOMPARE(state.sum_up_right, 2.25);
    QCOMPARE(state.sum_down_left, 3.125);
    QCOMPARE(state.sum_down_right, 4.0625);
    // Loading leaves what the archive does not carry.
    QCOMPARE(state.left_errors, std::vector<double>{9.0});
    QVERIFY(!state.research_saved);
    QCOMPARE(state.ArchiveText, QStringLiteral("earlier"));
}

void TestArchive::nextField_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("rest");
    QTest::newRow("plain") << "abc;def;" << false << "abc" << "def;";
    QTest::newRow("leading blanks and controls go") << " \t\r\n abc;x;" << false << "abc" << "x;";
    QTest::newRow("blanks before ; stay") << "abc  ;x;" << false << "abc  " << "x;";
    // Without a separator the text is not consumed at all, so a caller that loops until the text
    // is empty would not end here.
    QTest::newRow("no ; : empty, nothing removed") << "abc" << false << "" << "abc";
    QTest::newRow("empty field") << ";x;" << false << "" << "x;";
    // Every character that is not a digit becomes a point, one for one: the comma and the x of
    // "12,5x" give "12.5.", still five characters long. The minus of the next row goes the same
    // way.
    QTest::newRow("numeric keeps the length") << "12,5x;" << true << "12.5." << "";
    QTest::newRow("numeric minus") << "-3.25;" << true << ".3.25" << "";
}

void TestArchive::nextField()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QFETCH(QString, field);
    QFETCH(QString, rest);
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    // NextArchiveField shortens the string it is given, so it works on a copy and the reader below
    // starts from the full text.
    QString t = text;
    QCOMPARE(NextArchiveField(t, numeric), field);
    QCOMPARE(t, rest);
    // The reader gives the same fields.
    ArchiveReader reader(text);
    QCOMPARE(reader.next(numeric), field);
}

void TestArchive::headerOfUnusualChoices()
{
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    Fixture f = MakeResearch(8, 1);
    QStringList fields = Fields(f.text);
    fields[7] = QStringLiteral("5");   // stimulus set
    fields[10] = QStringLiteral("7");  // second task: still five columns
    // join puts separators only between the fields, so the one after the last field is added back.
    const QString text = fields.join(QLatin1Char(';')) + QLatin1Char(';');
    ResearchResults results;
    ResearchState state;
    QCOMPARE(OpenArchiveText(text, results, state), ArchiveLoadOutcome::Loaded);
    const QStringList lines = results.header.split(QLatin1Char('\n'));
    QCOMPARE(lines.at(0), QString());
    QCOMPARE(lines.at(8), QStringLiteral("Unknown: "));
    QCOMPARE(lines.at(11), QStringLiteral("Second (additional) task: "));
    QCOMPARE(results.grid1.columnCount(), 5);
    // One empty line, the version, 18 head entries and the error count make 21.
    QCOMPARE(lines.size(), 21);  // and line 20 from the table's last cell
}

void TestArchive::longNameCutByCharacters()
{
    // 254 letters, a character outside the basic plane, one letter more:
    // the cut keeps the emoji whole.
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    QStringList fields = Fields(MakeResearch(4, 0).text);
    // The emoji is one character but two QChars, so the kept name has 255 characters in 256
    // QChars. A cut at 255 QChars would leave half of a surrogate pair.
    const QString kept = QString(254, QLatin1Char('A')) + QStringLiteral(u"\U0001F600");
    fields[1] = kept + QStringLiteral("B");
    ResearchResults results;
    ResearchState state;
    QCOMPARE(OpenArchiveText(fields.join(';') + ';', results, state), ArchiveLoadOutcome::Loaded);
    QCOMPARE(state.subject_name, kept);
    QVERIFY(results.header.contains(QStringLiteral("Name and surname: ") + kept + QLatin1Char('\n')));
}

void TestArchive::filesOnDisk()
{
    SetDecimalSeparatorForTesting(QStringLiteral("."));
    QTemporaryDir dir;
    const Fixture f = MakeResearch(24, 0);

    // An editor broke the line inside fields, with both kinds of line end.
    const QString broken = dir.filePath(QStringLiteral("broken.txt"));
    {
        QByteArray bytes = f.text.toUtf8();
        // The later position goes first, so that the second insertion does not shift it. The break
        // at 5 falls inside the magic, after "_Vemr".
        bytes.insert(200, "\r\n");
        bytes.insert(5, "\n");
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QString text;
    QString error;
    QCOMPARE(ReadArchiveFile(broken, &text, &error), ArchiveReadOutcome::Read);
    QCOMPARE(text, f.text);

    // 8-bit files of older systems, in the code page of the computer's
    // language.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() ? path : QString();
    };
    const QString old = write(QStringLiteral("old.txt"), "_Vemra_3;REN\xc9 M\xdcLLER;");
    const QLocale locale;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QCOMPARE(ReadArchiveFile(old, &text, &error), ArchiveReadOutcome::Read);
    QCOMPARE(text, QStringLiteral("_Vemra_3;RENÉ MÜLLER;"));
    // The bytes C8 and C6 are Č and Ć in the Central European code page but È and Æ in the Western
    // one, so this text comes out right only if the default locale is followed.
    const QString croatian = write(QStringLiteral("hr.txt"), "_Vemra_3;ANA \xC8OLI\xC6;");
    QLocale::setDefault(QLocale(QLocale::Croatian, QLocale::Croatia));
    // The outcome is kept and compared only after the default locale is put back, because a
    // failing QCOMPARE would leave the function at once.
    const auto croatian_read = ReadArchiveFile(croatian, &text, &error);
    QLocale::setDefault(locale);
    QCOMPARE(croatian_read, ArchiveReadOutcome::Read);
    QCOMPARE(text, QStringLiteral("_Vemra_3;ANA ČOLIĆ;"));

    // An archive padded to the size limit is read; one padded beyond it (a
    // header field of megabytes would take seconds to lay out) is refused
    // before it is read.
    const auto padded = [&](const QString& name, qint64 size) {
        QStringList fields = Fields(f.text);
        fields[4] += QString(size - f.text.toUtf8().size(), QLatin1Char('x'));
        return write(name, (fields.join(';') + ';').toUtf8());
    };
    QCOMPARE(ReadArchiveFile(padded(QStringLiteral("limit.txt"), max_archive_file_size), &text, &error),
             ArchiveReadOutcome::Read);
    // Shows that the text at the limit came back whole and was not cut.
    QCOMPARE(text.toUtf8().size(), max_archive_file_size);
    QCOMPARE(ReadArchiveFile(padded(QStringLiteral("big.txt"), qint64(4) << 20), &text, &error),
             ArchiveReadOutcome::TooLarge);
    // One byte over the limit fixes the boundary exactly, where the 4 MiB file above only shows
    // that large files are refused.
    QCOMPARE(ReadArchiveFile(padded(QStringLiteral("over.txt"), max_archive_file_size + 1), &text, &error),
             ArchiveReadOutcome::TooLarge);

    // Emptied first, so that the message checked below can only come from this read.
    error.clear();
    QCOMPARE(ReadArchiveFile(dir.filePath(QStringLiteral("none.txt")), &text, &error),
             ArchiveReadOutcome::Failed);
    QVERIFY(!error.isEmpty());
}

// Runs under a QCoreApplication, so nothing tested here may need a window or other GUI classes
// that depend on QGuiApplication.
QTEST_GUILESS_MAIN(TestArchive)
#include "tst_archive.moc"
