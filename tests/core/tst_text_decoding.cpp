// Reading text files as UTF-8, or in the Windows code page of the locale's
// language where they are not UTF-8.
#include "base/TextDecoding.h"

#include <QProcess>
#include <QtTest>

using namespace vemra;

// Checks the UTF-8 test, the reading of whole files and the fall back to the code page of the
// locale's language. Qt Test runs a test once for each row its _data function adds. The two tests
// that call DecodeText set the process-wide default locale first, because DecodeText takes no
// locale, and put it back before they compare its result, since a failed QCOMPARE returns at once.
// The last test needs python3, whose codecs give the expected characters for a code page, byte by
// byte.
class TestTextDecoding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void validity_data();
    void validity();
    void decode_data();
    void decode();
    void codePageOfLocale_data();
    void codePageOfLocale();
    void everyByteDecodes_data();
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
    // The highest code point allowed: the payload bits of F4 8F BF BF are 0x100000 + 0xF000 +
    // 0xFC0 + 0x3F = 0x10FFFF. The row "above U+10FFFF" is the next value, F4 90 80 80 = 0x110000.
    QTest::newRow("four bytes, U+10FFFF") << QByteArray("\xF4\x8F\xBF\xBF") << true;
    QTest::newRow("lone continuation") << QByteArray("a\x80z") << false;
    QTest::newRow("1252 e-acute") << QByteArray("caf\xE9") << false;
    QTest::newRow("truncated at end") << QByteArray("\xE2\x82") << false;
    QTest::newRow("truncated before ascii") << QByteArray("\xE2\x82x") << false;
    // C0 AF carries the bits of 0x2F, the slash, which has a form of one byte; UTF-8 allows the
    // shortest form alone. The next row spreads the same 0x2F over three bytes.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xE0\x80\xAF") << false;
    // ED A0 80 would be 0xD000 + 0x800 = U+D800, the first surrogate, which is no character of its
    // own.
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
    // The literal is split after \x8D because the "e" of "ela" would otherwise be read as another
    // hex digit. C4 8D gives 4 * 64 + 13 = U+010D.
    QTest::newRow("utf-8") << QByteArray("Na\xC4\x8D" "ela\r\nline 2") << QStringLiteral(u"Na\u010Dela\r\nline 2");
    QTest::newRow("utf-8 byte-order mark dropped") << QByteArray("\xEF\xBB\xBFHi") << QStringLiteral("Hi");
    QTest::newRow("1252 accents") << QByteArray("caf\xE9 \xFC") << QStringLiteral(u"caf\u00E9 \u00FC");
    QTest::newRow("1252 euro and quotes") << QByteArray("\x80 \x93x\x94 \x8A\x9E")
                                          << QStringLiteral(u"\u20AC \u201Cx\u201D \u0160\u017E");
    QTest::newRow("1252 undefined bytes kept as controls") << QByteArray("\x81\x8D\x8F\x90\x9D")
                                                           << QStringLiteral(u"\u0081\u008D\u008F\u0090\u009D");
    // C3 A9 alone would be a valid e-acute. The lone E9 at the end makes the whole text invalid,
    // so the first two bytes turn into two characters as well.
    QTest::newRow("one bad byte makes the whole file 1252")
        << QByteArray("\xC3\xA9 \xE9") << QStringLiteral(u"\u00C3\u00A9 \u00E9");
    // The length 3 is given because a QByteArray made from a plain literal ends at the first nul.
    QTest::newRow("nul kept") << QByteArray("a\0b", 3) << QString(QStringLiteral("a") + QChar(0) + QStringLiteral("b"));
}

void TestTextDecoding::decode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    // 8-bit files read as on an English computer.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString decoded = DecodeText(bytes);
    QLocale::setDefault(before);
    QCOMPARE(decoded, text);
}

void TestTextDecoding::codePageOfLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // The same bytes read differently on computers of different languages.
    const QByteArray colic("ANA \xC8OLI\xC6");
    // C8 and C6 are the telling bytes: 1250 reads them as U+010C and U+0106, while 1252, in the
    // rows further down, reads them as U+00C8 and U+00C6.
    QTest::newRow("Croatian") << "hr_HR" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Serbian in Latin letters") << "sr_Latn_RS" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Bosnian") << "bs_BA" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Slovenian") << "sl_SI" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Czech") << "cs_CZ" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Slovak") << "sk_SK" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Polish") << "pl_PL" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Hungarian") << "hu_HU" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    QTest::newRow("Romanian") << "ro_RO" << 1250 << colic << QStringLiteral(u"ANA \u010COLI\u0106");
    // The language alone does not decide: sr_RS means Cyrillic and expects 1251, while sr_Latn_RS
    // above expects 1250.
    QTest::newRow("Serbian in Cyrillic") << "sr_RS" << 1251 << QByteArray("\xC0\xCD\xC0 \xD7\xCE\xCB\xC8\x8E")
                                         << QStringLiteral(u"\u0410\u041D\u0410 \u0427\u041E\u041B\u0418\u040B");
    QTest::newRow("Russian") << "ru_RU" << 1251 << QByteArray("\xC0\xED\xED\xE0") << QStringLiteral(u"\u0410\u043D\u043D\u0430");
    QTest::newRow("Ukrainian") << "uk_UA" << 1251 << QByteArray("\xB2\xE3\xEE\xF0") << QStringLiteral(u"\u0406\u0433\u043E\u0440");
    QTest::newRow("German") << "de_DE" << 1252 << colic << QStringLiteral(u"ANA \u00C8OLI\u00C6");
    QTest::newRow("English") << "en_US" << 1252 << colic << QStringLiteral(u"ANA \u00C8OLI\u00C6");
    QTest::newRow("C") << "C" << 1252 << colic << QStringLiteral(u"ANA \u00C8OLI\u00C6");
    // Valid UTF-8 is UTF-8 whatever the language.
    QTest::newRow("UTF-8 on a Cyrillic computer") << "ru_RU" << 1251 << QByteArray("ANA \xC4\x8COLI\xC4\x86")
                                                  << QStringLiteral(u"ANA \u010COLI\u0106");
}

// Checks the choice of page and the decoding by it separately. In the UTF-8 row the page is still
// 1251, yet the bytes have to be decoded as UTF-8.
void TestTextDecoding::codePageOfLocale()
{
    QFETCH(QString, locale);
    QFETCH(int, codePage);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QCOMPARE(EightBitCodePage(QLocale(locale)), codePage);
    const QLocale before;
    QLocale::setDefault(QLocale(locale));
    const QString decoded = DecodeText(bytes);
    QLocale::setDefault(before);
    QCOMPARE(decoded, text);
}

void TestTextDecoding::everyByteDecodes_data()
{
    QTest::addColumn<int>("codePage");
    QTest::newRow("1250") << 1250;
    QTest::newRow("1251") << 1251;
    QTest::newRow("1252") << 1252;
}

void TestTextDecoding::everyByteDecodes()
{
    // Python's own codecs are the reference; a byte they leave undefined is
    // the control character of the same value.
    QFETCH(int, codePage);
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("for b in range(256):\n"
                                 "    try: c = bytes([b]).decode('cp%1')\n"
                                 "    except UnicodeDecodeError: c = chr(b)\n"
                                 "    print(ord(c))\n")
                      .arg(codePage)});
    QVERIFY2(python.waitForFinished(30000) && python.exitCode() == 0, "python3 (Debian package python3) is needed");
    // The line end after the last number is trimmed first; split would otherwise give 257 parts.
    const QList<QByteArray> expected = python.readAllStandardOutput().trimmed().split('\n');
    QCOMPARE(expected.size(), 256);

    QByteArray all;
    // The counter is an int, since a char cannot reach 256 to end the loop.
    for (int c = 0; c < 256; ++c) {
        all.append(char(c));
    }
    const QString text = DecodeCodePage(all, codePage);
    // One UTF-16 unit for each byte, so that index c below means byte c in both lists.
    QCOMPARE(text.size(), 256);
    for (int c = 0; c < 256; ++c) {
        QCOMPARE(int(text.at(c).unicode()), expected.at(c).toInt());
    }
}

QTEST_APPLESS_MAIN(TestTextDecoding)
#include "tst_text_decoding.moc"
