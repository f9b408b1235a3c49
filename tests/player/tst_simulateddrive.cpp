// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/SimulatedDrive.h"

#include <QTest>

// The simulated drive is what the player's and the window's tests stand on; these pin down the
// behaviour its header promises.
class TestSimulatedDrive : public QObject
{
    Q_OBJECT

private slots:
    void playsToTheLeadOutAndStops();
    void modeFollowsForceDoorAndDisc();
    void refusalsReturnTheirCodeAndChangeNothing();
    void seekLeavesTheDriveStopped();
};

namespace {

// Two tracks of 10 and 20 seconds from 2000 ms: track 2 starts at 12000 and the lead-out is at
// 32000. The log already holds "open" when a test gets the drive.
std::unique_ptr<SimulatedDrive> openDrive()
{
    auto drive = std::make_unique<SimulatedDrive>();
    drive->insertDisc(SimulatedDrive::audioDisc({10, 20}));
    drive->open();
    return drive;
}

} // namespace

void TestSimulatedDrive::playsToTheLeadOutAndStops()
{
    auto drive = openDrive();
    QCOMPARE(drive->position(), 2000);
    QCOMPARE(drive->play(), 0);
    drive->advance(29000);
    QCOMPARE(drive->position(), 31000);
    QCOMPARE(drive->mode(), std::uint8_t(DeviceMode::Playing));
    // Only 1000 of the 5000 ms are left before 32000, so the position halts there and the drive
    // stops by itself.
    drive->advance(5000);
    QCOMPARE(drive->position(), 32000);
    QCOMPARE(drive->mode(), std::uint8_t(DeviceMode::Stopped));
    QCOMPARE(drive->play(), 0); // nothing is left to play
    QCOMPARE(drive->state(), DeviceMode::Stopped);
}

void TestSimulatedDrive::modeFollowsForceDoorAndDisc()
{
    auto drive = openDrive();
    drive->setState(DeviceMode::Playing);
    drive->forceMode(0x84);
    QCOMPARE(drive->mode(), std::uint8_t(0x84));
    drive->advance(1000); // the drive plays on beneath a forced mode
    QCOMPARE(drive->position(), 3000);
    // Until it is released, the forced 0x84 would hide the Open mode checked next.
    drive->releaseMode();
    QCOMPARE(drive->openDoor(), 0);
    QCOMPARE(drive->mode(), std::uint8_t(DeviceMode::Open));
    QVERIFY(drive->toc().empty());
    drive->removeDisc();
    QCOMPARE(drive->closeDoor(), 0);
    QCOMPARE(drive->mode(), std::uint8_t(DeviceMode::NotReady));
    QCOMPARE(drive->play(), int(SimulatedDrive::NoDisc));
    // Only commands are logged: setState, forceMode, advance and removeDisc leave no entry, while
    // the play refused with NoDisc does.
    QCOMPARE(drive->log(), QStringList({"open", "openDoor", "closeDoor", "play"}));
}

void TestSimulatedDrive::refusalsReturnTheirCodeAndChangeNothing()
{
    auto drive = openDrive();
    // A refusal goes by the command's name alone, though the log writes the seek with its
    // position.
    drive->refuse("seek", 50, "Seek error");
    QCOMPARE(drive->seek(9000), 50);
    QCOMPARE(drive->errorText(50), "Seek error");
    QCOMPARE(drive->position(), 2000);
    drive->accept("seek");
    QCOMPARE(drive->seek(9000), 0);
    QCOMPARE(drive->position(), 9000);
    // The refused seek is logged like the accepted one.
    QCOMPARE(drive->log(), QStringList({"open", "seek 9000", "seek 9000"}));
}

void TestSimulatedDrive::seekLeavesTheDriveStopped()
{
    auto drive = openDrive();
    drive->play();
    QCOMPARE(drive->pause(), 0);
    QCOMPARE(drive->seek(12000), 0);
    QCOMPARE(drive->state(), DeviceMode::Stopped);
    // The seek ended the pause, so there is nothing to resume.
    QCOMPARE(drive->resume(), int(SimulatedDrive::NotPaused));
    // 40000 lies past the lead-out at 32000.
    QCOMPARE(drive->seek(40000), int(SimulatedDrive::OutOfRange));
    // After close the drive answers NotOpen, although its disc was not taken out.
    QCOMPARE(drive->close(), 0);
    QCOMPARE(drive->play(), int(SimulatedDrive::NotOpen));
}

QTEST_GUILESS_MAIN(TestSimulatedDrive)
#include "tst_simulateddrive.moc"
