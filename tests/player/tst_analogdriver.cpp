#include "AnalogDriver.h"
#include "CdDrives.h"
#include "MediaPlayer.h"

#include <QFileInfo>
#include <QTest>
#include <functional>

// Only the paths that need no drive: a test machine has none.
class TestAnalogDriver : public QObject
{
    Q_OBJECT

private slots:
    void openFails_data();
    void openFails();
    void commandsBeforeOpenAreRefused();
    void nonDriveDeviceHasNoDisc();
    void openFailureReachesThePlayer();
    void firstCdDriveIsEmptyOrExists();
};

void TestAnalogDriver::openFails_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");
    QTest::newRow("no drive") << QString() << int(AnalogDriver::NoDrive) << "No CD drive found";
    QTest::newRow("missing path") << "/nonexistent/zeltrix-cd" << int(AnalogDriver::NoSuchDrive)
                                  << "The CD drive \"/nonexistent/zeltrix-cd\" does not exist";
}

void TestAnalogDriver::openFails()
{
    QFETCH(QString, path);
    QFETCH(int, code);
    AnalogDriver driver(path);
    QCOMPARE(driver.open(), code);
    QTEST(driver.errorText(code), "text");
    QCOMPARE(driver.play(), int(AnalogDriver::NotOpen));
}

void TestAnalogDriver::commandsBeforeOpenAreRefused()
{
    AnalogDriver driver("/nonexistent/zeltrix-cd");
    const QList<std::function<int()>> commands = {
        [&] { return driver.close(); },    [&] { return driver.play(); },
        [&] { return driver.stop(); },     [&] { return driver.pause(); },
        [&] { return driver.resume(); },   [&] { return driver.seek(2000); },
        [&] { return driver.openDoor(); }, [&] { return driver.closeDoor(); },
    };
    for (const auto& command : commands)
        QCOMPARE(command(), int(AnalogDriver::NotOpen));
    QCOMPARE(driver.mode(), std::uint8_t(DeviceMode::NotReady));
    QCOMPARE(driver.position(), 0);
    QVERIFY(driver.toc().empty());
    QVERIFY(!driver.canEject());
    QVERIFY(!driver.errorText(AnalogDriver::NotOpen).isEmpty());
}

// A device node that is no CD drive: libcdio may open it, but it never holds a disc.
void TestAnalogDriver::nonDriveDeviceHasNoDisc()
{
    AnalogDriver driver("/dev/null");
    const int opened = driver.open();
    if (opened == AnalogDriver::CannotOpen)
        return;
    QCOMPARE(opened, 0);
    QCOMPARE(driver.mode(), std::uint8_t(DeviceMode::NotReady));
    QVERIFY(driver.toc().empty());
    QCOMPARE(driver.play(), int(AnalogDriver::NoDisc));
    QCOMPARE(driver.seek(2000), int(AnalogDriver::NoDisc));
    QCOMPARE(driver.pause(), int(AnalogDriver::NotPlaying));
    QCOMPARE(driver.resume(), int(AnalogDriver::NotPaused));
    QCOMPARE(driver.openDoor(), int(AnalogDriver::CannotEject));
    QCOMPARE(driver.close(), 0);
}

void TestAnalogDriver::openFailureReachesThePlayer()
{
    TMediaPlayer player(std::make_unique<AnalogDriver>("/nonexistent/zeltrix-cd"));
    try {
        player.Open();
        QFAIL("Open succeeded");
    } catch (const EMCIDeviceError& error) {
        QCOMPARE(error.message(), "The CD drive \"/nonexistent/zeltrix-cd\" does not exist");
    }
    QCOMPARE(player.DeviceID(), std::uint16_t(0));
}

void TestAnalogDriver::firstCdDriveIsEmptyOrExists()
{
    const QString drive = firstCdDrive();
    QVERIFY2(drive.isEmpty() || QFileInfo::exists(drive), qPrintable(drive));
}

QTEST_GUILESS_MAIN(TestAnalogDriver)
#include "tst_analogdriver.moc"
