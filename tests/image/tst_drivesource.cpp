#include "DiscImage.h"
#include "DriveSource.h"
#include "ToneDisc.h"
#include "ToneImage.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <vector>

namespace {

constexpr int TrackCount = 3;

// The whole disc, lead-in silence included, as a source reads it in the reader's chunks.
QByteArray readAll(AudioSource& source)
{
    const DiscToc toc = source.toc();
    QByteArray audio;
    constexpr int Chunk = 15;
    std::vector<std::uint8_t> buffer(std::size_t(Chunk) * AudioSource::BytesPerFrame);
    for (int frame = 0; frame < toc.leadOutFrame; frame += Chunk) {
        const int count = std::min(Chunk, toc.leadOutFrame - frame);
        if (source.read(frame, count, buffer.data()) != count)
            return {};
        audio.append(reinterpret_cast<const char*>(buffer.data()),
                     qsizetype(count) * AudioSource::BytesPerFrame);
    }
    return audio;
}

} // namespace

// The drive path tested on an image that libcdio opens as a drive: table of contents and
// paranoia's reading with its retries go through libcdio as they do for a real disc.
class TestDriveSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingDriveGivesAClearError();
    void tableOfContentsComesFromLibcdio();
    void soundsBitIdenticalToTheImageReader();
    void unreadableSectorsPlayAsSilenceAndNameTheirTrack();

private:
    QTemporaryDir m_dir;
    QString m_cuePath;
};

void TestDriveSource::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(writeToneImage(m_dir.path(), TrackCount, &m_cuePath));
}

void TestDriveSource::missingDriveGivesAClearError()
{
    QString error;
    const auto drive = DriveSource::open(QStringLiteral("/nonexistent/cdrom"), &error);
    QVERIFY(!drive);
    QVERIFY2(error.contains(QStringLiteral("/nonexistent/cdrom")), qPrintable(error));
}

void TestDriveSource::tableOfContentsComesFromLibcdio()
{
    QString error;
    const auto drive = DriveSource::open(m_cuePath, &error);
    QVERIFY2(drive, qPrintable(error));
    QVERIFY(!drive->doorOpen());
    const DiscToc expected = ToneDisc(TrackCount).toc();
    const DiscToc toc = drive->toc();
    QCOMPARE(toc.firstTrack, 1);
    QCOMPARE(toc.trackCount(), TrackCount);
    for (int i = 0; i < TrackCount; ++i) {
        QCOMPARE(toc.tracks[std::size_t(i)].startFrame, expected.tracks[std::size_t(i)].startFrame);
        QVERIFY(toc.tracks[std::size_t(i)].audio);
    }
    QCOMPARE(toc.leadOutFrame, expected.leadOutFrame);
}

void TestDriveSource::soundsBitIdenticalToTheImageReader()
{
    QString error;
    const auto drive = DriveSource::open(m_cuePath, &error);
    QVERIFY2(drive, qPrintable(error));
    const auto image = DiscImage::open(m_cuePath, &error);
    QVERIFY2(image, qPrintable(error));
    ToneDisc original(TrackCount);

    const QByteArray fromDrive = readAll(*drive);
    const QByteArray fromImage = readAll(*image);
    const QByteArray expected = readAll(original);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(fromDrive.size(), expected.size());
    QVERIFY2(fromDrive == expected, "the drive path changed the audio");
    QVERIFY2(fromImage == expected, "the image reader changed the audio");
    QCOMPARE(drive->takeWarning(), QString());
}

// A disc that cannot be read past some point (here its image shortened after the drive opened
// it, which libcdio reads as failing sectors): after paranoia's bounded retries each such
// sector reads as silence, the read goes on, and the warning names the track once.
void TestDriveSource::unreadableSectorsPlayAsSilenceAndNameTheirTrack()
{
    QTemporaryDir dir;
    QString cuePath;
    QVERIFY(writeToneImage(dir.path(), TrackCount, &cuePath));
    QString error;
    const auto drive = DriveSource::open(cuePath, &error);
    QVERIFY2(drive, qPrintable(error));
    QCOMPARE(drive->toc().trackCount(), TrackCount);
    std::vector<std::uint8_t> buffer(std::size_t(15) * AudioSource::BytesPerFrame, 0xAA);
    QCOMPARE(drive->read(ToneDisc::trackStartFrame(1), 15, buffer.data()), 15);

    QFile bin(dir.filePath(QStringLiteral("tone.bin")));
    QVERIFY(bin.resize(qint64(2) * ToneDisc::TrackFrames * AudioSource::BytesPerFrame));
    const int frame = ToneDisc::trackStartFrame(3) + 30;
    QCOMPARE(drive->read(frame, 15, buffer.data()), 15);
    QVERIFY(std::all_of(buffer.begin(), buffer.end(), [](std::uint8_t b) { return b == 0; }));
    const QString warning = drive->takeWarning();
    QVERIFY2(warning.contains(QStringLiteral("Track 3")), qPrintable(warning));
    QCOMPARE(drive->read(frame + 15, 15, buffer.data()), 15);
    QCOMPARE(drive->takeWarning(), QString()); // told once for the track
}

QTEST_GUILESS_MAIN(TestDriveSource)
#include "tst_drivesource.moc"
