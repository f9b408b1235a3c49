// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/CdDrives.h"
#include "devices/DriveSource.h"
#include "tests/drive/DriveReading.h"
#include "tests/fakedrive/FakeDrive.h"
#include "tests/support/ToneDisc.h"
#include "tests/support/ToneImage.h"

#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace driveTest;

constexpr int TrackCount = 3;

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
    void readSpeedIsCappedWhileTheDriveIsOurs_data();
    void readSpeedIsCappedWhileTheDriveIsOurs();
    void aDriveIsWaitedForUntilItIsPluggedIn_data();
    void aDriveIsWaitedForUntilItIsPluggedIn();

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
    QTest::addColumn<int>("failMs"); // how long the drive takes to give up on a damaged read
    QTest::newRow("a dozen sectors") << 160 << 12 << 0;
    QTest::newRow("fifty sectors") << 170 << 50 << 0;
    QTest::newRow("across a track's end") << 280 << 40 << 0;
    QTest::newRow("slow to fail") << 170 << 50 << 300;
    QTest::newRow("slower than a probe may take") << 170 << 30 << 2500;
}

// Each unreadable sector plays as silence, every other one as the disc holds it. The end of the
// damage is looked for with probes far apart, so the drive is asked a few times per scratch,
// not once per sector; on a drive slow to fail, up to a few sectors after the damage may be
// given up on as well, and a probe that takes longer than it may is cut short.
void TestDriveSource::scratchesPlayAsSilenceAtABoundedCost()
{
    QFETCH(int, first);
    QFETCH(int, length);
    QFETCH(int, failMs);
    const int last = first + length - 1;
    m_drive->setBadSectors({{first, last}});
    m_drive->setFailMs(failMs);
    const auto source = openDrive();
    QVERIFY(source);
    source->doorOpen();
    m_drive->clearLog();

    ToneDisc original(TrackCount);
    const QByteArray expected = readAll(original);
    const QByteArray fromDrive = readAll(*source);
    QCOMPARE(fromDrive.size(), expected.size());
    const QByteArray silence(AudioSource::BytesPerFrame, '\0');
    const int givenUp = failMs > 0 ? 4 : 0; // sectors after the damage that may be silent
    for (int frame = 0; frame < original.toc().leadOutFrame; ++frame) {
        const int lsn = frame - kLeadInFrames;
        const bool bad = lsn >= first && lsn <= last;
        if (lsn > last && lsn <= last + givenUp && frameBytes(fromDrive, frame) == silence)
            continue;
        QVERIFY2(frameBytes(fromDrive, frame) == (bad ? silence : frameBytes(expected, frame)),
                 qPrintable(QStringLiteral("sector %1").arg(lsn)));
    }
    const int track = (first / ToneDisc::TrackFrames) + 1;
    QCOMPARE(source->takeWarning(), QStringLiteral("Track %1 could not be read everywhere: the "
                                                   "unreadable parts play as silence")
                                        .arg(track + (last / ToneDisc::TrackFrames != track - 1)));
    QVERIFY2(readsOver(*m_drive, first, last) <= 12,
             qPrintable(QString::number(readsOver(*m_drive, first, last))));
    if (failMs > 2000) {
        // Each probe was stopped by the kernel before the drive gave up, and the drive, reset,
        // went on reading the rest of the disc.
        int stopped = 0;
        for (const FakeDrive::LogEntry& entry : m_drive->log())
            stopped += entry.args.contains(QLatin1String("timed-out"));
        QVERIFY(stopped >= 1);
    }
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

void TestDriveSource::readSpeedIsCappedWhileTheDriveIsOurs_data()
{
    QTest::addColumn<int>("refusal"); // the ASC with which SET CD SPEED fails, 0 for none
    QTest::addColumn<QString>("command");
    QTest::newRow("by SET CD SPEED") << 0 << "CDROM_SELECT_SPEED";
    QTest::newRow("by SET STREAMING, SET CD SPEED an unknown command") << 0x20 << "SET_STREAMING";
    QTest::newRow("by SET STREAMING, SET CD SPEED refused") << 0x24 << "SET_STREAMING";
}

// Capped while a disc is in the drive; the drive's own speed back when the player lets go of it
// (an eject, another disc, the end of the program). A drive that refuses SET CD SPEED, as many
// newer ones do, takes SET STREAMING both ways.
void TestDriveSource::readSpeedIsCappedWhileTheDriveIsOurs()
{
    QFETCH(int, refusal);
    QFETCH(QString, command);
    m_drive->refuseSetCdSpeed(refusal);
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
    const QList<FakeDrive::LogEntry> log = m_drive->log();
    const auto last = std::find_if(log.rbegin(), log.rend(), [](const FakeDrive::LogEntry& e) {
        return e.command == u"CDROM_SELECT_SPEED" || e.command == u"SET_STREAMING";
    });
    QVERIFY(last != log.rend());
    QCOMPARE(last->command, command);
    QVERIFY(last->ok());
    if (command == u"SET_STREAMING") {
        QCOMPARE(last->args, QStringLiteral("rdd")); // the drive's defaults restored
        QVERIFY(m_drive->count(QStringLiteral("SET_STREAMING")) >= 4);
    } else {
        QCOMPARE(m_drive->count(QStringLiteral("SET_STREAMING")), 0);
    }

    source = openDrive(0);
    QVERIFY(source);
    source->doorOpen();
    QCOMPARE(m_drive->selectedSpeed(), 0);
}

void TestDriveSource::aDriveIsWaitedForUntilItIsPluggedIn_data()
{
    QTest::addColumn<QString>("path"); // as given to the source
    QTest::addColumn<QString>("alias");
    QTest::addColumn<QString>("found"); // the path the source follows once the drive is there
    QTest::newRow("the first drive listed") << ""
                                            << "" << Drive;
    QTest::newRow("the first drive listed, by its link")
        << ""
        << "/dev/cdrom" << QStringLiteral("/dev/cdrom");
    QTest::newRow("a device node given") << Drive << "" << Drive;
    QTest::newRow("a link given") << "/dev/cdrom"
                                  << "/dev/cdrom" << QStringLiteral("/dev/cdrom");
}

// No drive when the player starts (none listed, or the node given not there yet): the source
// opens, holds no disc and tells the user nothing; the look after the drive is plugged in finds
// it, and its disc plays. Each look without a drive costs little.
void TestDriveSource::aDriveIsWaitedForUntilItIsPluggedIn()
{
    QFETCH(QString, path);
    QFETCH(QString, alias);
    QFETCH(QString, found);
    m_drive->setAlias(alias);
    m_drive->unplug();
    if (path.isEmpty() && !firstCdDrive().isEmpty())
        QSKIP("This machine has a CD drive of its own");
    QString error;
    const auto source = DriveSource::open(path, 4, &error);
    QVERIFY2(source, qPrintable(error));
    for (int look = 0; look < 5; ++look) {
        QVERIFY(!source->doorOpen());
        QVERIFY(source->toc().empty());
    }
    QCOMPARE(source->takeWarning(), QString());

    m_drive->plugIn();
    QVERIFY(!source->doorOpen());
    QCOMPARE(source->devicePath(), found);
    QCOMPARE(QFileInfo(found).canonicalFilePath(), Drive);
    QCOMPARE(source->toc(), ToneDisc(TrackCount).toc());
    QCOMPARE(source->discText(), m_names);
    QCOMPARE(source->takeWarning(), QString());
    QCOMPARE(m_drive->selectedSpeed(), 4);
    QVERIFY(!readAll(*source).isEmpty());

    // Unplugged once it has been seen, the drive is news; plugged back, it is followed again.
    m_drive->unplug();
    QVERIFY(!source->doorOpen());
    QVERIFY2(source->takeWarning().contains(QStringLiteral("is gone")), "not told");
    m_drive->plugIn();
    QVERIFY(!source->doorOpen());
    QCOMPARE(source->toc().trackCount(), TrackCount);
}

QTEST_GUILESS_MAIN(TestDriveSource)
#include "tst_drivesource.moc"
