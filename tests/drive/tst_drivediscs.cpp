// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/drive/DriveReading.h"
#include "tests/fakedrive/FakeDrive.h"
#include "tests/support/ToneDisc.h"
#include "tests/support/ToneImage.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

Q_DECLARE_METATYPE(ToneSheet)

using namespace driveTest;

namespace {
constexpr int TrackCount = 3;
} // namespace

// What the disc holds, as the drive path gives it through libcdio's real Linux driver: samples a
// drive flags as wrong, data tracks, a second session and audio before the first track.
class TestDriveDiscs : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void flaggedSamplesAreHiddenAsAPlayerDoes_data();
    void flaggedSamplesAreHiddenAsAPlayerDoes();
    void discsWithDataAndPregapAudio_data();
    void discsWithDataAndPregapAudio();

private:
    QTemporaryDir m_dir;
    QString m_plain; // three tracks
    std::unique_ptr<FakeDrive> m_drive;
};

void TestDriveDiscs::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir(m_dir.path()).mkpath("plain"));
    QVERIFY(writeToneImage(m_dir.filePath("plain"), TrackCount, &m_plain));
}

void TestDriveDiscs::init()
{
    m_drive.reset(); // first: a drive put away gives the environment back as it found it
    m_drive = std::make_unique<FakeDrive>(Drive);
    QVERIFY(m_drive->isValid());
    m_drive->insertDisc(m_plain);
}

enum class Heard
{
    Interpolated, // drawn between the good neighbours
    Muted,        // faded to silence and back
    AsGiven,      // as the drive gave them, wrong: nothing told us
};

void TestDriveDiscs::flaggedSamplesAreHiddenAsAPlayerDoes_data()
{
    QTest::addColumn<bool>("c2Drive"); // the drive offers C2 error pointers
    QTest::addColumn<bool>("flagged"); // and flags these bytes in them
    QTest::addColumn<int>("offset");   // the wrong bytes in each of sectors 200 to 202
    QTest::addColumn<int>("length");
    QTest::addColumn<Heard>("heard");
    QTest::newRow("a short burst, flagged") << true << true << 400 << 40 << Heard::Interpolated;
    QTest::newRow("whole sectors, flagged") << true << true << 0 << 2352 << Heard::Muted;
    QTest::newRow("wrong, not flagged") << true << false << 400 << 40 << Heard::AsGiven;
    QTest::newRow("a drive without C2 pointers") << false << true << 400 << 40 << Heard::AsGiven;
}

// A drive that hands back wrong samples and flags them in its C2 error pointers: they are hidden
// as a hardware player hides them, and only lost music reaches the box.
void TestDriveDiscs::flaggedSamplesAreHiddenAsAPlayerDoes()
{
    QFETCH(bool, c2Drive);
    QFETCH(bool, flagged);
    QFETCH(int, offset);
    QFETCH(int, length);
    QFETCH(Heard, heard);
    constexpr int First = 200, Last = 202;
    m_drive->setC2Pointers(c2Drive);
    m_drive->setWrongBytes({{First, Last, offset, length, flagged}});
    const auto source = openDrive();
    QVERIFY(source);
    source->doorOpen();
    ToneDisc original(TrackCount);
    const QByteArray expected = readAll(original);
    const QByteArray fromDrive = readAll(*source);
    QCOMPARE(fromDrive.size(), expected.size());
    auto sample = [](const QByteArray& disc, qsizetype byte) {
        return int(std::int16_t(
            std::uint16_t(std::uint8_t(disc[byte]) | std::uint8_t(disc[byte + 1]) << 8)));
    };
    for (int lsn = 0; lsn < TrackCount * ToneDisc::TrackFrames; ++lsn) {
        const qsizetype at = qsizetype(lsn + kLeadInFrames) * AudioSource::BytesPerFrame;
        for (int byte = 0; byte < AudioSource::BytesPerFrame; byte += 2) {
            const bool wrong =
                lsn >= First && lsn <= Last && byte + 1 >= offset && byte < offset + length;
            const int got = sample(fromDrive, at + byte), want = sample(expected, at + byte);
            const QByteArray where = QStringLiteral("sector %1 byte %2: %3 for %4")
                                         .arg(lsn)
                                         .arg(byte)
                                         .arg(got)
                                         .arg(want)
                                         .toUtf8();
            const bool right = byte % 4 == 2; // a counter: a line between neighbours is exact
            if (!wrong) {
                QVERIFY2(got == want, where.constData());
            } else if (heard == Heard::Interpolated) {
                QVERIFY2(std::abs(got - want) <= (right ? 0 : ToneDisc::Amplitude / 6),
                         where.constData());
            } else if (heard == Heard::AsGiven) {
                QVERIFY2(got != want, where.constData());
            } else if (lsn == First + 1) {
                QVERIFY2(got == 0, where.constData()); // muted, between the fades
            } else if (!right) {
                QVERIFY2(std::abs(got) <= ToneDisc::Amplitude, where.constData()); // a fade
            }
        }
    }
    QCOMPARE(source->takeWarning().isEmpty(), heard != Heard::Muted);
    // A drive that offers no pointers is never asked for them in vain.
    const QList<FakeDrive::LogEntry> log = m_drive->log();
    QVERIFY(std::none_of(log.begin(), log.end(), [](const FakeDrive::LogEntry& entry) {
        return entry.result.contains(QLatin1String("sense=5/24"));
    }));
}

void TestDriveDiscs::discsWithDataAndPregapAudio_data()
{
    QTest::addColumn<ToneSheet>("sheet");
    QTest::addColumn<QList<int>>("starts"); // frames from MSF 00:00:00; data tracks negative
    QTest::addColumn<int>("sessionEnd");
    QTest::addColumn<int>("leadOut");
    // The tone disc's three two-second tracks lie at frames 150, 300 and 450.
    QTest::newRow("data track first (mixed mode)")
        << ToneSheet{1, false, 0} << QList<int>{-150, 300, 450} << 0 << 600;
    QTest::newRow("data track last, one session")
        << ToneSheet{3, false, 0} << QList<int>{150, 300, -450} << 0 << 600;
    // The audio session's lead-out at 600, then 6750 + 4500 sectors of lead-out and lead-in and
    // the data track's 150-sector pregap: the data track at 600 + 11400 = 12000, 300 sectors.
    QTest::newRow("Enhanced CD") << ToneSheet{0, false, 300} << QList<int>{150, 300, 450, -12000}
                                 << 600 << 12300;
    // Track 1 starts at 300; 150..299 is its pregap, music the drive reads from LSN 0 on.
    QTest::newRow("music in track 1's pregap")
        << ToneSheet{0, true, 0} << QList<int>{300, 450} << 0 << 600;
}

// The table the drive gives, sessions included, and the sound read from it: every audio
// sector as the disc holds it (track 1's pregap too), silence for data and for the gap between
// sessions, which the drive is never asked for, nor a data sector as audio.
void TestDriveDiscs::discsWithDataAndPregapAudio()
{
    QFETCH(ToneSheet, sheet);
    QFETCH(QList<int>, starts);
    QFETCH(int, sessionEnd);
    QFETCH(int, leadOut);
    const QString dir = m_dir.filePath(QStringLiteral("data%1").arg(QTest::currentDataTag()));
    QVERIFY(QDir().mkpath(dir));
    QString cue;
    QVERIFY(writeToneImage(dir, TrackCount, &cue, {}, sheet));
    m_drive->swapDisc(cue);
    const auto source = openDrive(0);
    QVERIFY(source);
    QVERIFY(!source->doorOpen());

    DiscToc expected;
    for (int start : starts)
        expected.tracks.push_back({std::abs(start), start > 0});
    expected.sessionEndFrame = sessionEnd;
    expected.leadOutFrame = leadOut;
    QCOMPARE(source->toc(), expected);

    m_drive->clearLog();
    ToneDisc original(TrackCount);
    const QByteArray disc = readAll(original);
    const QByteArray fromDrive = readAll(*source);
    QCOMPARE(fromDrive.size(), qsizetype(leadOut) * AudioSource::BytesPerFrame);
    const QByteArray silence(AudioSource::BytesPerFrame, '\0');
    for (int frame = 0; frame < leadOut; ++frame) {
        const bool music = frame >= kLeadInFrames && expected.audioAt(frame);
        QVERIFY2(frameBytes(fromDrive, frame) == (music ? frameBytes(disc, frame) : silence),
                 qPrintable(QStringLiteral("frame %1").arg(frame)));
    }
    QCOMPARE(source->takeWarning(), QString());
    QVERIFY(!readOutsideTheDisc(*m_drive));
    QVERIFY(!drivenFor(*m_drive, QStringLiteral("sense=5/64")));
}

QTEST_GUILESS_MAIN(TestDriveDiscs)
#include "tst_drivediscs.moc"
