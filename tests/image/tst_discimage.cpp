// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DiscImage.h"
#include "record/LocalPath.h"
#include "tests/image/ImageFixture.h"
#include "tests/support/CodePageFolder.h"
#include "tests/support/ToneImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <sys/stat.h>
#include <vector>

Q_DECLARE_METATYPE(ToneSheet)

namespace {

QString describe(const DiscToc& toc)
{
    QStringList tracks;
    for (const TocTrack& track : toc.tracks)
        tracks << QString::number(track.startFrame) + (track.audio ? "" : " data");
    return QStringLiteral("first %1; %2; lead-out %3")
        .arg(toc.firstTrack)
        .arg(tracks.join(u", "))
        .arg(toc.leadOutFrame);
}

bool isAudioFrame(const DiscToc& toc, int frame)
{
    bool audio = toc.tracks.front().audio;
    for (const TocTrack& track : toc.tracks) {
        if (track.startFrame <= frame)
            audio = track.audio;
    }
    return audio;
}

QString sheet(const QStringList& lines)
{
    return lines.join(u'\n') + u'\n';
}

// One audio track of 100 frames in one BIN.
std::unique_ptr<DiscImage> oneTrackImage(ImageFixture& fixture)
{
    fixture.addFiles({"a.bin:bin:100"});
    return DiscImage::open(
        fixture.writeText("image.cue", sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO",
                                              "    INDEX 01 00:00:00"})),
        nullptr);
}

} // namespace

class TestDiscImage : public QObject
{
    Q_OBJECT

private slots:
    void layoutAgreesWithFlatImage_data();
    void layoutAgreesWithFlatImage();
    void badImagesAreRefused_data();
    void badImagesAreRefused();
    void sheetsThatAreNoFilesAreRefusedAtOnce_data();
    void sheetsThatAreNoFilesAreRefusedAtOnce();
    void cdTextIsUtf8OrTurkishWindowsText_data();
    void cdTextIsUtf8OrTurkishWindowsText();
    void fileNamedInCodePageBytes_data();
    void fileNamedInCodePageBytes();
    void doorHidesAndReturnsTheDisc();
    void fileTruncatedWhilePlayingGivesAnError();
    void demoDiscHasFourToneTracks();
    void discsWithDataAndPregapAudio_data();
    void discsWithDataAndPregapAudio();
};

// Each image is checked against the same disc written as one plain BIN: both must give the
// same table of contents and the same bytes. libcdio's cd-info reads the plain image and is
// the referee for the track addresses.
void TestDiscImage::layoutAgreesWithFlatImage_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("cue");
    QTest::addColumn<QStringList>("flat");
    QTest::addColumn<QString>("flatCue");

    const QString flatHeader = QStringLiteral("FILE \"flat.bin\" BINARY");

    QTest::newRow("INDEX 00 and 01 in one BIN")
        << QStringList{"a.bin:bin:400"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "  TRACK 02 AUDIO", "    INDEX 00 00:01:25", "    INDEX 01 00:01:55",
                  "  TRACK 03 AUDIO", "    INDEX 01 00:04:00"})
        << QStringList{"a.bin"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                  "    INDEX 00 00:01:25", "    INDEX 01 00:01:55", "  TRACK 03 AUDIO",
                  "    INDEX 01 00:04:00"});
    QTest::newRow("first track with a pregap in the file")
        << QStringList{"a.bin:bin:200"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 00 00:00:00",
                  "    INDEX 01 00:00:30", "  TRACK 02 AUDIO", "    INDEX 01 00:01:00"})
        << QStringList{"a.bin"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 00 00:00:00", "    INDEX 01 00:00:30",
                  "  TRACK 02 AUDIO", "    INDEX 01 00:01:00"});
    QTest::newRow("MOTOROLA byte order")
        << QStringList{"m.bin:motorola:120"}
        << sheet({"FILE \"m.bin\" MOTOROLA", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "  TRACK 02 AUDIO", "    INDEX 01 00:00:70"})
        << QStringList{"m.bin"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                  "    INDEX 01 00:00:70"});
    QTest::newRow("data track first")
        << QStringList{"d.bin:bin:300"}
        << sheet({"FILE \"d.bin\" BINARY", "  TRACK 01 MODE1/2352", "    INDEX 01 00:00:00",
                  "  TRACK 02 AUDIO", "    INDEX 00 00:01:00", "    INDEX 01 00:02:00",
                  "  TRACK 03 AUDIO", "    INDEX 01 00:03:00"})
        << QStringList{"d.bin"}
        << sheet({flatHeader, "  TRACK 01 MODE1/2352", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                  "    INDEX 00 00:01:00", "    INDEX 01 00:02:00", "  TRACK 03 AUDIO",
                  "    INDEX 01 00:03:00"});
    QTest::newRow("two BIN files")
        << QStringList{"a.bin:bin:200", "b.bin:bin:150"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "  TRACK 02 AUDIO", "    INDEX 01 00:01:00", "FILE \"b.bin\" BINARY",
                  "  TRACK 03 AUDIO", "    INDEX 00 00:00:00", "    INDEX 01 00:00:40"})
        << QStringList{"a.bin", "b.bin"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                  "    INDEX 01 00:01:00", "  TRACK 03 AUDIO", "    INDEX 00 00:02:50",
                  "    INDEX 01 00:03:15"});
    QTest::newRow("BIN and WAVE files, stereo and mono")
        << QStringList{"a.bin:bin:100", "b.wav:wav:90", "c.wav:wavmono:80"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "FILE \"b.wav\" WAVE", "  TRACK 02 AUDIO", "    INDEX 01 00:00:00",
                  "FILE \"c.wav\" WAVE", "  TRACK 03 AUDIO", "    INDEX 01 00:00:00"})
        << QStringList{"a.bin", "b.wav", "c.wav"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                  "    INDEX 01 00:01:25", "  TRACK 03 AUDIO", "    INDEX 01 00:02:40"});
    QTest::newRow("Windows path in another letter case")
        << QStringList{"track.bin:bin:100"}
        << sheet(
               {"FILE \"C:\\Rips\\TRACK.BIN\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00"})
        << QStringList{"track.bin"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 01 00:00:00"});
    QString ninetyNine = QStringLiteral("FILE \"a.bin\" BINARY\n");
    for (int track = 1; track <= 99; ++track)
        ninetyNine += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 00:%2:%3\n")
                          .arg(track, 2, 10, QChar(u'0'))
                          .arg(3 * (track - 1) / 75, 2, 10, QChar(u'0'))
                          .arg(3 * (track - 1) % 75, 2, 10, QChar(u'0'));
    QTest::newRow("99 tracks") << QStringList{"a.bin:bin:310"} << ninetyNine << QStringList{"a.bin"}
                               << QString(ninetyNine).replace("a.bin", "flat.bin");
    QTest::newRow("byte order mark and CRLF line ends")
        << QStringList{"a.bin:bin:100"}
        << QStringLiteral("\uFEFFFILE \"a.bin\" BINARY\r\n  TRACK 01 AUDIO\r\n"
                          "    INDEX 01 00:00:00\r\n  TRACK 02 AUDIO\r\n    INDEX 01 00:00:50\r\n")
        << QStringList{"a.bin"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                  "    INDEX 01 00:00:50"});
    QTest::newRow("PREGAP and POSTGAP silence")
        << QStringList{"a.bin:bin:100", "b.bin:bin:100"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "    POSTGAP 00:00:20", "FILE \"b.bin\" BINARY", "  TRACK 02 AUDIO",
                  "    PREGAP 00:01:00", "    INDEX 01 00:00:00"})
        << QStringList{"a.bin", "silence:20", "silence:75", "b.bin"}
        << sheet({flatHeader, "  TRACK 01 AUDIO", "    INDEX 01 00:00:00", "  TRACK 02 AUDIO",
                  "    INDEX 00 00:01:45", "    INDEX 01 00:02:45"});
}

void TestDiscImage::layoutAgreesWithFlatImage()
{
    QFETCH(QStringList, files);
    QFETCH(QString, cue);
    QFETCH(QStringList, flat);
    QFETCH(QString, flatCue);

    ImageFixture fixture;
    QVERIFY(fixture.isValid());
    fixture.addFiles(files);
    QString error;
    const auto image = DiscImage::open(fixture.writeText("image.cue", cue), &error);
    QVERIFY2(image, qPrintable(error));
    const DiscToc toc = image->toc();
    QCOMPARE(toc.tracks.front().startFrame >= kLeadInFrames, true);

    const QByteArray disc = fixture.flatten(flat);
    QCOMPARE(disc.size(), qsizetype(toc.leadOutFrame - kLeadInFrames) * AudioSource::BytesPerFrame);

    // Odd-sized reads from before the first sector to past the lead-out cross every boundary.
    constexpr int chunk = 7;
    std::vector<std::uint8_t> buffer(chunk * AudioSource::BytesPerFrame);
    const QByteArray silence(AudioSource::BytesPerFrame, '\0');
    for (int frame = 0; frame < toc.leadOutFrame + 10; frame += chunk) {
        QCOMPARE(image->read(frame, chunk, buffer.data()), chunk);
        for (int i = 0; i < chunk; ++i) {
            const int f = frame + i;
            const QByteArray got(reinterpret_cast<const char*>(buffer.data()) +
                                     i * AudioSource::BytesPerFrame,
                                 AudioSource::BytesPerFrame);
            if (f < kLeadInFrames || f >= toc.leadOutFrame) {
                QCOMPARE(got, silence);
            } else if (isAudioFrame(toc, f)) {
                const QByteArray expected =
                    disc.mid(qsizetype(f - kLeadInFrames) * AudioSource::BytesPerFrame,
                             AudioSource::BytesPerFrame);
                if (got != expected)
                    QFAIL(qPrintable(QStringLiteral("frame %1 differs").arg(f)));
            }
        }
    }

    QFile flatFile(fixture.path("flat.bin"));
    QVERIFY(flatFile.open(QIODevice::WriteOnly));
    flatFile.write(disc);
    flatFile.close();
    QString output;
    const auto reference = cdInfoToc(fixture.writeText("flat.cue", flatCue), &output);
    if (!reference)
        QSKIP(qPrintable("cd-info is missing or cannot read the image: " + output));
    QCOMPARE(describe(toc), describe(*reference));
}

void TestDiscImage::badImagesAreRefused_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("cue");
    QTest::addColumn<QString>("message");

    const QString oneTrack = sheet({"FILE \"%1\" %2", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00"});

    QTest::newRow("missing BIN") << QStringList{} << oneTrack.arg("gone.bin", "BINARY")
                                 << "gone.bin does not exist";
    QTest::newRow("0-byte BIN") << QStringList{"e.bin:empty:0"} << oneTrack.arg("e.bin", "BINARY")
                                << "e.bin is empty";
    QTest::newRow("truncated BIN")
        << QStringList{"t.bin:bin:50"}
        << sheet({"FILE \"t.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "  TRACK 02 AUDIO", "    INDEX 01 00:01:00"})
        << "t.bin is too short for track 2";
    // Opened once and checked on the open descriptor: neither blocks nor reads for ever.
    QTest::newRow("BIN that is a FIFO")
        << QStringList{"f.bin:fifo:0"} << oneTrack.arg("f.bin", "BINARY")
        << "f.bin is not a plain file";
    QTest::newRow("WAVE that is /dev/zero")
        << QStringList{"z.wav:zero:0"} << oneTrack.arg("z.wav", "WAVE")
        << "z.wav is not a plain file";
    QTest::newRow("FLAC that is not FLAC")
        << QStringList{"x.flac:text:0"} << oneTrack.arg("x.flac", "FLAC")
        << "x.flac is not a sound file";
    QTest::newRow("48 kHz WAVE") << QStringList{"h.wav:wav48k:10"} << oneTrack.arg("h.wav", "WAVE")
                                 << "44100 Hz";
    QTest::newRow("six-channel WAVE")
        << QStringList{"s.wav:wav6ch:10"} << oneTrack.arg("s.wav", "WAVE") << "6 channels";
    QString manyTracks = QStringLiteral("FILE \"a.bin\" BINARY\n");
    for (int track = 1; track <= 200; ++track)
        manyTracks += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2\n").arg(track).arg(track);
    QTest::newRow("200 tracks") << QStringList{"a.bin:bin:300"} << manyTracks
                                << "more than 99 tracks";
    QTest::newRow("INDEX past the end of the file")
        << QStringList{"a.bin:bin:100"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "  TRACK 02 AUDIO", "    INDEX 01 99:59:74"})
        << "image.cue, line 5: %1/a.bin is too short for track 2";
    QTest::newRow("INDEX of the only track past the end of its file")
        << QStringList{"a.bin:bin:100"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:05:00"})
        << "image.cue, line 3: %1/a.bin is too short for track 1";
    QTest::newRow("INDEX times that overflow")
        << QStringList{"a.bin:bin:100"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:00:00",
                  "  TRACK 02 AUDIO", "    INDEX 01 123456789012:00:00"})
        << "image.cue, line 5: 123456789012:00:00 is not a time on a CD";
    QTest::newRow("INDEX times out of order")
        << QStringList{"a.bin:bin:300"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:02:00",
                  "  TRACK 02 AUDIO", "    INDEX 01 00:01:00"})
        << "image.cue, line 5: the INDEX times of track 2 in a.bin are out of order";
    QTest::newRow("INDEX number out of range")
        << QStringList{"a.bin:bin:100"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 4294967295 00:00:00",
                  "    INDEX 01 00:00:00"})
        << "image.cue, line 3: INDEX 4294967295 is not an index number from 00 to 99";
    QTest::newRow("gap longer than a disc")
        << QStringList{"a.bin:bin:100"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    PREGAP 99:00:00",
                  "    INDEX 01 00:00:00", "    POSTGAP 99:00:00"})
        << "image.cue, line 5: the image is longer than a CD can hold";
    QTest::newRow("PREGAPs longer than a disc")
        << QStringList{"a.bin:bin:100"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    PREGAP 60:00:00",
                  "    INDEX 01 00:00:00", "  TRACK 02 AUDIO", "    PREGAP 60:00:00",
                  "    INDEX 01 00:01:00"})
        << "image.cue, line 6: the image is longer than a CD can hold";
    QTest::newRow("INDEX 00 out of order")
        << QStringList{"a.bin:bin:300"}
        << sheet({"FILE \"a.bin\" BINARY", "  TRACK 01 AUDIO", "    INDEX 01 00:02:00",
                  "  TRACK 02 AUDIO", "    INDEX 00 00:01:00", "    INDEX 01 00:03:00"})
        << "image.cue, line 5: the INDEX times of track 2 in a.bin are out of order";
    // libcue reads these as other times and numbers its tracks by their order.
    const QString timed = sheet({"FILE \"a.bin\" BINARY", "  TRACK %1 AUDIO", "    %2"});
    QTest::newRow("INDEX 100") << QStringList{"a.bin:bin:100"}
                               << timed.arg("01", "INDEX 100 00:00:00\n    INDEX 01 00:00:00")
                               << "image.cue, line 3: INDEX 100 is not an index number";
    QTest::newRow("INDEX number in a quoted word")
        << QStringList{"a.bin:bin:100"}
        << timed.arg("01", "INDEX 01 00:00:00\n    TITLE \"INDEX 100\"")
        << "image.cue, line 4: an INDEX number is above 99";
    QTest::newRow("a frame count of 23 digits")
        << QStringList{"a.bin:bin:100"} << timed.arg("01", "INDEX 01 12345678901234567890123")
        << "image.cue, line 3: 12345678901234567890123 is not a time on a CD";
    QTest::newRow("INDEX at minus one minute")
        << QStringList{"a.bin:bin:100"} << timed.arg("01", "INDEX 01 -1:00:00")
        << "image.cue, line 3: -1:00:00 is not a time on a CD (minutes:seconds:frames, seconds "
           "below 60, frames below 75)";
    QTest::newRow("99 seconds and 99 frames")
        << QStringList{"a.bin:bin:100"} << timed.arg("01", "INDEX 01 00:99:99")
        << "00:99:99 is not a time on a CD";
    QTest::newRow("frame 75") << QStringList{"a.bin:bin:100"}
                              << timed.arg("01", "INDEX 01 00:00:75")
                              << "00:00:75 is not a time on a CD";
    QTest::newRow("two fields") << QStringList{"a.bin:bin:100"} << timed.arg("01", "INDEX 01 00:01")
                                << "00:01 is not a time on a CD";
    QTest::newRow("PREGAP of 60 seconds")
        << QStringList{"a.bin:bin:100"} << timed.arg("01", "PREGAP 00:60:00\n    INDEX 01 0")
        << "00:60:00 is not a time on a CD";
    QTest::newRow("TRACK 00") << QStringList{"a.bin:bin:100"}
                              << timed.arg("00", "INDEX 01 00:00:00")
                              << "image.cue, line 2: TRACK 00 is not a track number from 01 to 99";
    QTest::newRow("TRACK 100") << QStringList{"a.bin:bin:100"}
                               << timed.arg("100", "INDEX 01 00:00:00")
                               << "TRACK 100 is not a track number from 01 to 99";
    QTest::newRow("no tracks") << QStringList{} << QStringLiteral("REM just a remark\n")
                               << "image.cue";
    QTest::newRow("not a cue sheet")
        << QStringList{} << QStringLiteral("\x01\x02 garbage") << "image.cue";
}

void TestDiscImage::badImagesAreRefused()
{
    QFETCH(QStringList, files);
    QFETCH(QString, cue);
    QFETCH(QString, message);

    ImageFixture fixture;
    fixture.addFiles(files);
    QString error;
    const QString cuePath = fixture.writeText("image.cue", cue);
    const auto image = DiscImage::open(cuePath, &error);
    QVERIFY(!image);
    message.replace(QStringLiteral("%1"), QFileInfo(cuePath).absolutePath());
    QVERIFY2(error.contains(message), qPrintable(error));
}

void TestDiscImage::sheetsThatAreNoFilesAreRefusedAtOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing"
                             << "The cue sheet %1 does not exist";
    QTest::newRow("a FIFO") << "fifo"
                            << "%1 is not a plain file";
    QTest::newRow("a link to /dev/zero") << "zero"
                                         << "%1 is not a plain file";
    QTest::newRow("a folder") << "folder"
                              << "%1 is not a plain file";
}

// Reading a FIFO would block and /dev/zero never ends: such a sheet is refused unread.
void TestDiscImage::sheetsThatAreNoFilesAreRefusedAtOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, message);
    ImageFixture fixture;
    const QString cuePath = fixture.path("image.cue");
    if (kind == u"fifo")
        QCOMPARE(::mkfifo(QFile::encodeName(cuePath).constData(), 0600), 0);
    else if (kind == u"zero")
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), cuePath));
    else if (kind == u"folder")
        QVERIFY(QDir().mkdir(cuePath));
    QString error;
    QVERIFY(!DiscImage::open(cuePath, &error));
    QCOMPARE(error, message.arg(cuePath));
}

void TestDiscImage::cdTextIsUtf8OrTurkishWindowsText_data()
{
    QTest::addColumn<QByteArray>("title");

    QTest::newRow("UTF-8") << QStringLiteral("Işık Şarkısı").toUtf8();
    QTest::newRow("Windows-1254") << QByteArray("I\xfe\xfdk \xde"
                                                "ark\xfds\xfd");
}

void TestDiscImage::cdTextIsUtf8OrTurkishWindowsText()
{
    QFETCH(QByteArray, title);

    ImageFixture fixture;
    fixture.addFiles({"a.bin:bin:100"});
    QFile cue(fixture.path("image.cue"));
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("PERFORMER \"Sanat\xc3\xa7\xc4\xb1\"\nTITLE \"" + title +
              "\"\nFILE \"a.bin\" BINARY\n  TRACK 01 AUDIO\n    TITLE \"" + title +
              "\"\n    INDEX 01 00:00:00\n");
    cue.close();

    QString error;
    const auto image = DiscImage::open(cue.fileName(), &error);
    QVERIFY2(image, qPrintable(error));
    QCOMPARE(image->title(), QStringLiteral("Işık Şarkısı"));
    QCOMPARE(image->trackTitle(1), QStringLiteral("Işık Şarkısı"));
    QCOMPARE(image->performer(), QStringLiteral("Sanatçı"));
    QCOMPARE(image->trackPerformer(1), QString());
    QCOMPARE(image->trackTitle(2), QString());
    const DiscText text = image->discText();
    QCOMPARE(text.title, QStringLiteral("Işık Şarkısı"));
    QCOMPARE(text.performer, QStringLiteral("Sanatçı"));
    QCOMPARE(text.trackTitles, QStringList{QStringLiteral("Işık Şarkısı")});
}

// Files unpacked from Windows archives keep their names in code page 1254 bytes, and so do the
// sheets beside them; no decoded name finds such a file.
void TestDiscImage::fileNamedInCodePageBytes_data()
{
    QTest::addColumn<QByteArray>("named");
    QTest::addColumn<QByteArray>("onDisk");
    QTest::addColumn<QByteArray>("sheetFolder"); // the sheet's own, inside the fixture's

    const QByteArray song("\xDE"
                          "ark\xFD.bin"); // "Şarkı.bin" in code page 1254
    const QByteArray music("M\xFCzik");   // "Müzik"
    QTest::newRow("beside the sheet") << song << song << QByteArray();
    QTest::newRow("in a folder") << music + '/' + song << music + '/' + song << QByteArray();
    QTest::newRow("Windows path, found beside the sheet")
        << QByteArray("C:\\M\xFCzik\\") + song << song << QByteArray();
    // The sheet itself in such a folder, as it is given on the command line or dropped.
    QTest::newRow("sheet in a code page folder") << song << song << music;
    QTest::newRow("sheet in a code page folder, plain name")
        << QByteArray("a.bin") << QByteArray("a.bin") << music;
    QTest::newRow("sheet in a code page folder, other letter case")
        << QByteArray("A.BIN") << QByteArray("a.bin") << music;
}

void TestDiscImage::fileNamedInCodePageBytes()
{
    QFETCH(QByteArray, named);
    QFETCH(QByteArray, onDisk);
    QFETCH(QByteArray, sheetFolder);

    ImageFixture fixture;
    fixture.addFiles({"a.bin:bin:100"});
    const QByteArray aBin = QFile::encodeName(fixture.path(QStringLiteral("a.bin")));
    QByteArray folder = aBin.left(aBin.lastIndexOf('/'));
    if (!sheetFolder.isEmpty()) {
        folder += '/' + sheetFolder;
        QCOMPARE(::mkdir(folder.constData(), 0700), 0);
    }
    const QByteArray target = folder + '/' + onDisk;
    if (onDisk.contains('/'))
        QCOMPARE(::mkdir(target.left(target.lastIndexOf('/')).constData(), 0700), 0);
    QCOMPARE(std::rename(QFile::encodeName(fixture.path("a.bin")).constData(), target.constData()),
             0);
    const QString cuePath = LocalPath::fromNative(folder + "/image.cue");
    QVERIFY(CodePageFolder::write(
        cuePath, "FILE \"" + named + "\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"));

    QString error;
    const auto image = DiscImage::open(cuePath, &error);
    QVERIFY2(image, qPrintable(error));
    std::vector<std::uint8_t> buffer(100 * AudioSource::BytesPerFrame);
    QCOMPARE(image->read(kLeadInFrames, 100, buffer.data()), 100);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(buffer.data()), qsizetype(buffer.size())),
             fixture.flatten({"a.bin"}));
}

void TestDiscImage::doorHidesAndReturnsTheDisc()
{
    ImageFixture fixture;
    const auto image = oneTrackImage(fixture);
    QVERIFY(image);
    const QString loaded = describe(image->toc());
    std::vector<std::uint8_t> buffer(AudioSource::BytesPerFrame);

    QVERIFY(image->canEject());
    QVERIFY(image->eject());
    QVERIFY(image->toc().empty());
    QCOMPARE(image->read(kLeadInFrames, 1, buffer.data()), -1);

    QVERIFY(image->closeTray());
    QCOMPARE(describe(image->toc()), loaded);
    QCOMPARE(image->read(kLeadInFrames, 1, buffer.data()), 1);
}

void TestDiscImage::fileTruncatedWhilePlayingGivesAnError()
{
    ImageFixture fixture;
    const auto image = oneTrackImage(fixture);
    QVERIFY(image);
    QVERIFY(QFile::resize(fixture.path("a.bin"), 10 * AudioSource::BytesPerFrame));

    std::vector<std::uint8_t> buffer(4 * AudioSource::BytesPerFrame);
    QCOMPARE(image->read(kLeadInFrames + 5, 2, buffer.data()), 2);
    QCOMPARE(image->read(kLeadInFrames + 50, 4, buffer.data()), -1);
    QVERIFY2(image->errorText().contains("a.bin"), qPrintable(image->errorText()));
}

void TestDiscImage::demoDiscHasFourToneTracks()
{
    ImageFixture fixture;
    QProcess tool;
    tool.start(QStringLiteral(MAKE_DEMO_DISC), {fixture.path("demo")});
    QVERIFY(tool.waitForFinished(60000));
    QCOMPARE(tool.exitCode(), 0);

    QString error;
    const auto image = DiscImage::open(fixture.path("demo/demo.cue"), &error);
    QVERIFY2(image, qPrintable(error));
    const DiscToc toc = image->toc();
    QCOMPARE(toc.trackCount(), 4);
    for (int t = 0; t < 4; ++t) {
        const int end = t + 1 < 4 ? toc.tracks[size_t(t + 1)].startFrame : toc.leadOutFrame;
        const int seconds = (end - toc.tracks[size_t(t)].startFrame) / kFramesPerSecond;
        QVERIFY(toc.tracks[size_t(t)].audio);
        QVERIFY2(seconds >= 5 && seconds <= 10, qPrintable(QString::number(seconds)));
        QVERIFY(!image->trackTitle(t + 1).isEmpty());
    }
    QCOMPARE(image->title(), QStringLiteral("Demo Disc"));
    QVERIFY(!image->performer().isEmpty());
}

void TestDiscImage::discsWithDataAndPregapAudio_data()
{
    QTest::addColumn<ToneSheet>("sheet");
    QTest::addColumn<QList<int>>("starts"); // frames from MSF 00:00:00; data tracks negative
    QTest::addColumn<int>("leadOut");
    // The tone disc's three two-second tracks at frames 150, 300 and 450, as the sheets of the
    // simulated drive's tests have them.
    QTest::newRow("data track first (mixed mode)")
        << ToneSheet{1, false, 0} << QList<int>{-150, 300, 450} << 600;
    QTest::newRow("data track last") << ToneSheet{3, false, 0} << QList<int>{150, 300, -450} << 600;
    // An image holds no gap between the sessions: the data track follows the audio, after its
    // pregap.
    QTest::newRow("Enhanced CD's sheet")
        << ToneSheet{0, false, 300} << QList<int>{150, 300, 450, -750} << 1050;
    // INDEX 00 of track 1 at the file's start: its first two seconds are the pregap, music
    // played from 00:02 on, before track 1 at 00:04.
    QTest::newRow("music in track 1's pregap")
        << ToneSheet{0, true, 0} << QList<int>{300, 450} << 600;
}

// The sheets of discs with data and with music before track 1 give the table a drive would,
// and every audio sector reads as the disc holds it, track 1's pregap too; data reads as
// silence.
void TestDiscImage::discsWithDataAndPregapAudio()
{
    QFETCH(ToneSheet, sheet);
    QFETCH(QList<int>, starts);
    QFETCH(int, leadOut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString cue;
    QVERIFY(writeToneImage(dir.path(), 3, &cue, {}, sheet));
    QString error;
    const auto image = DiscImage::open(cue, &error);
    QVERIFY2(image, qPrintable(error));
    DiscToc expected;
    for (int start : starts)
        expected.tracks.push_back({std::abs(start), start > 0});
    expected.leadOutFrame = leadOut;
    QCOMPARE(describe(image->toc()), describe(expected));

    ToneDisc tone(3);
    std::vector<std::uint8_t> got(AudioSource::BytesPerFrame), disc(AudioSource::BytesPerFrame);
    const std::vector<std::uint8_t> silence(AudioSource::BytesPerFrame, 0);
    for (int frame = 0; frame < leadOut; ++frame) {
        QCOMPARE(image->read(frame, 1, got.data()), 1);
        // A PREGAP the sheet adds after the tone disc's sectors is silence.
        const bool music =
            frame >= kLeadInFrames && frame < tone.toc().leadOutFrame && expected.audioAt(frame);
        if (music)
            tone.read(frame, 1, disc.data());
        QVERIFY2(got == (music ? disc : silence),
                 qPrintable(QStringLiteral("frame %1").arg(frame)));
    }
}

QTEST_GUILESS_MAIN(TestDiscImage)
#include "tst_discimage.moc"
