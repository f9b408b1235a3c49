#include "CatalogEncoding.h"
#include "IniFile.h"
#include "Utf16Text.h"

#include <QTest>

class TestCatalogEncoding : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fileComesBackUnchanged_data();
    void fileComesBackUnchanged();
    void valuesInTheCodePage_data();
    void valuesInTheCodePage();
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

    QTest::newRow("Turkish letters")
        << QStringLiteral("Örnek Sanatçı Şğİ") << QByteArray("\xD6rnek Sanat\xE7\xFD \xDE\xF0\xDD");
    QTest::newRow("outside the code page") << QStringLiteral("日本") << QByteArray("??");
    QTest::newRow("pair is one character") << QStringLiteral("a🎵b") << QByteArray("a?b");
    QTest::newRow("euro and C1 bytes") << QStringLiteral("\u20AC\u0081") << QByteArray("\x80\x81");
}

// A value read from a UTF-16 file reaches the record in the code page, as the ANSI profile
// functions give it; a value written goes back as the same characters.
void TestCatalogEncoding::valuesInTheCodePage()
{
    QFETCH(QString, value);
    QFETCH(QByteArray, codePage);
    for (const bool bigEndian : {false, true}) {
        const QByteArray file =
            utf16(QStringLiteral("[7]\r\nCDADI=") + value + QStringLiteral("\r\n"), bigEndian);
        const CatalogEncoding encoding(file);
        const IniFile ini(encoding.toIni(file));
        const QByteArray read = ini.readString("7", "CDADI");
        QCOMPARE(encoding.toCodePage(read), codePage);
        if (!codePage.contains('?'))
            QCOMPARE(encoding.fromCodePage(codePage), read);
    }
}

QTEST_GUILESS_MAIN(TestCatalogEncoding)
#include "tst_catalogencoding.moc"
