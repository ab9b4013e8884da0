// Reading text files as UTF-8, or as Windows-1252 where they are not UTF-8.
#include "settings/TextDecoding.h"

#include <QtTest>

using namespace vemra;

class TestTextDecoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validity_data();
    void validity();
    void decode_data();
    void decode();
    void everyByteDecodes();
};

void TestTextDecoding::validity_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ascii") << QByteArray("_Vemra_3;12,5;") << true;
    QTest::newRow("two bytes") << QByteArray("\xC3\xA9") << true;
    QTest::newRow("three bytes") << QByteArray("\xE2\x82\xAC") << true;
    QTest::newRow("four bytes, U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("lone continuation") << QByteArray("a\x80z") << false;
    QTest::newRow("1252 e-acute") << QByteArray("caf\xE9") << false;
    QTest::newRow("truncated at end") << QByteArray("\xE2\x82") << false;
    QTest::newRow("truncated before ascii") << QByteArray("\xE2\x82x") << false;
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
    QTest::newRow("surrogate") << QByteArray("\xED\xA0\x80") << false;
    QTest::newRow("above U+10FFFF") << QByteArray("\xF4\x90\x80\x80") << false;
    QTest::newRow("F5 lead") << QByteArray("\xF5\x80\x80\x80") << false;
    QTest::newRow("FF") << QByteArray("\xFF") << false;
}

void TestTextDecoding::validity()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(IsValidUtf8(bytes), valid);
}

void TestTextDecoding::decode_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << QByteArray("Na\xC4\x8D" "ela\r\nline 2") << QStringLiteral(u"Na\u010Dela\r\nline 2");
    QTest::newRow("utf-8 byte-order mark dropped") << QByteArray("\xEF\xBB\xBFHi") << QStringLiteral("Hi");
    QTest::newRow("1252 accents") << QByteArray("caf\xE9 \xFC") << QStringLiteral(u"caf\u00E9 \u00FC");
    QTest::newRow("1252 euro and quotes") << QByteArray("\x80 \x93x\x94 \x8A\x9E")
                                          << QStringLiteral(u"\u20AC \u201Cx\u201D \u0160\u017E");
    QTest::newRow("1252 undefined bytes kept as controls") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                                           << QStringLiteral(u"\u0081\u008D\u008F\u0090\u009D");
    QTest::newRow("one bad byte makes the whole file 1252")
        << QByteArray("\xC3\xA9 \xE9") << QStringLiteral(u"\u00C3\u00A9 \u00E9");
    QTest::newRow("nul kept") << QByteArray("a\0b", 3) << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
}

void TestTextDecoding::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(DecodeText(bytes), text);
}

void TestTextDecoding::everyByteDecodes()
{
    QByteArray all;
    for (int c = 0; c < 256; ++c) {
        all.append(char(c));
    }
    const QString text = DecodeWindows1252(all);
    QCOMPARE(text.size(), 256);
    for (int c = 0; c < 256; ++c) {
        if (c < 0x80 || c > 0x9F) {
            QCOMPARE(text.at(c).unicode(), char16_t(c));
        }
    }
    QCOMPARE(text.at(0x80), QChar(0x20AC));
    QCOMPARE(text.at(0x9F), QChar(0x0178));
}

QTEST_APPLESS_MAIN(TestTextDecoding)
#include "tst_text_decoding.moc"
