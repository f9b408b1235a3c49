// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogEncoding.h"
#include "catalog/IniFile.h"
#include "record/Cp1254.h"
#include "tests/support/AlphabetNames.h"
#include "tests/support/Utf16Text.h"

#include <QTest>

class TestCatalogEncoding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileComesBackUnchanged_data();
    void fileComesBackUnchanged();
    void valuesInTheCodePage_data();
    void valuesInTheCodePage();
    void namesInEveryAlphabetReadAsWindowsReadsThem_data();
    void namesInEveryAlphabetReadAsWindowsReadsThem();
    void longValuesAreCutBetweenCharacters_data();
    void longValuesAreCutBetweenCharacters();
    void bestFitCoversOnlyMissingCharacters();
};

// Whatever a file holds, reading it for the INI reader and writing it back gives its bytes.
void TestCatalogEncoding::fileComesBackUnchanged_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("isUtf16");

    QString everyUnit;
    for (int unit = 0; unit < 0x10000; ++unit)
        everyUnit.append(QChar(char16_t(unit)));
    QTest::newRow("every 16-bit unit, little-endian") << utf16(everyUnit, false) << true;
    QTest::newRow("every 16-bit unit, big-endian") << utf16(everyUnit, true) << true;
    QTest::newRow("unpaired surrogates")
        << utf16(QString::fromUtf16(u"[1]\r\nCDADI=\xD800x\xDC00\r\n"), false) << true;
    QTest::newRow("odd length") << utf16(QStringLiteral("[1]"), false) + 'z' << true;
    QTest::newRow("mark alone") << QByteArray("\xFF\xFE", 2) << true;
    QTest::newRow("code page") << QByteArray("[1]\r\nCDADI=\xD6rnek\r\n") << false;
    QTest::newRow("UTF-8 mark is code page text")
        << QByteArray("\xEF\xBB\xBF[1]\r\nCDADI=x\r\n") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestCatalogEncoding::fileComesBackUnchanged()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, isUtf16);
    const CatalogEncoding encoding(file);
    QCOMPARE(encoding.isUtf16(), isUtf16);
    QCOMPARE(encoding.fromIni(encoding.toIni(file)), file);
}

void TestCatalogEncoding::valuesInTheCodePage_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<bool>("exact"); // the code page holds every character

    QTest::newRow("Turkish letters") << QStringLiteral("Örnek Sanatçı Şğİ")
                                     << QByteArray("\xD6rnek Sanat\xE7\xFD \xDE\xF0\xDD") << true;
    QTest::newRow("euro and C1 bytes")
        << QStringLiteral("\u20AC\u0081") << QByteArray("\x80\x81") << true;
    // Windows' best fit for code page 1254
    QTest::newRow("Dvořák") << QStringLiteral("Dvořák") << QByteArray("Dvor\xE1k") << false;
    QTest::newRow("letters without their marks")
        << QStringLiteral("āăą ćč ď đ ēę ģ ħ ī ķ łľ ńň őō řŕ śŝ ţť ūůű ŵŷ źżž ǎǐǒǔ")
        << QByteArray("aaa cc d d ee g h i k ll nn oo rr ss tt uuu wy zzz aiou") << false;
    QTest::newRow("capitals without their marks")
        << QStringLiteral("ĀĆČĐĒĘĦĪĶŁŃŐŘŚŤŪŮŹŽ") << QByteArray("ACCDEEHIKLNORSTUUZZ") << false;
    // Of the letters 1254 gave up for its Turkish ones, only Ý and ý have a best fit.
    QTest::newRow("what 1254 gave up for its Turkish letters")
        << QStringLiteral("ÐÝðý") << QByteArray("?Y?y") << false;
    QTest::newRow("Greek: only β and μ have a best fit")
        << QStringLiteral("αβδεμπστφ ΓΘΣΦΩ") << QByteArray("?\xDF??\xB5???? ?????") << false;
    QTest::newRow("wide spaces") << QStringLiteral("a\u2000b\u2002c\u2003d\u2006e\u3000f")
                                 << QByteArray("a b c d e f") << false;
    QTest::newRow("dashes, primes and quotes")
        << QStringLiteral("a\u2010b\u2011c\u2212d\u2032e\u2035f\u02BCg\u02BAh")
        << QByteArray("a-b-c-d'e`f'g\"h") << false;
    QTest::newRow("full-width forms")
        << QStringLiteral("ＡＢＣ！～") << QByteArray("ABC!~") << false;
    QTest::newRow("no best fit") << QStringLiteral("日本Ж") << QByteArray("???") << false;
    QTest::newRow("beyond 16 bits, one ? per unit")
        << QStringLiteral("a🎵b") << QByteArray("a??b") << false;
    QTest::newRow("unpaired surrogate") << QString::fromUtf16(u"a\xD800"
                                                              u"b")
                                        << QByteArray("a?b") << false;
}

// A value read from a UTF-16 file reaches the record in the code page, as the ANSI profile
// functions give it; a value written goes back as the same characters.
void TestCatalogEncoding::valuesInTheCodePage()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, codePage);
    QFETCH(bool, exact);
    for (const bool bigEndian : {false, true}) {
        const QByteArray file =
            utf16(QStringLiteral("[7]\r\nCDADI=") + value + QStringLiteral("\r\n"), bigEndian);
        const CatalogEncoding encoding(file);
        const IniFile ini(encoding.toIni(file));
        const QByteArray read = ini.readString("7", "CDADI");
        QCOMPARE(encoding.toCodePage(read), codePage);
        if (exact)
            QCOMPARE(encoding.fromCodePage(codePage), read);
    }
}

void TestCatalogEncoding::namesInEveryAlphabetReadAsWindowsReadsThem_data()
{
    addAlphabetRows();
}

// A UTF-16 file keeps a name in every alphabet; the record gets what the ANSI reader gives.
void TestCatalogEncoding::namesInEveryAlphabetReadAsWindowsReadsThem()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QByteArray file =
        utf16(QStringLiteral("[7]\r\nCDADI=") + name + QStringLiteral("\r\n"), false);
    const CatalogEncoding encoding(file);
    const QByteArray ini = encoding.toIni(file);
    QCOMPARE(encoding.toCodePage(IniFile(ini).readString("7", "CDADI")), bytes);
    QCOMPARE(encoding.fromIni(ini), file);
}

// The ANSI reader gives at most 2,047 characters of a value, whole ones, however many bytes each
// takes in the file; the 2,047 bytes of a code page file are as many characters.
void TestCatalogEncoding::longValuesAreCutBetweenCharacters_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("codePage");

    const QString sh = QStringLiteral("ş");
    const QString euro = QStringLiteral("€");
    QTest::newRow("1,100 Turkish letters, whole") << sh.repeated(1100) << QByteArray(1100, '\xFE');
    QTest::newRow("3,000 Turkish letters, cut") << sh.repeated(3000) << QByteArray(2047, '\xFE');
    QTest::newRow("2,500 euro signs, cut") << euro.repeated(2500) << QByteArray(2047, '\x80');
    QTest::newRow("mixed widths") << QStringLiteral("a") + euro.repeated(1000) + sh.repeated(1500)
                                  << "a" + QByteArray(1000, '\x80') + QByteArray(1046, '\xFE');
    QTest::newRow("3,000 ASCII letters") << QString(3000, u'x') << QByteArray(2047, 'x');
    QTest::newRow("characters beyond 16 bits")
        << QStringLiteral("🎵").repeated(1500) << QByteArray(2047, '?');
}

void TestCatalogEncoding::longValuesAreCutBetweenCharacters()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, codePage);
    const QByteArray file = utf16(QStringLiteral("[7]\r\nCDADI=") + value, false);
    const CatalogEncoding encoding(file);
    const IniFile ini(encoding.toIni(file));
    const QByteArray read = ini.readStrings("7", {"CDADI"}, encoding.iniValueLimit()).value(0);
    QCOMPARE(encoding.toCodePage(read), codePage);

    // the same text in a code page file, as far as the code page holds it
    if (!codePage.contains('?')) {
        const CatalogEncoding codePageFile;
        const IniFile plain("[7]\r\nCDADI=" + Cp1254::encode(value));
        QCOMPARE(codePageFile.toCodePage(
                     plain.readStrings("7", {"CDADI"}, codePageFile.iniValueLimit()).value(0)),
                 codePage);
    }
}

// The table is Windows' own: every entry is a character the code page lacks, mapped to a byte
// that is not '?' (but for the full-width question mark).
void TestCatalogEncoding::bestFitCoversOnlyMissingCharacters()
{
    int entries = 0;
    for (int unit = 0x80; unit < 0x10000; ++unit) {
        const int b = Cp1254::bestFit(char16_t(unit));
        if (b < 0)
            continue;
        ++entries;
        QVERIFY2(!Cp1254::canEncode(QChar(char16_t(unit))), qPrintable(QString::number(unit, 16)));
        QVERIFY(b > 0 && b < 256 && (b != '?' || unit == 0xFF1F));
    }
    QCOMPARE(entries, 438); // bestfit1254.txt's WCTABLE: 694 units, 256 of them the code page's own
    QCOMPARE(Cp1254::bestFit(u'a'), -1);
    QCOMPARE(Cp1254::bestFit(u'\u015F'), -1); // ş is the code page's own
}

QTEST_GUILESS_MAIN(TestCatalogEncoding)
#include "tst_catalogencoding.moc"
