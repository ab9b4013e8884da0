// Trimming blanks and control characters at the ends of a text, with the
// two character sets: codes up to 32 (the archive, the task window, the
// printing) and every Unicode blank and control (the research table).
#include "base/Text.h"

#include <QTest>

using namespace vemra;

Q_DECLARE_METATYPE(vemra::TrimmedCharacters)

class TestText : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void trim_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<TrimmedCharacters>("which");
        QTest::addColumn<QString>("trimmed");
        const auto ascii = TrimmedCharacters::codes_up_to_32;
        const auto unicode = TrimmedCharacters::unicode_blanks_and_controls;
        for (const auto which : {ascii, unicode}) {
            const char* set = which == ascii ? "up to 32: " : "unicode: ";
            auto row = [set](const char* name) -> QTestData& {
                return QTest::newRow(qPrintable(QLatin1String(set) + QLatin1String(name)));
            };
            row("blanks") << QStringLiteral("  Anna  ") << which << QStringLiteral("Anna");
            row("controls and line ends")
                << QStringLiteral("\t\x01" "Anna Marie\r\n") << which << QStringLiteral("Anna Marie");
            row("inner line breaks and blanks stay")
                << QStringLiteral("\n\r\tFile version: 3\nAge: 30 \x01") << which
                << QStringLiteral("File version: 3\nAge: 30");
            row("legend line") << QStringLiteral("  - M = Arithmetic mean (Mean).") << which
                               << QStringLiteral("- M = Arithmetic mean (Mean).");
            row("only blanks") << QStringLiteral(" \t\n ") << which << QString();
            row("empty") << QString() << which << QString();
            row("nothing to trim") << QStringLiteral("Novak") << which << QStringLiteral("Novak");
        }
        // Above code 32 only the research table's set trims.
        const QString wide = QStringLiteral("\x7f\u00a0Ivo\u3000\u0085");
        QTest::newRow("up to 32: delete and no-break space stay") << wide << ascii << wide;
        QTest::newRow("unicode: delete, no-break, ideographic space, C1 control")
            << wide << unicode << QStringLiteral("Ivo");
        QTest::newRow("up to 32: a letter above 32 stops the trim")
            << QStringLiteral(" \u00e9 ") << ascii << QStringLiteral("\u00e9");
    }

    void trim()
    {
        QFETCH(QString, text);
        QFETCH(TrimmedCharacters, which);
        QFETCH(QString, trimmed);
        QCOMPARE(TrimBlanksAndControls(text, which), trimmed);
        // The view gives the same characters, within the text it was given.
        const QStringView view = TrimBlanksAndControls(QStringView(text), which);
        QCOMPARE(view.toString(), trimmed);
        if (!text.isEmpty()) {
            QVERIFY(view.data() >= text.constData());
            QVERIFY(view.data() + view.size() <= text.constData() + text.size());
        }
    }
};

QTEST_APPLESS_MAIN(TestText)
#include "tst_text.moc"
