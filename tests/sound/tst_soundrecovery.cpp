// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DigitalDriver.h"
#include "devices/DiscImage.h"
#include "player/MediaPlayer.h"
#include "shared/PlayerModel.h"
#include "tests/sound/SinkRecorder.h"
#include "tests/sound/SoundCheck.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/ToneImage.h"
#include "window/Cd.h"
#include "window/ErrorReportingApplication.h"
#include "window/SpeedButton.h"

#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// The whole player over the digital drive and a disc image, against the private sound server:
// what a user meets when the image changes under a playing disc.
class TestSoundRecovery : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shortenedImageShowsOneBoxAndStillEjectsAndLoads();
    void musicComesBackWithTheServer();
    void playWithoutServerSaysSoOnce();

private:
    void playThenLoseTheServer(TCDForm& form, PrivateSoundServer& server, BoxCloser& boxes);

    QTemporaryDir m_dir;
};

void TestSoundRecovery::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZELTRIX_CATALOG", m_dir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
}

void TestSoundRecovery::shortenedImageShowsOneBoxAndStillEjectsAndLoads()
{
    QString cuePath;
    QVERIFY(writeToneImage(m_dir.path(), 3, &cuePath));
    auto driver = std::make_unique<DigitalDriver>(
        [cuePath]() -> std::unique_ptr<AudioSource> {
            QString error;
            auto image = DiscImage::open(cuePath, &error);
            if (!image)
                throw std::runtime_error(error.toStdString());
            return image;
        },
        cuePath);
    TCDForm form(std::move(driver), CommandLine{});
    form.show();

    BoxCloser boxes;
    QStringList& told = boxes.told;

    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.model().Disc.TrackCount, 3);
    // Shortened inside track 3, past what the reader has read ahead.
    const int keptFrames = 2 * ToneDisc::TrackFrames + 60;
    QFile bin(m_dir.filePath(QStringLiteral("tone.bin")));
    QVERIFY(bin.resize(qint64(keptFrames) * AudioSource::BytesPerFrame));

    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
    QVERIFY2(told.first().contains(QStringLiteral("has become shorter")), qPrintable(told.first()));
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psStopped, 5000);

    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    QCOMPARE(form.model().PlayerState, psNoDisc);
    QCOMPARE(form.CDPanel->Mode(), std::uint8_t(DeviceMode::Open));
    QTest::mouseClick(form.MMEject, Qt::LeftButton); // closes the door: the image is read again
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QCOMPARE(form.model().Disc.TrackCount, 3);
    QCOMPARE(told.size(), 1);
}

// The window plays the tone disc until it is heard, then the server is killed: one box says so.
void TestSoundRecovery::playThenLoseTheServer(TCDForm& form, PrivateSoundServer& server,
                                              BoxCloser& boxes)
{
    QVERIFY(server.started());
    form.show();
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psPlaying, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > 500, 5000);
    QVERIFY(server.kill());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 10000);
    QVERIFY2(boxes.told.first().contains(QStringLiteral("sound server")),
             qPrintable(boxes.told.first()));
}

// The sound server dies while the disc plays: one box, the window still plays with its time
// standing, and when a server answers again the tone comes back, bit-exact, from where it
// stopped, without a click.
void TestSoundRecovery::musicComesBackWithTheServer()
{
    PrivateSoundServer server(m_dir.filePath(QStringLiteral("server")));
    TCDForm form(std::make_unique<DigitalDriver>([] { return std::make_unique<ToneDisc>(3); }),
                 CommandLine{});
    BoxCloser boxes;
    playThenLoseTheServer(form, server, boxes);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(form.model().PlayerState, psPlaying);
    const int stood = form.CDPanel->Position();

    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")), server.controlAddress());
    QVERIFY(server.restartListenedBy(recorder));
    const std::int64_t stoodSample = std::int64_t(stood) * 441 / 10;
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() > stood + 500, 10000);
    // The recorder runs behind the sink by however long it waits for the processor.
    QTRY_VERIFY_WITH_TIMEOUT(matchDisc(recorder.samples(), stoodSample).count > 44100 / 4, 10000);
    recorder.stop();
    QCOMPARE(form.model().PlayerState, psPlaying);
    QCOMPARE(boxes.told.size(), 1);

    const DiscMatch heard = matchDisc(recorder.samples(), stoodSample);
    QVERIFY2(std::abs(heard.firstSample - stoodSample) <= 44,
             qPrintable(QString::number(heard.firstSample - stoodSample)));
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
    QVERIFY(heard.count > 44100 / 4);
}

// Play while no server answers says so, once for the whole outage, and the disc is heard from
// the track's start when a server is back.
void TestSoundRecovery::playWithoutServerSaysSoOnce()
{
    PrivateSoundServer server(m_dir.filePath(QStringLiteral("server")));
    TCDForm form(std::make_unique<DigitalDriver>([] { return std::make_unique<ToneDisc>(3); }),
                 CommandLine{});
    BoxCloser boxes;
    playThenLoseTheServer(form, server, boxes);
    if (QTest::currentTestFailed())
        return;

    QTest::mouseClick(form.MMStop, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.model().PlayerState, psStopped, 5000);
    QCOMPARE(boxes.told.size(), 1);
    for (int round = 0; round < 2; ++round) {
        QTest::mouseClick(form.MMPlay, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 2, 5000);
        QVERIFY2(boxes.told.last().contains(QStringLiteral("No sound server")),
                 qPrintable(boxes.told.last()));
        QTest::mouseClick(form.MMStop, Qt::LeftButton);
    }
    QTest::mouseClick(form.MMPlay, Qt::LeftButton);

    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")), server.controlAddress());
    QVERIFY(server.restartListenedBy(recorder));
    const std::int64_t trackStart =
        std::int64_t(form.model().Disc.track(form.model().CurrentTrack).Start) * 441 / 10;
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() >
                                 form.model().Disc.track(form.model().CurrentTrack).Start + 500,
                             10000);
    QTRY_VERIFY_WITH_TIMEOUT(heardUntil(recorder.samples(), trackStart) > trackStart, 10000);
    recorder.stop();
    QCOMPARE(form.model().PlayerState, psPlaying);
    QCOMPARE(boxes.told.size(), 2);

    const DiscMatch heard = matchDisc(recorder.samples(), trackStart);
    QCOMPARE(heard.firstSample, trackStart);
    QCOMPARE(heard.mismatchAt, -1);
    QCOMPARE(heard.gaps, 0);
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestSoundRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundrecovery.moc"
