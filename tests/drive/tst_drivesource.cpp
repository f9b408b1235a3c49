// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DriveSource.h"
#include "tests/fakedrive/FakeDrive.h"
#include "tests/support/ToneDisc.h"
#include "tests/support/ToneImage.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

Q_DECLARE_METATYPE(ToneSheet)

namespace {

constexpr int TrackCount = 3;
const QString Drive = QStringLiteral("/dev/sr0");

// The whole disc, lead-in silence included, as the reader asks for it: a fifth of a second at a
// time.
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

QByteArray frameBytes(const QByteArray& disc, int frame)
{
    return disc.mid(qsizetype(frame) * AudioSource::BytesPerFrame, AudioSource::BytesPerFrame);
}

std::unique_ptr<DriveSource> openDrive(int speed = 4)
{
    QString error;
    auto source = DriveSource::open(Drive, speed, &error);
    if (!source)
        qWarning().noquote() << error;
    return source;
}

// READ CD commands that asked for any of the sectors [from, to].
int readsOver(const FakeDrive& drive, int from, int to)
{
    int reads = 0;
    for (const FakeDrive::LogEntry& entry : drive.log()) {
        if (entry.command != QLatin1String("READ_CD"))
            continue;
        const QStringList args = entry.args.split(QLatin1Char(' '));
        const int lsn = args.value(0).section(QLatin1Char('='), 1).toInt();
        const int n = args.value(1).section(QLatin1Char('='), 1).toInt();
        reads += lsn <= to && lsn + n - 1 >= from;
    }
    return reads;
}

bool readOutsideTheDisc(const FakeDrive& drive)
{
    const QList<FakeDrive::LogEntry> log = drive.log();
    return std::any_of(log.begin(), log.end(), [](const FakeDrive::LogEntry& entry) {
        return entry.result.contains(QLatin1String("sense=5/21"));
    });
}

bool drivenFor(const FakeDrive& drive, const QString& sense)
{
    const QList<FakeDrive::LogEntry> log = drive.log();
    return std::any_of(log.begin(), log.end(), [&](const FakeDrive::LogEntry& entry) {
        return entry.result.contains(sense);
    });
}

} // namespace

// The drive path through libcdio's real Linux driver, against a drive simulated at the system
// call boundary (tests/fakedrive): what a drive does every day, and what a bad one does.
class TestDriveSource : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void missingDriveGivesAClearError();
    void whatIsNoDriveIsToldAndNeverBlocks_data();
    void whatIsNoDriveIsToldAndNeverBlocks();
    void tableAndNamesComeThroughTheLinuxDriver();
    void soundsBitIdenticalToTheDisc();
    void scratchesPlayAsSilenceAtABoundedCost_data();
    void scratchesPlayAsSilenceAtABoundedCost();
    void followsTheDrive_data();
    void followsTheDrive();
    void readingStopsAndTheDriveIsLeftAloneWhenTheTrayOpens();
    void badTablesAreRefusedWithoutReadingOutside_data();
    void badTablesAreRefusedWithoutReadingOutside();
    void namesComeWithTheDisc_data();
    void namesComeWithTheDisc();
    void readSpeedIsCappedWhileTheDriveIsOurs();
    void discsWithDataAndPregapAudio_data();
    void discsWithDataAndPregapAudio();

private:
    QTemporaryDir m_dir;
    QString m_named;   // three tracks with CD-Text
    QString m_unnamed; // four tracks, no names
    DiscText m_names;
    std::unique_ptr<FakeDrive> m_drive;
};

void TestDriveSource::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_names.title = QStringLiteral("Demo Disc");
    m_names.performer = QStringLiteral("Zeltrix");
    // CD-Text carries ISO-8859-1; a Turkish letter outside it would not survive the drive.
    m_names.trackTitles = QStringList{"Çello", "Orta", "Son"};
    QVERIFY(QDir(m_dir.path()).mkpath("named") && QDir(m_dir.path()).mkpath("unnamed"));
    QVERIFY(writeToneImage(m_dir.filePath("named"), TrackCount, &m_named, m_names));
    QVERIFY(writeToneImage(m_dir.filePath("unnamed"), 4, &m_unnamed));
}

void TestDriveSource::init()
{
    m_drive.reset(); // first: a drive put away gives the environment back as it found it
    m_drive = std::make_unique<FakeDrive>(Drive);
    QVERIFY(m_drive->isValid());
    m_drive->insertDisc(m_named);
}

void TestDriveSource::missingDriveGivesAClearError()
{
    QString error;
    QVERIFY(!DriveSource::open(QStringLiteral("/nonexistent/cdrom"), 4, &error));
    QVERIFY2(error.contains(QStringLiteral("/nonexistent/cdrom")), qPrintable(error));
}

void TestDriveSource::whatIsNoDriveIsToldAndNeverBlocks_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("a FIFO") << "fifo";
    QTest::newRow("a character device") << "/dev/zero";
    QTest::newRow("a regular file") << "file";
}

// A path that exists but is no drive: the reader's look says so once and returns, where libcdio
// would block opening a FIFO or read a character device for ever.
void TestDriveSource::whatIsNoDriveIsToldAndNeverBlocks()
{
    QFETCH(QString, kind);
    QString path = kind;
    if (kind == u"fifo") {
        path = m_dir.filePath(QStringLiteral("drive.fifo"));
        QFile::remove(path);
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == u"file") {
        path = m_dir.filePath(QStringLiteral("drive.bin"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(4096, 'x')) == 4096);
    }
    QString error;
    const auto source = DriveSource::open(path, 4, &error);
    QVERIFY2(source, qPrintable(error));
    QVERIFY(!source->doorOpen());
    QVERIFY(source->toc().empty());
    QCOMPARE(source->takeWarning(), QStringLiteral("%1 is not a CD drive").arg(path));
    QVERIFY(!source->doorOpen());
    QCOMPARE(source->takeWarning(), QString());
}

void TestDriveSource::tableAndNamesComeThroughTheLinuxDriver()
{
    const auto source = openDrive();
    QVERIFY(source);
    QVERIFY(!source->doorOpen());
    QCOMPARE(source->toc(), ToneDisc(TrackCount).toc());
    QCOMPARE(source->discText(), m_names);
    QCOMPARE(source->takeWarning(), QString());
}

void TestDriveSource::soundsBitIdenticalToTheDisc()
{
    const auto source = openDrive();
    QVERIFY(source);
    source->doorOpen();
    ToneDisc original(TrackCount);
    const QByteArray expected = readAll(original);
    const QByteArray fromDrive = readAll(*source);
    QCOMPARE(fromDrive.size(), expected.size());
    QVERIFY2(fromDrive == expected, "the drive path changed the audio");
    QCOMPARE(source->takeWarning(), QString());
    QVERIFY(!readOutsideTheDisc(*m_drive));
}

void TestDriveSource::scratchesPlayAsSilenceAtABoundedCost_data()
{
    QTest::addColumn<int>("first"); // LSN
    QTest::addColumn<int>("length");
    QTest::newRow("a dozen sectors") << 160 << 12;
    QTest::newRow("fifty sectors") << 170 << 50;
    QTest::newRow("across a track's end") << 280 << 40;
}

// Each unreadable sector plays as silence, every other one as the disc holds it; the first
// sector of a scratch is tried a few times, the rest once, so the drive is asked little more
// than once per sector of the scratch.
void TestDriveSource::scratchesPlayAsSilenceAtABoundedCost()
{
    QFETCH(int, first);
    QFETCH(int, length);
    const int last = first + length - 1;
    m_drive->setBadSectors({{first, last}});
    const auto source = openDrive();
    QVERIFY(source);
    source->doorOpen();
    m_drive->clearLog();

    ToneDisc original(TrackCount);
    const QByteArray expected = readAll(original);
    const QByteArray fromDrive = readAll(*source);
    QCOMPARE(fromDrive.size(), expected.size());
    const QByteArray silence(AudioSource::BytesPerFrame, '\0');
    for (int frame = 0; frame < original.toc().leadOutFrame; ++frame) {
        const int lsn = frame - kLeadInFrames;
        const bool bad = lsn >= first && lsn <= last;
        QVERIFY2(frameBytes(fromDrive, frame) == (bad ? silence : frameBytes(expected, frame)),
                 qPrintable(QStringLiteral("sector %1").arg(lsn)));
    }
    const int track = (first / ToneDisc::TrackFrames) + 1;
    QCOMPARE(source->takeWarning(), QStringLiteral("Track %1 could not be read everywhere: the "
                                                   "unreadable parts play as silence")
                                        .arg(track + (last / ToneDisc::TrackFrames != track - 1)));
    QVERIFY2(readsOver(*m_drive, first, last) <= length + 5,
             qPrintable(QString::number(readsOver(*m_drive, first, last))));
}

enum class Change
{
    TrayOpenedByHand,
    TrayClosedAgain,
    DiscSwapped,
    DiscTakenOut,
    Unplugged,
    PluggedBack,
    Busy,
    Freed,
};

void TestDriveSource::followsTheDrive_data()
{
    QTest::addColumn<QList<Change>>("changes");
    QTest::addColumn<bool>("doorOpen");
    QTest::addColumn<int>("tracks");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("told"); // a part of the warning, or empty for none
    using C = Change;
    QTest::newRow("tray opened by hand") << QList{C::TrayOpenedByHand} << true << 0 << ""
                                         << "";
    QTest::newRow("the same disc back")
        << QList{C::TrayOpenedByHand, C::TrayClosedAgain} << false << 3 << "Demo Disc"
        << "";
    QTest::newRow("another disc") << QList{C::DiscSwapped} << false << 4 << ""
                                  << "";
    QTest::newRow("disc taken out") << QList{C::DiscTakenOut} << false << 0 << ""
                                    << "";
    QTest::newRow("unplugged") << QList{C::Unplugged} << false << 0 << ""
                               << "The drive /dev/sr0 is gone";
    QTest::newRow("plugged back") << QList{C::Unplugged, C::PluggedBack} << false << 3
                                  << "Demo Disc"
                                  << "is gone";
    QTest::newRow("held by another program")
        << QList{C::Unplugged, C::Busy, C::PluggedBack} << false << 0 << ""
        << "The drive /dev/sr0 is in use by another program";
    QTest::newRow("let go by the other program")
        << QList{C::Busy, C::Unplugged, C::PluggedBack, C::Freed} << false << 3 << "Demo Disc"
        << "in use by another program";
}

// One look (what the reader does once a second) after each change shows what the drive holds,
// through a fresh handle: never libcdio's table of the disc before.
void TestDriveSource::followsTheDrive()
{
    QFETCH(QList<Change>, changes);
    const auto source = openDrive();
    QVERIFY(source);
    QVERIFY(!source->doorOpen());
    QCOMPARE(source->toc().trackCount(), TrackCount);

    QStringList warnings;
    for (const Change change : changes) {
        switch (change) {
        case Change::TrayOpenedByHand:
            m_drive->openTrayByHand();
            break;
        case Change::TrayClosedAgain:
            m_drive->closeTrayByHand();
            break;
        case Change::DiscSwapped:
            m_drive->swapDisc(m_unnamed);
            break;
        case Change::DiscTakenOut:
            m_drive->removeDisc();
            break;
        case Change::Unplugged:
            m_drive->unplug();
            break;
        case Change::PluggedBack:
            m_drive->plugIn();
            break;
        case Change::Busy:
            m_drive->setBusy(2);
            break;
        case Change::Freed:
            m_drive->setBusy(0);
            break;
        }
        source->doorOpen();
        if (const QString warning = source->takeWarning(); !warning.isEmpty())
            warnings << warning;
    }
    QTEST(source->doorOpen(), "doorOpen");
    QTEST(source->toc().trackCount(), "tracks");
    QTEST(source->discText().title, "title");
    // Each problem is told once, when it begins.
    QFETCH(QString, told);
    QCOMPARE(warnings.removeDuplicates(), 0);
    QCOMPARE(warnings.isEmpty(), told.isEmpty());
    if (!told.isEmpty())
        QVERIFY2(warnings.last().contains(told), qPrintable(warnings.join(u'\n')));
    QCOMPARE(source->takeWarning(), QString());
}

// The tray pulled open in the middle of play: the read ends at once, without a read error and
// without retries, and while the tray stays open each look costs the drive two quick commands.
void TestDriveSource::readingStopsAndTheDriveIsLeftAloneWhenTheTrayOpens()
{
    const auto source = openDrive();
    QVERIFY(source);
    source->doorOpen();
    std::vector<std::uint8_t> buffer(std::size_t(15) * AudioSource::BytesPerFrame);
    QCOMPARE(source->read(ToneDisc::trackStartFrame(1), 15, buffer.data()), 15);

    m_drive->openTrayByHand();
    m_drive->clearLog();
    QCOMPARE(source->read(ToneDisc::trackStartFrame(1) + 15, 15, buffer.data()), -1);
    QCOMPARE(source->errorText(), QString());
    QVERIFY(source->doorOpen());
    QVERIFY2(m_drive->count(QStringLiteral("READ_CD")) <= 2,
             qPrintable(QString::number(m_drive->count(QStringLiteral("READ_CD")))));

    m_drive->clearLog();
    constexpr int Looks = 5;
    for (int i = 0; i < Looks; ++i)
        QVERIFY(source->doorOpen());
    QVERIFY2(m_drive->log().size() <= 2 * Looks,
             qPrintable(QString::number(m_drive->log().size())));
    QCOMPARE(source->takeWarning(), QString());
}

void TestDriveSource::badTablesAreRefusedWithoutReadingOutside_data()
{
    using T = FakeDrive::TocTrack;
    QTest::addColumn<int>("firstTrack");
    QTest::addColumn<QList<T>>("tracks");
    QTest::addColumn<int>("leadOut");
    QTest::addColumn<int>("playable"); // the track count the player gets, 0 for none
    QTest::addColumn<bool>("told");
    QTest::newRow("lead-out before the last track")
        << 1 << QList<T>{{0, false}, {150, false}, {300, false}} << 200 << 0 << true;
    QTest::newRow("a track past the lead-out")
        << 1 << QList<T>{{0, false}, {500, false}} << 450 << 0 << true;
    QTest::newRow("tracks out of order")
        << 1 << QList<T>{{0, false}, {300, false}, {150, false}} << 450 << 0 << true;
    QTest::newRow("no tracks") << 1 << QList<T>{} << 450 << 0 << false;
    QList<T> many;
    for (int i = 0; i < 99; ++i)
        many << T{i * 4, false};
    QTest::newRow("99 tracks") << 1 << many << 450 << 99 << false;
    QTest::newRow("data only") << 1 << QList<T>{{0, true}} << 450 << 1 << false;
}

// A drive's table is checked before anything is read by it: an impossible one is told once and
// the drive is treated as holding no disc; nothing is ever asked of the drive outside the disc.
void TestDriveSource::badTablesAreRefusedWithoutReadingOutside()
{
    QFETCH(int, firstTrack);
    QFETCH(QList<FakeDrive::TocTrack>, tracks);
    QFETCH(int, leadOut);
    QFETCH(int, playable);
    QFETCH(bool, told);
    m_drive->setTocOverride(firstTrack, tracks, leadOut);
    m_drive->swapDisc(m_named);
    const auto source = openDrive();
    QVERIFY(source);
    QVERIFY(!source->doorOpen());
    QCOMPARE(source->toc().trackCount(), playable);
    const QString warning = source->takeWarning();
    QCOMPARE(!warning.isEmpty(), told);
    if (told)
        QVERIFY2(warning.contains(QStringLiteral("cannot be played")), qPrintable(warning));
    if (playable)
        QVERIFY(!readAll(*source).isEmpty());
    else
        QCOMPARE(source->read(kLeadInFrames, 15, std::vector<std::uint8_t>(15 * 2352).data()), -1);
    QVERIFY(!readOutsideTheDisc(*m_drive));
}

void TestDriveSource::namesComeWithTheDisc_data()
{
    QTest::addColumn<int>("spinUpMs");
    QTest::addColumn<bool>("unitAttention");
    QTest::newRow("ready at once") << 0 << false;
    QTest::newRow("spinning up for three seconds") << 3000 << false;
    QTest::newRow("after a unit attention") << 0 << true;
}

// The disc shows once the drive is ready, with its CD-Text: a drive still spinning up is asked
// again at the next look, and a unit attention after the change costs one more try.
void TestDriveSource::namesComeWithTheDisc()
{
    QFETCH(int, spinUpMs);
    QFETCH(bool, unitAttention);
    m_drive->setSpinUpMs(spinUpMs);
    m_drive->setUnitAttentionAfterChange(unitAttention);
    const auto source = openDrive();
    QVERIFY(source);
    source->doorOpen();
    m_drive->swapDisc(m_unnamed);
    m_drive->swapDisc(m_named);
    QTRY_VERIFY_WITH_TIMEOUT((source->doorOpen(), !source->toc().empty()), 15000);
    QCOMPARE(source->toc().trackCount(), TrackCount);
    QCOMPARE(source->discText(), m_names);
}

// Capped while a disc is in the drive; the drive's own speed back when the player lets go of it
// (an eject, another disc, the end of the program).
void TestDriveSource::readSpeedIsCappedWhileTheDriveIsOurs()
{
    auto source = openDrive(4);
    QVERIFY(source);
    source->doorOpen();
    QCOMPARE(m_drive->selectedSpeed(), 4);
    QVERIFY(source->eject());
    QCOMPARE(m_drive->selectedSpeed(), 0);
    QVERIFY(source->closeTray());
    QVERIFY(!source->doorOpen());
    QCOMPARE(source->toc().trackCount(), TrackCount);
    QCOMPARE(m_drive->selectedSpeed(), 4);
    source.reset();
    QCOMPARE(m_drive->selectedSpeed(), 0);

    source = openDrive(0);
    QVERIFY(source);
    source->doorOpen();
    QCOMPARE(m_drive->selectedSpeed(), 0);
}

void TestDriveSource::discsWithDataAndPregapAudio_data()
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
void TestDriveSource::discsWithDataAndPregapAudio()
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

QTEST_GUILESS_MAIN(TestDriveSource)
#include "tst_drivesource.moc"
