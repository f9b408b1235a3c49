#include "Cd.h"
#include "DigitalDriver.h"
#include "DiscImage.h"
#include "ErrorReportingApplication.h"
#include "Globals.h"
#include "MediaPlayer.h"
#include "OpenBoxes.h"
#include "SinkRecorder.h"
#include "SoundCheck.h"
#include "SpeedButton.h"
#include "ToneImage.h"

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
    void newSoundServerPlaysAtTheNextPlay();

private:
    QTemporaryDir m_dir;
};

void TestSoundRecovery::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZELTRIX_CATALOG", m_dir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
}

void TestSoundRecovery::shortenedImageShowsOneBoxAndStillEjectsAndLoads()
{
    ResetGlobals();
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

    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(Disc.TrackCount, 3);
    // Shortened inside track 3, past what the reader has read ahead.
    const int keptFrames = 2 * ToneDisc::TrackFrames + 60;
    QFile bin(m_dir.filePath(QStringLiteral("tone.bin")));
    QVERIFY(bin.resize(qint64(keptFrames) * AudioSource::BytesPerFrame));

    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 10000);
    QVERIFY2(told.first().contains(QStringLiteral("has become shorter")), qPrintable(told.first()));
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psStopped, 5000);

    QTest::mouseClick(form.MMEject, Qt::LeftButton);
    QCOMPARE(PlayerState, psNoDisc);
    QCOMPARE(form.CDPanel->Mode(), std::uint8_t(DeviceMode::Open));
    QTest::mouseClick(form.MMEject, Qt::LeftButton); // closes the door: the image is read again
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QCOMPARE(Disc.TrackCount, 3);
    QCOMPARE(told.size(), 1);
}

// The sound server dies while the disc plays: one box; a new server starts; Play plays.
void TestSoundRecovery::newSoundServerPlaysAtTheNextPlay()
{
    ResetGlobals();
    PrivateSoundServer server(m_dir.filePath(QStringLiteral("server")));
    QVERIFY(server.started());

    TCDForm form(std::make_unique<DigitalDriver>([] { return std::make_unique<ToneDisc>(3); }),
                 CommandLine{});
    form.show();
    BoxCloser boxes;
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psPlaying, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(form.CDPanel->Position() != 0, 5000);

    QVERIFY(server.kill());
    QTRY_COMPARE_WITH_TIMEOUT(boxes.told.size(), 1, 10000);
    QVERIFY2(boxes.told.first().contains(QStringLiteral("sound server")),
             qPrintable(boxes.told.first()));
    QTRY_COMPARE_WITH_TIMEOUT(PlayerState, psStopped, 5000);

    QVERIFY(server.start());
    SinkRecorder recorder(m_dir.filePath(QStringLiteral("sink.raw")));
    QVERIFY(recorder.start());
    QTest::mouseClick(form.MMPlay, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(form.CDPanel->Mode(), std::uint8_t(DeviceMode::Playing), 5000);
    QTest::qWait(500);
    recorder.stop();
    QCOMPARE(boxes.told.size(), 1);

    // Play starts the current track again, and the tone is heard from its first sample.
    const std::int64_t trackStart = std::int64_t(Disc.track(CurrentTrack).Start) * 441 / 10;
    const DiscMatch heard = matchDisc(recorder.samples(), trackStart);
    QCOMPARE(heard.firstSample, trackStart);
    QCOMPARE(heard.mismatchAt, -1);
    QVERIFY(heard.count > 44100 / 4);
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestSoundRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundrecovery.moc"
