// SPDX-License-Identifier: GPL-3.0-or-later
// FakeDrive.h as a player test uses it: libcdio in the test process itself, a child process
// through environment(), the knobs and the log.
#include "tests/fakedrive/FakeDrive.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>
#include <cdio/mmc.h>
#include <cdio/mmc_ll_cmds.h>
#include <cmath>
#include <unistd.h>

namespace {

constexpr int kFrames = 150; // per track: 2 s
constexpr int kSector = 2352;

// Three tracks of tones with CD-Text, as BIN and cue sheet; returns the cue's path.
QString writeDisc(const QString& dir, QByteArray* bin)
{
    bin->resize(3 * kFrames * kSector);
    auto* samples = reinterpret_cast<qint16*>(bin->data());
    for (int i = 0; i < 3 * kFrames * kSector / 4; ++i) {
        const int track = i / (kFrames * kSector / 4);
        const auto v = qint16(8000 * std::sin(2 * M_PI * 220 * (track + 2) * i / 44100.0));
        samples[2 * i] = v;
        samples[2 * i + 1] = qint16(-v);
    }
    QFile binFile(dir + QStringLiteral("/tones.bin"));
    binFile.open(QIODevice::WriteOnly);
    binFile.write(*bin);
    QFile cue(dir + QStringLiteral("/tones.cue"));
    cue.open(QIODevice::WriteOnly);
    cue.write("TITLE \"Tone Album\"\nPERFORMER \"Test Band\"\nFILE \"tones.bin\" BINARY\n"
              "  TRACK 01 AUDIO\n    TITLE \"First\"\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    TITLE \"Second\"\n    INDEX 01 00:02:00\n"
              "  TRACK 03 AUDIO\n    TITLE \"Third\"\n    INDEX 01 00:04:00\n");
    return cue.fileName();
}

} // namespace

class TestFakeDrive : public QObject
{
    Q_OBJECT

private slots:
    // The library sees $ZELTRIX_FAKEDRIVE_DIR set after start-up, in this very process.
    void libcdioInThisProcess()
    {
        FakeDrive drive;
        QVERIFY(drive.isValid());
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));

        char* device = cdio_get_default_device(nullptr);
        QCOMPARE(QString::fromLatin1(device), QStringLiteral("/dev/sr0"));
        cdio_free(device);
        CdIo_t* cd = cdio_open("/dev/sr0", DRIVER_DEVICE);
        QVERIFY(cd);
        QCOMPARE(drive.openDescriptors(), 1);
        QCOMPARE(int(cdio_get_num_tracks(cd)), 3);
        QCOMPARE(cdio_get_track_lsn(cd, 3), lsn_t(2 * kFrames));

        QByteArray sectors(10 * kSector, 0);
        QCOMPARE(cdio_read_audio_sectors(cd, sectors.data(), kFrames, 10), DRIVER_OP_SUCCESS);
        QCOMPARE(sectors, bin.mid(kFrames * kSector, 10 * kSector));
        QCOMPARE(drive.count(QStringLiteral("READ_CD")), 1);

        drive.setBadSectors({{kFrames + 5, kFrames + 5}});
        QVERIFY(cdio_read_audio_sectors(cd, sectors.data(), kFrames, 10) != DRIVER_OP_SUCCESS);
        QCOMPARE(drive.log().last().result, QStringLiteral("errno=EIO,sense=3/11/05"));

        QCOMPARE(cdio_get_media_changed(cd), 1);
        QCOMPARE(cdio_get_media_changed(cd), 0);
        drive.swapDisc(drive.dir() + QStringLiteral("/tones.cue"));
        QCOMPARE(cdio_get_media_changed(cd), 1);
        cdio_destroy(cd);
        QCOMPARE(drive.openDescriptors(), 0);
    }

    // An Enhanced CD from "REM SESSION 02", and audio in track 1's pregap, as a drive gives
    // them: all tracks with the last session's lead-out, the sessions in READ TOC format 1 and
    // the full TOC, the last session's start through CDROMMULTISESSION; reads of the gap
    // between the sessions fail, reads of track 1's pregap from LSN 0 on succeed.
    void sessionsAndPregapAsADriveGivesThem()
    {
        FakeDrive drive;
        QVERIFY(drive.isValid());
        QByteArray bin;
        const QString cue = writeDisc(drive.dir(), &bin);
        QFile sheet(cue);
        QVERIFY(sheet.open(QIODevice::ReadOnly));
        QByteArray text = sheet.readAll();
        sheet.close();
        text.replace("INDEX 01 00:00:00", "INDEX 00 00:00:00\n    INDEX 01 00:01:00");
        text += "REM SESSION 02\nFILE \"tones.bin\" BINARY\n  TRACK 04 MODE1/2352\n"
                "    INDEX 01 00:00:00\n";
        QVERIFY(sheet.open(QIODevice::WriteOnly) && sheet.write(text) == text.size());
        sheet.close();
        drive.insertDisc(cue);

        // The audio session ends at LSN 450; 11250 sectors of lead-out and lead-in and the
        // data track's 150-sector pregap put it at 450 + 11400.
        CdIo_t* cd = cdio_open("/dev/sr0", DRIVER_DEVICE);
        QVERIFY(cd);
        QCOMPARE(int(cdio_get_num_tracks(cd)), 4);
        QCOMPARE(cdio_get_track_lsn(cd, 1), lsn_t(75));
        QCOMPARE(cdio_get_track_lsn(cd, 4), lsn_t(11850));
        QCOMPARE(cdio_get_track_lsn(cd, CDIO_CDROM_LEADOUT_TRACK), lsn_t(11850 + 3 * kFrames));
        QCOMPARE(cdio_get_track_format(cd, 4), TRACK_FORMAT_DATA);
        lsn_t lastSession = 0;
        QCOMPARE(cdio_get_last_session(cd, &lastSession), DRIVER_OP_SUCCESS);
        QCOMPARE(lastSession, lsn_t(11850));

        mmc_cdb_t cdb = {{0}};
        std::uint8_t toc[256] = {0};
        CDIO_MMC_SET_COMMAND(cdb.field, CDIO_MMC_GPCMD_READ_TOC);
        cdb.field[2] = 1; // sessions
        CDIO_MMC_SET_READ_LENGTH16(cdb.field, sizeof toc);
        QCOMPARE(mmc_run_cmd(cd, 1000, &cdb, SCSI_MMC_DATA_READ, sizeof toc, toc), 0);
        QCOMPARE(int(toc[2]), 1);
        QCOMPARE(int(toc[3]), 2);
        QCOMPARE(int(toc[6]), 4);
        cdb.field[2] = 2; // the full TOC: A0, A1, A2 and the tracks of each session
        QCOMPARE(mmc_run_cmd(cd, 1000, &cdb, SCSI_MMC_DATA_READ, sizeof toc, toc), 0);
        QCOMPARE((toc[0] << 8 | toc[1]) - 2, 10 * 11);
        const std::uint8_t* leadOut1 = toc + 4 + 2 * 11; // session 1's A2, in MSF
        QCOMPARE(int(leadOut1[0]), 1);
        QCOMPARE(int(leadOut1[3]), 0xa2);
        QCOMPARE((leadOut1[8] * 60 + leadOut1[9]) * 75 + leadOut1[10], 450 + 150);

        QByteArray sectors(10 * kSector, 0);
        QCOMPARE(cdio_read_audio_sectors(cd, sectors.data(), 0, 10), DRIVER_OP_SUCCESS);
        QCOMPARE(sectors, bin.left(10 * kSector));
        QCOMPARE(cdio_read_audio_sectors(cd, sectors.data(), 440, 10), DRIVER_OP_SUCCESS);
        QVERIFY(cdio_read_audio_sectors(cd, sectors.data(), 445, 10) != DRIVER_OP_SUCCESS);
        QCOMPARE(drive.log().last().result, QStringLiteral("errno=EIO,sense=5/21/00"));
        QVERIFY(cdio_read_audio_sectors(cd, sectors.data(), 11000, 10) != DRIVER_OP_SUCCESS);
        QVERIFY(cdio_read_audio_sectors(cd, sectors.data(), 11850, 1) != DRIVER_OP_SUCCESS);
        QCOMPARE(drive.log().last().result, QStringLiteral("errno=EIO,sense=5/64/00"));
        cdio_destroy(cd);
    }

    // Qt looks at the node with statx and opens it with open64.
    void qtSeesTheNode()
    {
        FakeDrive drive;
        QFileInfo node(QStringLiteral("/dev/sr0"));
        QVERIFY(node.exists() && !node.isFile() && !node.isDir());
        QFile file(node.filePath());
        QVERIFY(!file.open(QIODevice::ReadOnly)); // no disc: ENOMEDIUM, as from sr
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.errorString()));
        QCOMPARE(drive.openDescriptors(), 1);
        QVERIFY(drive.doorLocked()); // a blocking open locks the door until the last close
        file.close();
        QCOMPARE(drive.openDescriptors(), 0);
        QVERIFY(!drive.doorLocked());
        drive.unplug();
        node.refresh();
        QVERIFY(!node.exists());
        drive.plugIn();
        node.refresh();
        QVERIFY(node.exists());
    }

    void trayButtonAndLock()
    {
        FakeDrive drive;
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));
        CdIo_t* cd = cdio_open("/dev/sr0", DRIVER_DEVICE);
        QVERIFY(cd);
        QCOMPARE(mmc_get_tray_status(cd), 0);
        drive.pressButton();
        QVERIFY(drive.trayOpen());
        QCOMPARE(mmc_get_tray_status(cd), 1);
        drive.closeTrayByHand();
        QCOMPARE(mmc_get_tray_status(cd), 0);

        QCOMPARE(mmc_prevent_allow_medium_removal(cd, false, true, 0), DRIVER_OP_SUCCESS);
        QVERIFY(drive.doorLocked());
        drive.pressButton();
        QVERIFY(!drive.trayOpen());
        uint8_t status[2] = {};
        QCOMPARE(mmc_get_event_status(cd, status), DRIVER_OP_SUCCESS);
        QCOMPARE(int(status[0]), 1); // eject request
        cdio_destroy(cd);
        QVERIFY(!drive.doorLocked()); // the kernel unlocks at the last close
    }

    // The drive's speed and the host's choice of it set how long a read takes.
    void readsTakeTheDrivesTime()
    {
        FakeDrive drive;
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));
        drive.setMaxSpeed(10);
        CdIo_t* cd = cdio_open("/dev/sr0", DRIVER_DEVICE);
        QVERIFY(cd);
        QCOMPARE(cdio_set_speed(cd, 5), DRIVER_OP_SUCCESS);
        QCOMPARE(drive.selectedSpeed(), 5);
        drive.clearLog();
        const double since = FakeDrive::now();
        QByteArray sectors(25 * kSector, 0);
        QElapsedTimer timer;
        timer.start();
        for (int lsn = 0; lsn < 75; lsn += 25)
            QCOMPARE(cdio_read_audio_sectors(cd, sectors.data(), lsn, 25), DRIVER_OP_SUCCESS);
        QVERIFY(timer.elapsed() >= 190); // 75 sectors at 5x
        double busy = 0;
        for (const FakeDrive::LogEntry& e : drive.log())
            busy += e.command == QLatin1String("READ_CD") ? e.durationMs : 0;
        QVERIFY(busy >= 190 && busy < 1000);
        QCOMPARE(drive.count(QStringLiteral("READ_CD"), since), 3);
        cdio_destroy(cd);
    }

    // Unplugged, the drive is no node at all, so libcdio lists none; plugged in, it is found.
    void aDriveAppearsWhenPluggedIn()
    {
        FakeDrive drive;
        drive.unplug();
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));
        QVERIFY(!QFileInfo::exists(QStringLiteral("/dev/sr0")));
        char* none = cdio_get_default_device(nullptr);
        const QString noDevice = QString::fromLatin1(none);
        cdio_free(none);
        QVERIFY2(noDevice != u"/dev/sr0", qPrintable(noDevice));
        QVERIFY(!cdio_open("/dev/sr0", DRIVER_DEVICE));

        drive.plugIn();
        char* device = cdio_get_default_device(nullptr);
        QCOMPARE(QString::fromLatin1(device), QStringLiteral("/dev/sr0"));
        cdio_free(device);
        CdIo_t* cd = cdio_open("/dev/sr0", DRIVER_DEVICE);
        QVERIFY(cd);
        QCOMPARE(int(cdio_get_num_tracks(cd)), 3);
        cdio_destroy(cd);
    }

    // /dev/cdrom as udev makes it: a link to the node, which libcdio looks at first.
    void theAliasIsALinkToTheSameDrive()
    {
        FakeDrive drive;
        drive.setAlias(QStringLiteral("/dev/cdrom"));
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));
        const QFileInfo link(QStringLiteral("/dev/cdrom"));
        QVERIFY(link.exists() && link.isSymLink());
        QCOMPARE(link.symLinkTarget(), QStringLiteral("/dev/sr0"));
        QCOMPARE(link.canonicalFilePath(), QStringLiteral("/dev/sr0"));
        char target[16] = {};
        QCOMPARE(readlink("/dev/cdrom", target, sizeof target), ssize_t(3));
        QCOMPARE(QByteArray(target), QByteArray("sr0"));

        char* device = cdio_get_default_device(nullptr);
        QCOMPARE(QString::fromLatin1(device), QStringLiteral("/dev/cdrom"));
        cdio_free(device);
        CdIo_t* cd = cdio_open("/dev/cdrom", DRIVER_DEVICE);
        QVERIFY(cd);
        QCOMPARE(drive.openDescriptors(), 1);
        QCOMPARE(int(cdio_get_num_tracks(cd)), 3);
        cdio_destroy(cd);
        QCOMPARE(drive.openDescriptors(), 0);

        drive.unplug();
        QVERIFY(!QFileInfo::exists(QStringLiteral("/dev/cdrom")));
    }

    void setCdSpeedRefused_data()
    {
        QTest::addColumn<int>("asc");
        QTest::addColumn<QString>("result");
        QTest::newRow("an unknown command") << 0x20 << "errno=EOPNOTSUPP,sense=5/20/00";
        QTest::newRow("an invalid field") << 0x24 << "errno=EIO,sense=5/24/00";
    }

    // A drive that refuses SET CD SPEED and takes its speed by SET STREAMING's performance
    // descriptor instead, giving its own back with "restore drive defaults".
    void setCdSpeedRefused()
    {
        QFETCH(int, asc);
        FakeDrive drive;
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));
        drive.refuseSetCdSpeed(asc);
        CdIo_t* cd = cdio_open("/dev/sr0", DRIVER_DEVICE);
        QVERIFY(cd);
        QVERIFY(cdio_set_speed(cd, 4) != DRIVER_OP_SUCCESS);
        QTEST(drive.log().last().result, "result");
        QCOMPARE(drive.selectedSpeed(), 0);

        const auto stream = [cd](bool restore, std::uint32_t kilobytesPerSecond) {
            mmc_cdb_t cdb{};
            cdb.field[0] = CDIO_MMC_GPCMD_SET_STREAMING;
            cdb.field[10] = 28;
            std::uint8_t d[28] = {};
            d[0] = restore ? 0x04 : 0;
            const std::uint32_t values[] = {0, 449, kilobytesPerSecond, 1000};
            for (int i = 0; i < 4; ++i)
                qToBigEndian(values[i], d + 4 + 4 * i);
            return mmc_run_cmd(cd, 1000, &cdb, SCSI_MMC_DATA_WRITE, sizeof d, d);
        };
        QCOMPARE(stream(false, 4 * 176), DRIVER_OP_SUCCESS);
        QCOMPARE(drive.selectedSpeed(), 4);
        QCOMPARE(drive.log().last().command, QStringLiteral("SET_STREAMING"));
        QCOMPARE(drive.log().last().args, QStringLiteral("kbps=704 end=449"));
        QCOMPARE(stream(true, 0), DRIVER_OP_SUCCESS);
        QCOMPARE(drive.selectedSpeed(), 0);
        QCOMPARE(drive.log().last().args, QStringLiteral("rdd"));
        cdio_destroy(cd);
    }

    void childProcess()
    {
        const QString cdInfo = QStandardPaths::findExecutable(QStringLiteral("cd-info"));
        if (cdInfo.isEmpty())
            QSKIP("cd-info is not installed");
        FakeDrive drive;
        QByteArray bin;
        drive.insertDisc(writeDisc(drive.dir(), &bin));
        QProcess child;
        child.setProcessEnvironment(drive.environment());
        child.start(cdInfo, {QStringLiteral("--no-header"), QStringLiteral("-C"),
                             QStringLiteral("/dev/sr0")});
        QVERIFY(child.waitForStarted());
        const qint64 pid = child.processId();
        QVERIFY(child.waitForFinished(30000));
        const QByteArray out = child.readAllStandardOutput();
        QVERIFY2(out.contains("TITLE: Second"), out.constData());
        QVERIFY(out.contains("170: 00:08:00  000450 leadout"));
        QCOMPARE(drive.log().first().pid, pid);
    }
};

QTEST_GUILESS_MAIN(TestFakeDrive)
#include "tst_fakedrive.moc"
