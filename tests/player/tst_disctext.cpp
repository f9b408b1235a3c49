// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DriveDiscText.h"
#include "player/DiscText.h"
#include "record/DiscRecord.h"

#include <QTest>

// The names a disc carries: decoded without mojibake and put into the record as the catalog
// would hold them.
class TestDiscText : public QObject
{
    Q_OBJECT
private slots:
    void driveFieldsDecodeAsTheDiscMeantThem_data()
    {
        QTest::addColumn<QByteArray>("fromLibcdio");
        QTest::addColumn<QString>("text");
        // libcdio reads a block declared ISO-8859-1 as Latin-1 and hands out UTF-8.
        QTest::newRow("plain ASCII") << QByteArray("Demo Disc") << QStringLiteral("Demo Disc");
        // FE, FD and DE are þ, ý and Þ in Latin-1 but ş, ı and Ş in code page 1254, so the decoder
        // has to undo the UTF-8 step and read the bytes again. The literal is split after \xde
        // because the "a" that follows would be taken as another hex digit.
        QTest::newRow("code page 1254 bytes") << QString::fromLatin1("I\xfe\xfdk \xde"
                                                                     "arki")
                                                     .toUtf8()
                                              << QStringLiteral("Işık Şarki");
        // C5 9F and C4 B1 are ş and ı in UTF-8. Read as Latin-1 and encoded again, these four
        // bytes become eight.
        QTest::newRow("UTF-8 bytes")
            << QString::fromLatin1("I\xc5\x9f\xc4\xb1k").toUtf8() << QStringLiteral("Işık");
        // These characters lie above U+00FF, so they cannot come from bytes read as Latin-1, and
        // the text must pass through unchanged.
        QTest::newRow("a double-byte block")
            << QStringLiteral("東京").toUtf8() << QStringLiteral("東京");
        QTest::newRow("none") << QByteArray() << QString();
    }

    void driveFieldsDecodeAsTheDiscMeantThem()
    {
        QFETCH(QByteArray, fromLibcdio);
        QFETCH(QString, text);
        // constData() on a null QByteArray points at an empty string, so the null pointer has to
        // be passed explicitly.
        QCOMPARE(decodeCdTextField(fromLibcdio.isNull() ? nullptr : fromLibcdio.constData()), text);
    }

    void namesGoIntoTheRecordAsTheCatalogHoldsThem()
    {
        TDiscRecord disc;
        disc.TrackCount = 3;
        const DiscText text{QStringLiteral("東京 Gece"),
                            QString(QStringLiteral("ç")).repeated(90),
                            {QStringLiteral("Bir"), QStringLiteral("İki")}};
        QVERIFY(text.fillNames(disc));
        QCOMPARE(disc.Title.bytes(), QByteArray("?? Gece"));
        // ç is the single byte E7, and the 90 of them are cut to 80.
        QCOMPARE(disc.Artist.bytes(), QByteArray(80, '\xe7'));
        QCOMPARE(disc.track(1).Name.toString(), QStringLiteral("Bir"));
        QCOMPARE(disc.track(2).Name.bytes(), QByteArray("\xddki"));
        QCOMPARE(disc.track(3).Name.bytes(), QByteArray()); // the disc names only two
    }

    void noNamesLeaveTheRecordAlone()
    {
        TDiscRecord disc;
        disc.TrackCount = 2;
        disc.Title = TShortText::fromString(QStringLiteral("Eski"));
        QVERIFY(DiscText{}.isEmpty());
        // Two null track names make the list non-empty, yet there is still no name to store, so
        // fillNames must return false.
        QVERIFY(!DiscText({{}, {}, {QString(), QString()}}).fillNames(disc));
        QCOMPARE(disc.Title.toString(), QStringLiteral("Eski"));
    }
};

QTEST_GUILESS_MAIN(TestDiscText)
#include "tst_disctext.moc"
