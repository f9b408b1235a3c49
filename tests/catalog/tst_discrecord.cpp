// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/Cp1254.h"
#include "record/DiscRecord.h"
#include "tests/support/AlphabetNames.h"

#include <QTest>

class TestDiscRecord : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void zeroPad_data();
    void zeroPad();
    void formatMinSec_data();
    void formatMinSec();
    void discId_data();
    void discId();
    void trackZeroReadsTheCounts();
    void textsAreCutAt80();
    void cp1254RoundTripsEveryByte();
    void cp1254KnowsTurkish();
    void namesInEveryAlphabet_data();
    void namesInEveryAlphabet();
};

void TestDiscRecord::zeroPad_data()
{
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QString>("expected");
    QTest::newRow("one digit") << "7"
                               << "07";
    QTest::newRow("two digits") << "42"
                                << "42";
    QTest::newRow("longer is kept") << "100"
                                    << "100";
    QTest::newRow("empty") << ""
                           << "00";
    QTest::newRow("negative") << "-2"
                              << "-2";
}

void TestDiscRecord::zeroPad()
{
    QFETCH(QString, digits);
    QFETCH(QString, expected);
    QCOMPARE(ZeroPad(2, digits), expected);
}

void TestDiscRecord::formatMinSec_data()
{
    QTest::addColumn<int>("ms");
    QTest::addColumn<QString>("expected");
    QTest::newRow("zero") << 0 << "00:00";
    QTest::newRow("fraction dropped") << 999 << "00:00";
    QTest::newRow("never carried up") << 59999 << "00:59";
    QTest::newRow("one minute") << 60000 << "01:00";
    QTest::newRow("track") << 245300 << "04:05";
    QTest::newRow("no hours") << 3600000 << "60:00";
    QTest::newRow("largest two-digit") << 5999999 << "99:59";
    QTest::newRow("three-digit minutes") << 6000000 << "100:00";
    QTest::newRow("negative keeps sign") << -2500 << "00:-2";
    QTest::newRow("negative minute") << -61000 << "-1:-1";
}

void TestDiscRecord::formatMinSec()
{
    QFETCH(int, ms);
    QFETCH(QString, expected);
    QCOMPARE(FormatMinSec(ms), expected);
}

static TDiscRecord discOf(const QList<int>& lengths)
{
    TDiscRecord disc;
    disc.TrackCount = int(lengths.size());
    for (int k = 1; k <= qMin(disc.TrackCount, TDiscRecord::MaxTracks); ++k)
        disc.trackRef(k).Length = lengths[k - 1];
    return disc;
}

void TestDiscRecord::discId_data()
{
    QTest::addColumn<QList<int>>("lengths");
    QTest::addColumn<QString>("expected");
    QTest::newRow("worked example") << QList<int>{245300, 61999, 3600000} << "040501016000";
    QTest::newRow("no tracks") << QList<int>{} << "";
    QTest::newRow("short track") << QList<int>{5999} << "0005";
    QTest::newRow("inside a second") << QList<int>{245999} << "0405";
    QTest::newRow("crossing a second") << QList<int>{246000} << "0406";
    QList<int> many;
    for (int k = 1; k <= 75; ++k)
        many << k * 1000;
    QString first60;
    for (int k = 1; k <= 60; ++k)
        first60 += ZeroPad(2, QString::number(k / 60)) + ZeroPad(2, QString::number(k % 60));
    QTest::newRow("75 tracks use the first 60") << many << first60;
}

void TestDiscRecord::discId()
{
    QFETCH(QList<int>, lengths);
    QFETCH(QString, expected);
    QCOMPARE(MakeDiscId(discOf(lengths)), expected);
}

void TestDiscRecord::trackZeroReadsTheCounts()
{
    TDiscRecord disc = discOf({1000, 2000});
    disc.TotalLength = 3000;
    disc.trackRef(1).Name.assign("Açılış");
    const TTrackEntry zero = disc.track(0);
    QCOMPARE(zero.Start, 2);
    QCOMPARE(zero.Length, 3000);
    QVERIFY(zero.Name.isEmpty());
    QCOMPARE(disc.track(1).Length, 1000);
    QCOMPARE(disc.track(-1), TTrackEntry()); // outside the table: nothing
    QCOMPARE(disc.track(100), TTrackEntry());
}

void TestDiscRecord::textsAreCutAt80()
{
    TDiscRecord disc;
    disc.Title.assign(QByteArray(85, 'x'));
    QCOMPARE(disc.Title.bytes(), QByteArray(80, 'x'));
    disc.Title.assign(QByteArray(80, 'y'));
    QCOMPARE(disc.Title.bytes(), QByteArray(80, 'y'));
    QCOMPARE(TShortText::fromString(QString(90, QChar(0x15F))).length(), 80); // ş
}

void TestDiscRecord::cp1254RoundTripsEveryByte()
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const QString text = Cp1254::decode(all);
    QCOMPARE(text.size(), 256);
    QCOMPARE(Cp1254::encode(text), all);
    for (QChar c : text)
        QVERIFY(Cp1254::canEncode(c));
}

void TestDiscRecord::cp1254KnowsTurkish()
{
    const QString turkish = QStringLiteral("ğüşıöçĞÜŞİÖÇ€");
    const QByteArray bytes = Cp1254::encode(turkish);
    QCOMPARE(bytes, QByteArray("\xF0\xFC\xFE\xFD\xF6\xE7\xD0\xDC\xDE\xDD\xD6\xC7\x80"));
    QCOMPARE(Cp1254::decode(bytes), turkish);
    QVERIFY(!Cp1254::canEncode(QChar(0x0436))); // Cyrillic zhe has no place in the code page
    QCOMPARE(TShortText::fromString(turkish).toString(), turkish);
}

void TestDiscRecord::namesInEveryAlphabet_data()
{
    addAlphabetRows();
}

// A name from anywhere is stored as Windows writes it: no letter dropped, none more than '?'.
void TestDiscRecord::namesInEveryAlphabet()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Cp1254::encode(name), bytes);
    const TShortText text = TShortText::fromString(name);
    QCOMPARE(text.bytes(), bytes);
    QCOMPARE(text.toString(), Cp1254::decode(bytes));
    QCOMPARE(TShortText::fromString(text.toString()), text); // what is shown stores the same
}

QTEST_GUILESS_MAIN(TestDiscRecord)
#include "tst_discrecord.moc"
