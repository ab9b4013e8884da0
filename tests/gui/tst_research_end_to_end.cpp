// A research driven through the task window from the subject panel to its
// last answer, as the examiner and the person do it (synthetic clicks, drops
// and keys, the task timer stepped by hand), and what scoring leaves behind:
// the results window's tables cell by cell, the archive text field by
// field, the database row column by column, the messages, the subject entry
// and the main window's commands. Every expected value is worked out here
// from the positions and answers the test chose, with statistics of its own
// and Boost's distributions for the probabilities.
#include "support/TaskRun.h"
#include "support/AppFixture.h"

#include "base/Clock.h"
#include "app/Unit1.h"
#include "results/Unit4.h"
#include "run/Random.h"
#include "run/SuperTimer.h"
#include "run/Unit2.h"
#include "scoring/ResearchResults.h"
#include "scoring/Scoring.h"
#include "settings/StationGeometry.h"
#include "settings/Unit5.h"

#include <boost/math/distributions/fisher_f.hpp>
#include <boost/math/distributions/students_t.hpp>

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest>

#include <array>
#include <cmath>
#include <stdexcept>

using namespace vemra;

namespace {

// How the final response of an item is given.
enum class Entry {
    Click,   // one click on the point
    Drag,    // a click elsewhere, then the circle dropped on the point
    GoBack,  // answered elsewhere; corrected from the next item's fixation
};

// One item's answer: the response's offset from the stimulus centre, each
// component pointing towards the screen centre, and the error class of the
// screen diagonal that it gives (0 hit ... 5 for 50-100 %).
struct ItemPlan {
    int dx = 0;
    int dy = 0;
    int bin = 0;
    Entry entry = Entry::Click;
    bool right_answer = true;  // the second-task answer
};

// The offsets for a client area of diagonal `d` and a circle of radius `r`.
// The exact class edges: an error of ceil(0.1 d) is the first of 10-20 %,
// ceil(0.1 d) - 1 the last of 0-10 %, and so on.
struct Offsets {
    double d;
    int r;
    ItemPlan hit() const { return {0, 0, 0}; }
    ItemPlan edge() const { return {r, 0, 0}; }            // on the circle's edge: a hit
    ItemPlan out1() const { return {r + 1, 0, 1}; }        // error 1
    ItemPlan fraction() const { return {r, 1, 1}; }        // error sqrt(r^2 + 1) - r
    ItemPlan triangle(int k) const { return {3 * k, 4 * k, 1}; }  // error 5k - r
    ItemPlan error(double share, int bin, int less = 0) const
    {
        return {int(std::ceil(share * d)) - less + r, 0, bin};
    }
};

ItemPlan With(ItemPlan p, Entry e)
{
    p.entry = e;
    return p;
}

ItemPlan Wrong(ItemPlan p)
{
    p.right_answer = false;
    return p;
}

// 24 items of Form A: six per quadrant, every class, hits inside and on the
// edge, a fractional error, one dragged and one corrected answer.
std::vector<ItemPlan> FormAPlan(const Offsets& o)
{
    return {
        o.error(0.1, 2),  o.hit(),          o.out1(),         o.error(0.5, 5),
        With(o.edge(), Entry::GoBack),      o.fraction(),     With(o.triangle(8), Entry::Drag),
        o.error(0.2, 3),  o.error(0.1, 1, 1), o.error(0.3, 4), o.out1(),  o.error(0.5, 4, 1),
        o.triangle(12),   o.hit(),          o.error(0.2, 3),  o.fraction(),
        o.triangle(10),   o.edge(),         o.error(0.3, 4),  o.triangle(6),
        o.error(0.2, 3),  o.hit(),          o.error(0.1, 2),  o.out1(),
    };
}

// 8 pseudorandom items with digits to remember, three answered wrongly.
std::vector<ItemPlan> DigitsPlan(const Offsets& o)
{
    return {
        o.hit(), Wrong(o.out1()), o.triangle(4), o.error(0.1, 2),
        Wrong(o.edge()), o.fraction(), Wrong(o.error(0.2, 3)), o.hit(),
    };
}

// What the test expects of a research, from its stimuli and responses.
struct Expected {
    int width = 0;
    int height = 0;
    int cx = 0;
    int cy = 0;
    std::vector<Point> stimuli;
    std::vector<Point> responses;
    std::vector<double> errors;
    std::array<int, 6> bins{};
    double up_left = 0, up_right = 0, down_left = 0, down_right = 0, total = 0;
    std::vector<double> left, right, up, down;
    QStringList second_stimuli;  // with a second task
    QStringList answers;
    int second_errors = 0;
};

long double Mean(const std::vector<double>& v)
{
    long double s = 0;
    for (double x : v) {
        s += x;
    }
    return s / v.size();
}

// Two-pass central moments.
long double CentralSum(const std::vector<double>& v, int power)
{
    const long double m = Mean(v);
    long double s = 0;
    for (double x : v) {
        s += std::pow(x - m, power);
    }
    return s;
}

long double Variance(const std::vector<double>& v) { return CentralSum(v, 2) / (v.size() - 1); }

long double Skew(const std::vector<double>& v)
{
    const long double m2 = CentralSum(v, 2) / v.size();
    const long double m3 = CentralSum(v, 3) / v.size();
    return m2 == 0 ? 0.0L : m3 / std::pow(m2, 1.5L);
}

// Whether a cell holds `value` as the results write reals: fixed notation,
// five decimals, the separator, within `tolerance`.
bool RealCell(const QString& cell, long double value, const QString& separator, QString* why,
              long double tolerance = 0.5e-5L + 1e-9L)
{
    static const QString pattern = QStringLiteral("^-?\\d+%1\\d{5}$");
    const QRegularExpression form(pattern.arg(QRegularExpression::escape(separator)));
    QString plain = cell;
    plain.replace(separator, QStringLiteral("."));
    bool ok = false;
    const double read = plain.toDouble(&ok);
    if (!form.match(cell).hasMatch() || !ok || std::fabs(read - value) > tolerance) {
        *why = QStringLiteral("cell \"%1\", expected %2").arg(cell).arg(double(value), 0, 'f', 9);
        return false;
    }
    return true;
}

QString Cell(const QTableWidget* grid, int row, int column)
{
    const QTableWidgetItem* item = grid->item(row, column);
    return item ? item->text() : QString();
}

QStringList Cells(const QTableWidget* grid)
{
    QStringList cells;
    for (int r = 0; r < grid->rowCount(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            cells << Cell(grid, r, c);
        }
    }
    return cells;
}

double CellNumber(const QString& cell, const QString& separator)
{
    QString plain = cell;
    return plain.replace(separator, QStringLiteral(".")).toDouble();
}

const QString kWaitingStoring = QStringLiteral(
    "The task is complete.\nThe results will now be calculated and saved to the database.\n"
    "Do not close the form until the following message appears on the screen.\n"
    "This window will close automatically after a while.\nPlease wait..");

// The subject as the examiner types it.
struct Subject {
    QString name = QStringLiteral("ana");
    QString surname = QStringLiteral("pérez");
    QString field1 = QString(50, QLatin1Char('k'));
    QString field2;
    QString field3 = QStringLiteral("group b");
    int age_up = 5;  // clicks on the age's up arrow: 35
    int gender = 1;  // Male
};

class EndToEnd {
public:
    explicit EndToEnd(const QLocale& locale = QLocale(QLocale::English, QLocale::UnitedStates))
        : old_locale_(QLocale())
    {
        QLocale::setDefault(locale);
        FixRandomSeedForTesting(7u);
        SetClockForTesting([this] { return now; });
        app.createDatabase();
        app.start();
        form = Form2;
        form->TimerVemra->SetManualForTesting(true);
        form->Sleep = [this](int ms) { slept.append(ms); };
        app.script.clear();
    }
    ~EndToEnd()
    {
        app.windows.reset();
        SetInsertForTesting({});
        SetClockForTesting({});
        FixRandomSeedForTesting(std::nullopt);
        QLocale::setDefault(old_locale_);
    }

    ResearchSettings& settings() { return Form5->settings; }

    Offsets offsets() const
    {
        return {std::sqrt(double(form->width()) * form->width() + double(form->height()) * form->height()),
                Research().circle_radius};
    }

    // Types `text` key by key; a letter outside ASCII comes as the text of
    // a key event, as a keyboard layout gives it.
    static void type(QLineEdit* edit, const QString& text)
    {
        for (QChar c : text) {
            if (c.unicode() < 128) {
                QTest::keyClick(edit, char(c.unicode()));
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(edit, &press);
                QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
                QCoreApplication::sendEvent(edit, &release);
            }
        }
    }

    // The window shown, the subject typed, Next and Start Task (or Start
    // Training) clicked at the clock's `start`; with a `client` size the
    // window takes it before the start, as on a screen of that size.
    void begin(const Subject& s, bool real, const QDateTime& start, QSize client = {})
    {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form));
        type(form->name_, s.name);
        type(form->surname, s.surname);
        type(form->field1, s.field1);
        type(form->field2, s.field2);
        type(form->field3, s.field3);
        for (int i = 0; i < s.age_up; ++i) {
            form->UpDown1->up->click();
        }
        form->gender->setCurrentIndex(s.gender);
        QTest::mouseClick(form->Next, Qt::LeftButton);
        if (client.isValid()) {
            form->resize(client);
        }
        now = start;
        QTest::mouseClick(real ? form->StartTask : form->Training, Qt::LeftButton);
    }

    void toResponse() { test::RunToResponse(form); }

    void stepFor(int ms)
    {
        for (int i = 0; i < ms / tick_ms && form->TimerVemra->Enabled(); ++i) {
            form->TimerVemra->Step();
        }
    }

    void click(Point p) { QTest::mouseClick(form, Qt::LeftButton, {}, QPoint(p.x, p.y)); }

    void drop(Point p)
    {
        QMimeData data;
        data.setData(TShape::MimeType(), QByteArray());
        QDragEnterEvent enter(QPoint(p.x, p.y), Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form, &enter);
        QDropEvent drop(QPointF(p.x, p.y), Qt::MoveAction, &data, Qt::LeftButton, {});
        QCoreApplication::sendEvent(form, &drop);
    }

    // Enter, in the answer box with `answer` typed into it when a second
    // task is set.
    void confirm(const QString& answer)
    {
        if (settings().second == NoSecondTask) {
            QTest::keyClick(form, Qt::Key_Return);
        } else {
            QTest::keyClicks(form->Edit4, answer);
            QTest::keyClick(form->Edit4, Qt::Key_Return);
        }
    }

    // Runs every item of the plan; the scoring clock reads `end` from the
    // first item on. Returns what the research must show.
    Expected run(const std::vector<ItemPlan>& plan, const QDateTime& end)
    {
        ResearchState& r = Research();
        now = end;
        Expected x;
        x.width = form->width();
        x.height = form->height();
        x.cx = int(std::lrint(x.width / 2.0));  // halves to even
        x.cy = int(std::lrint(x.height / 2.0));
        const bool digits = settings().second == NumbersMemorize;
        for (std::size_t i = 0; i < plan.size(); ++i) {
            const ItemPlan& p = plan[i];
            toResponse();
            const Point s = r.stimulus[i];
            const int sx = s.x < x.cx ? 1 : -1;
            const int sy = s.y < x.cy ? 1 : -1;
            const Point target{s.x + sx * p.dx, s.y + sy * p.dy};
            const Point elsewhere{s.x + sx * 40, s.y + sy * 30};
            QString answer;
            if (digits) {
                const QString shown = r.digit_strings.at(int(i));
                answer = shown;
                if (!p.right_answer) {
                    answer.back() = QChar(u'0' + (answer.back().unicode() - u'0' + 1) % 10);
                    ++x.second_errors;
                }
                x.second_stimuli << shown;
                x.answers << answer;
            }
            switch (p.entry) {
            case Entry::Click:
                click(target);
                confirm(answer);
                break;
            case Entry::Drag:
                click(elsewhere);
                drop(target);
                confirm(answer);
                break;
            case Entry::GoBack:
                click(elsewhere);
                confirm(answer);
                stepFor(500);
                QTest::keyClick(form, Qt::Key_Left);
                if (r.item_index != int(i)) {
                    QTest::qFail("going back was refused", __FILE__, __LINE__);
                    return x;
                }
                drop(target);
                QTest::keyClick(form, Qt::Key_Return);
                break;
            }
            x.stimuli.push_back(s);
            x.responses.push_back(target);
            const double d = std::sqrt(double(p.dx) * p.dx + double(p.dy) * p.dy);
            const double e = d <= r.circle_radius ? 0.0 : d - r.circle_radius;
            x.errors.push_back(e);
            ++x.bins[std::size_t(p.bin)];
            x.total += e;
            if (s.x < x.cx && s.y < x.cy) {
                x.up_left += e;
            } else if (s.x > x.cx && s.y < x.cy) {
                x.up_right += e;
            } else if (s.x < x.cx && s.y > x.cy) {
                x.down_left += e;
            } else if (s.x > x.cx && s.y > x.cy) {
                x.down_right += e;
            }
            (s.x < x.cx ? x.left : x.right).push_back(e);
            (s.y < x.cy ? x.up : x.down).push_back(e);
        }
        return x;
    }

    test::AppFixture app;
    TForm2* form = nullptr;
    QDateTime now{QDate(2026, 12, 22), QTime(9, 0, 0)};
    QList<int> slept;

private:
    QLocale old_locale_;
};

// Every response on the client area and clear of the answer box, so that
// no click is ignored.
bool ResponsesUsable(const Expected& x, const TForm2* form, QString* why)
{
    for (std::size_t i = 0; i < x.responses.size(); ++i) {
        const QPoint p(x.responses[i].x, x.responses[i].y);
        if (!QRect(0, 0, x.width, x.height).contains(p) ||
            form->Edit4->geometry().adjusted(0, 0, 1, 1).contains(p)) {
            *why = QStringLiteral("item %1 cannot be answered at %2, %3").arg(i + 1).arg(p.x()).arg(p.y());
            return false;
        }
    }
    return true;
}

// The results window's four tables, cell by cell.
void CheckTables(const Expected& x, const QString& sep)
{
    const TForm4* w = Form4;
    const int n = int(x.errors.size());
    const bool second = !x.second_stimuli.isEmpty();
    QString why;

    QCOMPARE(w->grid1->rowCount(), n + 2);
    QCOMPARE(w->grid1->columnCount(), second ? 5 : 2);
    QStringList heading{"Item", "Error"};
    if (second) {
        heading << "Second task-Stimulus" << "Second task-Answer" << "Second task-Result";
    }
    for (int c = 0; c < heading.size(); ++c) {
        QCOMPARE(Cell(w->grid1, 0, c), heading.at(c));
    }
    for (int i = 0; i < n; ++i) {
        QCOMPARE(Cell(w->grid1, i + 1, 0), QString::number(i + 1));
        QVERIFY2(RealCell(Cell(w->grid1, i + 1, 1), x.errors[std::size_t(i)], sep, &why), qPrintable(why));
        if (second) {
            QCOMPARE(Cell(w->grid1, i + 1, 2), x.second_stimuli.at(i));
            QCOMPARE(Cell(w->grid1, i + 1, 3), x.answers.at(i));
            QCOMPARE(Cell(w->grid1, i + 1, 4),
                     QString(x.answers.at(i) == x.second_stimuli.at(i) ? "OK" : "Error"));
        }
    }
    QCOMPARE(Cell(w->grid1, n + 1, 0), QString("Total error:"));
    QVERIFY2(RealCell(Cell(w->grid1, n + 1, 1), x.total, sep, &why), qPrintable(why));
    if (second) {
        QCOMPARE(Cell(w->grid1, n + 1, 2), QString());
        QCOMPARE(Cell(w->grid1, n + 1, 3), QString());
        QCOMPARE(Cell(w->grid1, n + 1, 4), QString::number(x.second_errors));
    }

    const QStringList classes{"No error (hit)", "Error >0%-10%", "Error >10%-20%",
                              "Error >20%-30%", "Error >30%-50%", "Error >50%-100%"};
    QCOMPARE(w->grid1b->rowCount(), 2);
    QCOMPARE(w->grid1b->columnCount(), 6);
    for (int c = 0; c < 6; ++c) {
        QCOMPARE(Cell(w->grid1b, 0, c), classes.at(c));
        QCOMPARE(Cell(w->grid1b, 1, c), QString::number(x.bins[std::size_t(c)]));
    }

    QCOMPARE(w->Grid2->rowCount(), 6);
    QCOMPARE(w->Grid2->columnCount(), 5);
    const QStringList g2head{"", "  M", "  SD", "Skewness", "Error"};
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(Cell(w->Grid2, 0, c), g2head.at(c));
    }
    const std::pair<const char*, const std::vector<double>*> rows[] = {
        {"LEFT", &x.left}, {"RIGHT", &x.right}, {"UP", &x.up}, {"DOWN", &x.down}, {"TOTAL", &x.errors}};
    for (int row = 1; row <= 5; ++row) {
        const std::vector<double>& v = *rows[row - 1].second;
        const long double m = Mean(v);
        const long double sd = std::sqrt(Variance(v));
        QCOMPARE(Cell(w->Grid2, row, 0), QString(rows[row - 1].first));
        QVERIFY2(RealCell(Cell(w->Grid2, row, 1), m, sep, &why), qPrintable(why));
        QVERIFY2(RealCell(Cell(w->Grid2, row, 2), sd, sep, &why), qPrintable(why));
        if (m == 0 && sd == 0) {
            QCOMPARE(Cell(w->Grid2, row, 3), QString("*"));
        } else {
            QVERIFY2(RealCell(Cell(w->Grid2, row, 3), Skew(v), sep, &why), qPrintable(why));
        }
        // the standard error of every row divides by the whole research's count
        QVERIFY2(RealCell(Cell(w->Grid2, row, 4), sd / std::sqrt(static_cast<long double>(n)), sep, &why),
                 qPrintable(why));
    }

    QCOMPARE(w->Grid3->rowCount(), 3);
    QCOMPARE(w->Grid3->columnCount(), 7);
    const QStringList g3head{"", "  t", "  df", "P (t-test)", "  F", "df1/df2", "P (ANOVA)"};
    for (int c = 0; c < 7; ++c) {
        QCOMPARE(Cell(w->Grid3, 0, c), g3head.at(c));
    }
    const int df = n / 2 - 1;
    const struct {
        const char* name;
        const std::vector<double>* first;
        const std::vector<double>* second;
    } tests[] = {{"LEFT-RIGHT", &x.left, &x.right}, {"UP-DOWN", &x.up, &x.down}};
    for (int row = 1; row <= 2; ++row) {
        const auto& t = tests[row - 1];
        QCOMPARE(Cell(w->Grid3, row, 0), QString(t.name));
        QCOMPARE(t.first->size(), std::size_t(n / 2));
        std::vector<double> d;
        for (std::size_t k = 0; k < t.first->size(); ++k) {
            d.push_back((*t.first)[k] - (*t.second)[k]);
        }
        const long double sd = std::sqrt(Variance(d));
        if (sd == 0) {
            QCOMPARE(Cell(w->Grid3, row, 1), QString("*"));
            QCOMPARE(Cell(w->Grid3, row, 3), QString("*"));
        } else {
            const long double tv = Mean(d) * std::sqrt(static_cast<long double>(d.size())) / sd;
            const double p = 2 * cdf(complement(boost::math::students_t(df), std::fabs(double(tv))));
            QVERIFY2(RealCell(Cell(w->Grid3, row, 1), tv, sep, &why), qPrintable(why));
            QVERIFY2(RealCell(Cell(w->Grid3, row, 3), p, sep, &why, 1e-5L), qPrintable(why));
        }
        QCOMPARE(Cell(w->Grid3, row, 2), QString::number(df));
        QCOMPARE(Cell(w->Grid3, row, 5), QStringLiteral("%1/%1").arg(df));
        const long double v2 = Variance(*t.second);
        if (v2 > 0) {
            const long double f = Variance(*t.first) / v2;
            const double p = cdf(complement(boost::math::fisher_f(df, df), double(f)));
            QVERIFY2(RealCell(Cell(w->Grid3, row, 4), f, sep, &why), qPrintable(why));
            QVERIFY2(RealCell(Cell(w->Grid3, row, 6), p, sep, &why, 1e-5L), qPrintable(why));
        } else {
            QCOMPARE(Cell(w->Grid3, row, 4), QString("*"));
            QCOMPARE(Cell(w->Grid3, row, 6), QString("*"));
        }
    }
}

// The archive text field by field: the head as given, then the tables as
// the results window shows them, the items and the quadrant sums.
void CheckArchive(const Expected& x, const QStringList& head, const QString& sep)
{
    const QStringList fields = Research().ArchiveText.split(QLatin1Char(';'));
    const int n = int(x.errors.size());
    const int columns = x.second_stimuli.isEmpty() ? 2 : 5;
    const int count = 19 + (n + 2) * columns + 12 + 30 + 21 + 5 * n + 4;
    // every field ends with ";", the last one too
    QCOMPARE(fields.size(), count + 1);
    QCOMPARE(fields.last(), QString());
    QCOMPARE(fields.mid(0, 19), QStringList{"_Vemra_3"} + head);
    int at = 19;
    for (const QTableWidget* grid : {Form4->grid1, Form4->grid1b, Form4->Grid2, Form4->Grid3}) {
        const QStringList cells = Cells(grid);
        QCOMPARE(fields.mid(at, cells.size()), cells);
        at += int(cells.size());
    }
    QString why;
    for (int i = 0; i < n; ++i) {
        const auto k = std::size_t(i);
        const QStringList points{QString::number(x.stimuli[k].x), QString::number(x.stimuli[k].y),
                                 QString::number(x.responses[k].x), QString::number(x.responses[k].y)};
        QCOMPARE(fields.mid(at, 4), points);
        QVERIFY2(RealCell(fields.at(at + 4), x.errors[k], sep, &why), qPrintable(why));
        at += 5;
    }
    // stored clockwise from the upper left
    for (double sum : {x.up_left, x.up_right, x.down_right, x.down_left}) {
        QVERIFY2(RealCell(fields.at(at++), sum, sep, &why), qPrintable(why));
    }
    QCOMPARE(at, count);
}

// The one row of the table, every column.
void CheckRow(const QList<std::pair<QString, QVariant>>& expected)
{
    QSqlQuery q(Form1->con.database());
    QVERIFY(q.exec(QStringLiteral("SELECT * FROM Vemra")));
    QVERIFY(q.next());
    const QSqlRecord rec = q.record();
    QCOMPARE(rec.count(), int(expected.size()) + 1);  // and DateStamp
    for (const auto& [column, value] : expected) {
        const QVariant stored = rec.value(column);
        QVERIFY2(rec.indexOf(column) >= 0, qPrintable(column));
        QVERIFY2(stored.isNull() == value.isNull(), qPrintable(column));
        if (value.isNull()) {
            continue;
        }
        if (value.typeId() == QMetaType::Double) {
            QVERIFY2(stored.toDouble() == value.toDouble(),
                     qPrintable(column + ": " + stored.toString() + " != " + value.toString()));
        } else {
            QCOMPARE(stored.toString(), value.toString());
        }
    }
    QVERIFY(!rec.value("DateStamp").isNull());
    QVERIFY(!q.next());
}

// The columns read back from the result cells: the means and deviations of
// the descriptive table, the probabilities of the inferential one ("*" is
// left unwritten).
QList<std::pair<QString, QVariant>> ResultColumns(const QString& sep)
{
    const auto number = [&sep](const QString& cell) {
        return cell == "*" ? QVariant() : QVariant(CellNumber(cell, sep));
    };
    QList<std::pair<QString, QVariant>> columns;
    const char* rows[][2] = {{"ML", "SDL"}, {"MR", "SDR"}, {"MU", "SDU"}, {"MD", "SDD"}, {"M", "SD"}};
    for (int r = 1; r <= 5; ++r) {
        columns.append({rows[r - 1][0], number(Cell(Form4->Grid2, r, 1))});
        columns.append({rows[r - 1][1], number(Cell(Form4->Grid2, r, 2))});
    }
    columns.append({"t_p_LR", number(Cell(Form4->Grid3, 1, 3))});
    columns.append({"t_p_UD", number(Cell(Form4->Grid3, 2, 3))});
    columns.append({"ANOVA_p_LR", number(Cell(Form4->Grid3, 1, 6))});
    columns.append({"ANOVA_p_UD", number(Cell(Form4->Grid3, 2, 6))});
    return columns;
}

QList<std::pair<QString, QVariant>> BinColumns(const Expected& x)
{
    QList<std::pair<QString, QVariant>> columns;
    const char* names[] = {"no_error", "error_10", "error_20", "error_30", "error_50", "error_100"};
    for (std::size_t i = 0; i < 6; ++i) {
        columns.append({names[i], x.bins[i]});
    }
    return columns;
}

void CheckSubjectReset(const TForm2* form)
{
    for (const QLineEdit* e : {form->name_, form->surname, form->field1, form->field2, form->field3}) {
        QVERIFY2(e->text().isEmpty(), qPrintable(e->text()));
    }
    QCOMPARE(form->Edit2->text(), QString("30"));
    QCOMPARE(form->gender->currentText(), QString("Female"));
}

} // namespace

class ResearchEndToEndTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void formAResearchToTheEnd();
    void digitsResearch();
    void allHitsResearch();
    void failedInsert_data();
    void failedInsert();
    void trainingChangesNothing();
};

// 24 items of Form A without a second task, over midnight, stored in the
// database.
void ResearchEndToEndTest::formAResearchToTheEnd()
{
    EndToEnd f;
    ResearchSettings& s = f.settings();
    s.form = FormA;
    s.items = 24;
    s.second = NoSecondTask;
    s.diameter = 30;
    s.timer1 = 1500;
    s.timer2 = 60;
    s.timer3 = 400;
    QVERIFY(!Form1->btn2->isEnabled() && !Form1->btn3->isEnabled() && !Form1->btn5->isEnabled());

    // a client area of 1024 x 768: the diagonal is 1280 and the class edges
    // 128, 256, 384 and 640 are whole pixels
    const int w = 1024;
    const int h = 768;
    f.begin(Subject(), true, QDateTime(QDate(2026, 12, 22), QTime(23, 50, 10)), QSize(w, h));
    QCOMPARE(f.app.script.messages(), QStringList{});
    const ResearchState& r = Research();
    QCOMPARE(r.circle_radius, 15);
    QCOMPARE(f.offsets().d, 1280.0);
    // Form A on that client area: the margin is a tenth of the window's
    // larger outer side
    const QSize outer = f.form->frameGeometry().size();
    const int margin = qRound(std::max(outer.width(), outer.height()) / 10.0);
    const int step_x = qRound(w / 20.0);
    QCOMPARE(r.stimulus[0], (Point{margin, margin}));
    QCOMPARE(r.stimulus[1], (Point{w - margin, h - margin}));
    QCOMPARE(r.stimulus[2], (Point{w - margin - step_x, margin}));

    const std::vector<ItemPlan> plan = FormAPlan(f.offsets());
    const Expected x = f.run(plan, QDateTime(QDate(2026, 12, 23), QTime(0, 15, 40)));
    QString why;
    QVERIFY2(ResponsesUsable(x, f.form, &why), qPrintable(why));
    QCOMPARE(f.slept, QList<int>{1000});  // the return message of the corrected item
    for (std::size_t i = 0; i < plan.size(); ++i) {
        QCOMPARE(r.response[i], x.responses[i]);
    }
    // Form A puts half of the stimuli on each side of each centre line
    QCOMPARE(x.left.size(), std::size_t(12));
    QCOMPARE(x.up.size(), std::size_t(12));

    // the success message, then the entry reset and the window closed
    QCOMPARE(f.app.script.messages(),
             QStringList{"Your results have been successfully stored in the database.\n\nid= 1\n\n"
                         "Thanks for your participation."});
    QCOMPARE(f.app.script.shown.first().icon, MessageIcon::Information);
    QCOMPARE(f.app.script.shown.first().buttons, MessageButtons::Ok);
    QCOMPARE(f.form->hlabel->text(), kWaitingStoring);
    QVERIFY(f.form->isHidden());
    CheckSubjectReset(f.form);
    QVERIFY(!r.running && !r.research_saved && r.close_without_asking);
    QVERIFY(Form1->btn2->isEnabled() && Form1->btn3->isEnabled() && Form1->btn5->isEnabled());
    QCOMPARE(r.subject_name, QString("ANA PÉREZ"));

    CheckTables(x, ".");
    if (QTest::currentTestFailed()) {
        return;
    }
    const QString K50(50, QLatin1Char('K'));
    const QStringList head{"ANA PÉREZ", "35", "Male", K50, "", "GROUP B", "0", "24", "30", "0", "3",
                           "1500", "60", "400", QString::number(w), QString::number(h),
                           "12/23/26", "00:25:30"};
    QCOMPARE(Form4->header->text(),
             "\nFile version: 3\nName and surname: ANA PÉREZ\nAge: 35\nGender: Male\nField 1: " + K50 +
                 "\nField 2: \nField 3: GROUP B\nForm: Form A\nItem count: 24\nCircle diameter: 30\n"
                 "Second (additional) task: No additional task\n"
                 "Number of digits (shapes) in the secondary task: 3\nTime before stimulus (ms): 1500\n"
                 "Stimulus display time (ms): 60\nTime after stimulus (ms): 400\nScreen inner width: " +
                 QString::number(w) + "\nScreen inner height: " + QString::number(h) +
                 "\nDate: 12/23/26\nDuration of the research: 00:25:30\n" + Form4->Results().timing_line +
                 "\nNo viewing distance and screen size: no results in degrees.");
    // The last line says how the items were shown: here by the task timer
    // (no display frames offscreen), 60 ms being 4 frames at 60 Hz.
    QVERIFY2(QRegularExpression("^Display 60\\.0 Hz, timer: stimulus 4 frames \\(66\\.7 ms\\) in \\d+ of 24 "
                                "items; frames missed not measured; median response \\d+ ms$")
                 .match(Form4->Results().timing_line)
                 .hasMatch(),
             qPrintable(Form4->Results().timing_line));
    CheckArchive(x, head, ".");
    QCOMPARE(Research().ArchiveText.split(';').size() - 1, 258);

    QList<std::pair<QString, QVariant>> row{
        {"id", 1}, {"name_", "ANA"}, {"surname", "PÉREZ"}, {"age", 35}, {"gender", "M"},
        {"field1", K50}, {"field2", QVariant()}, {"field3", "GROUP B"}, {"form", 0}, {"items", 24},
        {"diameter", 30}, {"timer1", 1500}, {"timer2", 60}, {"timer3", 400}, {"width", w},
        {"height", h}, {"second", 0}, {"second_cnt", QVariant()}, {"second_error", QVariant()},
        {"duration", "00:25:30"}};
    CheckRow(row + BinColumns(x) + ResultColumns("."));
}

// 8 pseudorandom items with digits to remember, on a system that writes
// decimals with a comma.
// The degree columns of the stored items and the research's display row,
// against the visual angles computed here from the stored pixels as the
// chord between unit lines of sight (another formula than the program's).
void CheckDegrees(const DisplayGeometry& g)
{
    const ResearchState& r = Research();
    const double px = g.width_mm / g.width_px;
    const double py = g.height_mm / g.height_px;
    const double d = g.viewing_distance_mm;
    auto sight = [&](double x_px, double y_px) {
        const double x = (x_px - r.centre_x) * px;
        const double y = (r.centre_y - y_px) * py;
        const double n = std::sqrt(x * x + y * y + d * d);
        return std::array<double, 3>{x / n, y / n, d / n};
    };
    auto angle = [&](double x1, double y1, double x2, double y2) {
        const auto u = sight(x1, y1);
        const auto v = sight(x2, y2);
        const double chord = std::sqrt((u[0] - v[0]) * (u[0] - v[0]) + (u[1] - v[1]) * (u[1] - v[1]) +
                                       (u[2] - v[2]) * (u[2] - v[2]));
        return 2.0 * std::asin(chord / 2.0) * 180.0 / 3.14159265358979323846;
    };
    QSqlQuery q(Form1->con.database());
    QVERIFY(q.exec("SELECT stimulus_x, stimulus_y, response_x, response_y, stimulus_eccentricity_deg, "
                   "response_eccentricity_deg, distance_deg, error_deg, radial_error_deg, gain "
                   "FROM VemraItems ORDER BY item"));
    int items = 0;
    double distances = 0.0;
    while (q.next()) {
        ++items;
        const double sx = q.value(0).toDouble(), sy = q.value(1).toDouble();
        const double rx = q.value(2).toDouble(), ry = q.value(3).toDouble();
        const double se = angle(r.centre_x, r.centre_y, sx, sy);
        const double re = angle(r.centre_x, r.centre_y, rx, ry);
        const double dist = angle(rx, ry, sx, sy);
        const double pixels = std::hypot(rx - sx, ry - sy);
        const double err = r.circle_radius >= pixels
                               ? 0.0
                               : angle(rx, ry, sx + (rx - sx) * r.circle_radius / pixels,
                                       sy + (ry - sy) * r.circle_radius / pixels);
        const double expected[] = {se, re, dist, err, re - se, re / se};
        for (int c = 0; c < 6; ++c) {
            QVERIFY2(std::fabs(q.value(4 + c).toDouble() - expected[c]) <= 1e-9,
                     qPrintable(QString("item %1 column %2: %3, expected %4")
                                    .arg(items).arg(4 + c).arg(q.value(4 + c).toDouble(), 0, 'g', 17)
                                    .arg(expected[c], 0, 'g', 17)));
        }
        distances += dist;
    }
    QCOMPARE(items, r.item_count);
    QVERIFY(q.exec("SELECT width_px, height_px, width_mm, height_mm, viewing_distance_mm, size_source, "
                   "px_per_deg_x, mean_distance_deg FROM VemraDisplay WHERE research_id = 1"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toInt(), g.width_px);
    QCOMPARE(q.value(1).toInt(), g.height_px);
    QCOMPARE(q.value(2).toDouble(), g.width_mm);
    QCOMPARE(q.value(3).toDouble(), g.height_mm);
    QCOMPARE(q.value(4).toDouble(), g.viewing_distance_mm);
    QCOMPARE(q.value(5).toString(), g.size_source);
    QVERIFY(std::fabs(q.value(6).toDouble() - d * std::tan(3.14159265358979323846 / 180.0) / px) <= 1e-9);
    QVERIFY(std::fabs(q.value(7).toDouble() - distances / items) <= 1e-9);
}

void ResearchEndToEndTest::digitsResearch()
{
    EndToEnd f(QLocale(QLocale::German, QLocale::Germany));
    ResearchSettings& s = f.settings();
    s.form = FormPseudorandom;
    s.items = 8;
    s.second = NumbersMemorize;
    s.second_cnt = 4;
    Subject subject;
    subject.gender = 0;
    subject.age_up = 0;
    subject.field1.clear();
    // The station's geometry, entered for the screen the task runs on.
    QTemporaryDir station;
    UseStationSettings(station.filePath(QStringLiteral("station.conf")));
    struct StopUsing {
        ~StopUsing() { StopUsingStationSettings(); }
    } stop_using;
    QScreen* screen = f.form->screen();
    const ScreenIdentity identity = IdentifyScreen(screen);
    const DisplayGeometry entered{identity.width_px, identity.height_px, 531.0, 299.0, 570.0, size_source_entered};
    SaveStationGeometryOf(screen, entered);
    f.begin(subject, true, QDateTime(QDate(2026, 12, 22), QTime(9, 0, 0)));
    const Expected x = f.run(DigitsPlan(f.offsets()), QDateTime(QDate(2026, 12, 22), QTime(9, 7, 5)));
    QString why;
    QVERIFY2(ResponsesUsable(x, f.form, &why), qPrintable(why));
    QCOMPARE(x.second_errors, 3);
    QCOMPARE(Research().answers, x.answers);
    QCOMPARE(Research().second_task_errors, 3);
    QCOMPARE(f.app.script.messages().size(), 1);
    QVERIFY(f.app.script.messages().first().contains("id= 1\n"));

    CheckTables(x, ",");
    if (QTest::currentTestFailed()) {
        return;
    }
    const int w = f.form->width();
    const int h = f.form->height();
    QVERIFY(Form4->header->text().endsWith(
        "\nForm: Pseudorandom\nItem count: 8\nCircle diameter: 26\n"
        "Second (additional) task: Numbers memorize\nNumber of digits (shapes) in the secondary task: 4\n"
        "Time before stimulus (ms): 3000\nStimulus display time (ms): 100\nTime after stimulus (ms): 2000\n"
        "Screen inner width: " + QString::number(w) + "\nScreen inner height: " + QString::number(h) +
        "\nDate: 22.12.26\nDuration of the research: 00:07:05\nItems count with error in second task: 3\n" +
        Form4->Results().timing_line + "\n" + Form4->Results().geometry_line));
    QVERIFY2(Form4->Results().geometry_line.startsWith(
                 "Viewing distance 570 mm, screen 531 × 299 mm (entered): 1° = "),
             qPrintable(Form4->Results().geometry_line));
    CheckDegrees(entered);
    QVERIFY2(QRegularExpression("^Display 60,0 Hz, timer: stimulus 6 frames \\(100,0 ms\\) in \\d+ of 8 items; "
                                "frames missed not measured; median response \\d+ ms$")
                 .match(Form4->Results().timing_line)
                 .hasMatch(),
             qPrintable(Form4->Results().timing_line));
    const QStringList head{"ANA PÉREZ", "30", "Female", "", "", "GROUP B", "2", "8", "26", "1", "4",
                           "3000", "100", "2000", QString::number(w), QString::number(h),
                           "22.12.26", "00:07:05"};
    CheckArchive(x, head, ",");

    QList<std::pair<QString, QVariant>> row{
        {"id", 1}, {"name_", "ANA"}, {"surname", "PÉREZ"}, {"age", 30}, {"gender", "F"},
        {"field1", QVariant()}, {"field2", QVariant()}, {"field3", "GROUP B"}, {"form", 2},
        {"items", 8}, {"diameter", 26}, {"timer1", 3000}, {"timer2", 100}, {"timer3", 2000},
        {"width", w}, {"height", h}, {"second", 1}, {"second_cnt", 4}, {"second_error", 3},
        {"duration", "00:07:05"}};
    CheckRow(row + BinColumns(x) + ResultColumns(","));
}

// Every response a hit: what cannot be estimated shows "*" and leaves its
// column unwritten.
void ResearchEndToEndTest::allHitsResearch()
{
    EndToEnd f;
    f.settings().form = FormPseudorandom;
    f.settings().items = 4;
    f.settings().second = NoSecondTask;
    f.begin(Subject(), true, QDateTime(QDate(2026, 12, 22), QTime(9, 0, 0)));
    const Offsets o = f.offsets();
    const Expected x =
        f.run({o.hit(), o.edge(), o.edge(), o.hit()}, QDateTime(QDate(2026, 12, 22), QTime(9, 1, 0)));
    CheckTables(x, ".");
    if (QTest::currentTestFailed()) {
        return;
    }
    for (int row = 1; row <= 5; ++row) {
        QCOMPARE(Cell(Form4->Grid2, row, 1), QString("0.00000"));
        QCOMPARE(Cell(Form4->Grid2, row, 3), QString("*"));
    }
    for (int row = 1; row <= 2; ++row) {
        for (int column : {1, 3, 4, 6}) {
            QCOMPARE(Cell(Form4->Grid3, row, column), QString("*"));
        }
        QCOMPARE(Cell(Form4->Grid3, row, 5), QString("1/1"));
    }
    // one black bar of all four items
    const std::vector<ChartPoint>& bars = Form4->Results().chart1b.points;
    QCOMPARE(bars.size(), std::size_t(1));
    QCOMPARE(bars[0].label, QString("No error"));
    QCOMPARE(bars[0].x, 0.0);
    QCOMPARE(bars[0].y, 4.0);
    QCOMPARE(bars[0].color, QColor(Qt::black));

    QSqlQuery q(Form1->con.database());
    QVERIFY(q.exec("SELECT M, SD, no_error, t_p_LR, t_p_UD, ANOVA_p_LR, ANOVA_p_UD FROM Vemra"));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toDouble(), 0.0);
    QVERIFY(!q.value(0).isNull() && !q.value(1).isNull());
    QCOMPARE(q.value(2).toInt(), 4);
    for (int c = 3; c < 7; ++c) {
        QVERIFY2(q.value(c).isNull(), qPrintable(q.value(c).toString()));
    }
}

void ResearchEndToEndTest::failedInsert_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("description");  // the database's, after the reported message
    QTest::newRow("the database refuses the row") << "refused" << "the disk is full";
    QTest::newRow("the table is gone") << "no table" << "no such table: Vemra";
    QTest::newRow("the insert fails unexpectedly") << "thrown" << "";
}

// A row that is not stored: its message, nothing half-written, and the
// research still in memory and ready to be saved.
void ResearchEndToEndTest::failedInsert()
{
    QFETCH(QString, fault);
    QFETCH(QString, description);
    const bool reported = fault != "thrown";
    EndToEnd f;
    f.settings().form = FormPseudorandom;
    f.settings().items = 8;
    f.settings().second = NumbersMemorize;
    if (fault == "refused") {
        QSqlQuery q(Form1->con.database());
        QVERIFY(q.exec("CREATE TRIGGER refuse BEFORE INSERT ON Vemra "
                       "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    } else if (fault == "no table") {
        QSqlQuery q(Form1->con.database());
        QVERIFY(q.exec("DROP TABLE Vemra"));
    } else {
        SetInsertForTesting([](ResearchDatabase&, const ResearchRow&, QString*) -> qint64 {
            throw std::runtime_error("the disk was removed");
        });
    }
    f.begin(Subject(), true, QDateTime(QDate(2026, 12, 22), QTime(9, 0, 0)));
    const Expected x = f.run(DigitsPlan(f.offsets()), QDateTime(QDate(2026, 12, 22), QTime(9, 7, 5)));

    QCOMPARE(f.app.script.shown.size(), 1);
    const ShownDialog& box = f.app.script.shown.first();
    QCOMPARE(box.icon, MessageIcon::Error);
    if (reported) {
        const QString prefix = "Sending data to the database failed. Error Description: ";
        QVERIFY2(box.text.startsWith(prefix + description), qPrintable(box.text));
        QCOMPARE(box.buttons, MessageButtons::Yes);
    } else {
        QCOMPARE(box.text, QString("Failed to save to database.\nMake sure the Vemra database is present in "
                                   "the working directory of the application. You must not change the name "
                                   "of the database or the field names within the database.\n"
                                   "Error Description:\nthe disk was removed"));
        QCOMPARE(box.buttons, MessageButtons::Ok);
    }
    if (fault != "no table") {
        QSqlQuery q(Form1->con.database());
        QVERIFY(q.exec("SELECT COUNT(*) FROM Vemra") && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }

    // scoring went on to its end
    QVERIFY(f.form->isHidden());
    CheckSubjectReset(f.form);
    QVERIFY(Form1->btn2->isEnabled() && Form1->btn3->isEnabled());
    CheckTables(x, ".");
    if (QTest::currentTestFailed()) {
        return;
    }
    const QString archive = Research().ArchiveText;
    QVERIFY2(archive.startsWith("_Vemra_3;ANA PÉREZ;"), qPrintable(archive.left(40)));
    QCOMPARE(archive.split(';').size() - 1, 19 + 10 * 5 + 63 + 40 + 4);

    // and Save writes it
    QVERIFY(Form1->btn5->isEnabled());
    QVERIFY(!Research().research_saved);
    const QString path = f.app.dir.filePath("ana.txt");
    f.app.script.clear();
    f.app.script.files.push_back(path);
    Form1->btn5Click();
    QCOMPARE(f.app.script.messages(), QStringList{});
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), archive.toUtf8());
    QVERIFY(Research().research_saved);
}

// Training before and after a real research: nothing of the research, the
// database or the main window changes. (A run's allocation empties the
// direction lists and quadrant sums, training included; nothing but scoring
// reads them, and the archive and results keep the research's values.)
void ResearchEndToEndTest::trainingChangesNothing()
{
    EndToEnd f;
    ResearchSettings& s = f.settings();
    s.form = FormA;  // training ignores it
    s.items = 24;
    s.second = NumbersMemorize;
    const auto rows = [] {
        QSqlQuery q(Form1->con.database());
        return q.exec("SELECT COUNT(*) FROM Vemra") && q.next() ? q.value(0).toInt() : -1;
    };
    const auto train = [&] {
        f.begin(Subject(), false, QDateTime(QDate(2026, 12, 22), QTime(8, 0, 0)));
        f.run(std::vector<ItemPlan>(24, f.offsets().out1()), QDateTime(QDate(2026, 12, 22), QTime(8, 5, 0)));
    };

    // in a fresh program
    train();
    QVERIFY(f.form->isHidden());
    QCOMPARE(f.app.script.messages(), QStringList{});
    QCOMPARE(rows(), 0);
    QVERIFY(Research().ArchiveText.isEmpty());
    QVERIFY(Research().research_saved);
    QVERIFY(!Form1->btn2->isEnabled() && !Form1->btn3->isEnabled() && !Form1->btn5->isEnabled());
    QVERIFY(Form4->Results() == ResearchResults());
    QCOMPARE(f.form->name_->text(), QString("ANA"));  // the entry is kept for the real run

    // after a real research
    f.form->name_->clear();
    f.form->surname->clear();
    f.form->field1->clear();
    f.form->field3->clear();
    s.form = FormPseudorandom;
    s.items = 8;
    f.begin(Subject(), true, QDateTime(QDate(2026, 12, 22), QTime(9, 0, 0)));
    f.run(DigitsPlan(f.offsets()), QDateTime(QDate(2026, 12, 22), QTime(9, 7, 5)));
    QCOMPARE(rows(), 1);
    const ResearchState scored = Research();
    const ResearchResults results = Form4->Results();
    const QStringList shown = Cells(Form4->Grid2);
    f.app.script.clear();
    s.items = 4;
    f.begin(Subject(), false, QDateTime(QDate(2026, 12, 22), QTime(10, 0, 0)));
    f.run(std::vector<ItemPlan>(4, f.offsets().out1()), QDateTime(QDate(2026, 12, 22), QTime(10, 5, 0)));

    const ResearchState& r = Research();
    QVERIFY(f.form->isHidden());
    QCOMPARE(f.app.script.messages(), QStringList{});
    QCOMPARE(rows(), 1);
    QCOMPARE(r.ArchiveText, scored.ArchiveText);
    QCOMPARE(r.subject_name, scored.subject_name);
    QCOMPARE(r.total_error, scored.total_error);
    QCOMPARE(r.diagonal_bins, scored.diagonal_bins);
    QCOMPARE(r.second_task_errors, scored.second_task_errors);
    QCOMPARE(r.duration, scored.duration);
    QCOMPARE(r.end_time, scored.end_time);
    QVERIFY(!r.research_saved);
    QVERIFY(Form4->Results() == results);
    QCOMPARE(Cells(Form4->Grid2), shown);
    QVERIFY(Form1->btn2->isEnabled() && Form1->btn3->isEnabled() && Form1->btn5->isEnabled());
    QCOMPARE(f.form->name_->text(), QString("ANA"));
}

QTEST_MAIN(ResearchEndToEndTest)
#include "tst_research_end_to_end.moc"
