#include "Cd.h"
#include "DigitalDriver.h"
#include "DiscImage.h"
#include "ErrorReportingApplication.h"
#include "Globals.h"
#include "MediaPlayer.h"
#include "OpenBoxes.h"
#include "SpeedButton.h"
#include "ToneImage.h"

#include <QMessageBox>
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

    QStringList told;
    QTimer closer; // answers every box as soon as it shows
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, this, [&told] {
        for (QMessageBox* box : openBoxes()) {
            told << box->text();
            box->accept();
        }
    });
    closer.start();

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

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestSoundRecovery test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_soundrecovery.moc"
