// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "shared/PlayerModel.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/ErrorReportingApplication.h"
#include "window/SpeedButton.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// The transport and the scan on the real window, offscreen, driven by mouse events; the
// MoveTimer's ticks are direct calls, the drive's clock stands still unless a test moves it.
class TestCdTransport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clicksReachTheirCommands();
    void trackListPickSeeksOnlyWhenTheUserPicks();
    void ejectTwiceInNoDiscTogglesTheButton();
    void ejectThenEjectAgainBringsTheDiscBack();
    void mouseScan_data();
    void mouseScan();
    void scanShowsTheEndsOfTheDisc_data();
    void scanShowsTheEndsOfTheDisc();
    void scanEndsWhenTheButtonIsDisabledWhileHeld();
    void commandOnClosedDeviceShowsOneBox();
    void scanOnClosedDeviceShowsOneBoxAndEnds();
    void failingMoveTimerShowsOneBox();

private:
    // The window with the disc loaded and playing, track 1, as the poll leaves it.
    void makePlayingForm();

    std::unique_ptr<TCDForm> m_form;
    SimulatedDrive* m_drive = nullptr;
    QTemporaryDir m_catalogDir;
};

void TestCdTransport::initTestCase()
{
    QVERIFY(m_catalogDir.isValid());
    qputenv("ZELTRIX_CATALOG", m_catalogDir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
}

void TestCdTransport::init() {}

void TestCdTransport::cleanup()
{
    m_form.reset();
}

void TestCdTransport::makePlayingForm()
{
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    m_drive->insertDisc(SimulatedDrive::audioDisc({60, 60, 60}));
    m_form = std::make_unique<TCDForm>(std::move(drive), CommandLine{});
    m_form->Ticker->stop(); // ticks are calls here
    m_form->show();
    m_form->TickerTimer();
    m_drive->advance(1000);
    m_form->TickerTimer();
    QCOMPARE(m_form->model().PlayerState, psPlaying);
    QVERIFY(m_form->MMPlay->Down());
    m_form->Ticker->start();
    m_drive->clearLog();
}

void TestCdTransport::clicksReachTheirCommands()
{
    makePlayingForm();
    QTest::mouseClick(m_form->MMPause, Qt::LeftButton);
    QCOMPARE(m_form->model().PlayerState, psPaused);
    QVERIFY(m_form->MMPause->Down());
    QVERIFY(!m_form->MMPlay->Down());
    QVERIFY(!m_form->MMNext->isEnabled());
    QTest::mouseClick(m_form->MMStop, Qt::LeftButton);
    QCOMPARE(m_form->model().PlayerState, psStopped);
    QVERIFY(m_form->MMStop->Down()); // left as the click toggled it, and disabled
    QVERIFY(!m_form->MMStop->isEnabled());
    QCOMPARE(m_drive->state(), DeviceMode::Stopped);
    QTest::mouseClick(m_form->MMPlay, Qt::LeftButton);
    QCOMPARE(m_form->model().PlayerState, psPlaying);
    QTest::mouseClick(m_form->MMNext, Qt::LeftButton);
    QCOMPARE(m_form->model().CurrentTrack, 2);
    QCOMPARE(m_form->TrackList->currentIndex(), 1);
    QTest::mouseClick(m_form->MMPrev, Qt::LeftButton);
    QCOMPARE(m_form->model().CurrentTrack, 1);
    // Each seek of a playing device: pause, seek, and the resume falls back to play.
    QCOMPARE(m_drive->log(), QStringList({"pause", "play", "stop", "seek 2000", "play", "pause",
                                          "seek 62000", "resume", "play", "play", "pause",
                                          "seek 2000", "resume", "play", "play"}));
}

void TestCdTransport::trackListPickSeeksOnlyWhenTheUserPicks()
{
    makePlayingForm();
    m_form->SelectTrack(2); // the program's own selection plays nothing
    QCOMPARE(m_drive->log(), QStringList());
    m_form->SelectTrack(1);
    m_form->TrackList->setCurrentIndex(2);
    emit m_form->TrackList->activated(2); // the user picks track 3
    QCOMPARE(m_form->model().CurrentTrack, 3);
    QCOMPARE(m_drive->log(), QStringList({"pause", "seek 122000", "resume", "play", "play"}));
}

void TestCdTransport::ejectTwiceInNoDiscTogglesTheButton()
{
    makePlayingForm();
    m_drive->setDoorOpen(true);
    m_form->TickerTimer();
    QCOMPARE(m_form->model().PlayerState, psNoDisc);
    m_drive->clearLog();
    QTest::mouseClick(m_form->MMEject, Qt::LeftButton);
    QVERIFY(m_form->MMEject->Down());
    QTest::mouseClick(m_form->MMEject, Qt::LeftButton);
    QVERIFY(!m_form->MMEject->Down());
    QCOMPARE(m_drive->log(), QStringList({"closeDoor", "closeDoor"}));
    QCOMPARE(m_form->model().PlayerState, psNoDisc);
}

void TestCdTransport::ejectThenEjectAgainBringsTheDiscBack()
{
    makePlayingForm();
    QTest::mouseClick(m_form->MMEject, Qt::LeftButton);
    QCOMPARE(m_form->model().PlayerState, psNoDisc);
    QVERIFY(!m_form->MMEject->Down());
    QCOMPARE(m_form->TrackList->count(), 0);
    QCOMPARE(m_form->windowTitle(), QStringLiteral("Zeltrix CD Player"));
    QVERIFY(!m_form->MMPlay->isEnabled());
    QTest::mouseClick(m_form->MMEject, Qt::LeftButton);
    QCOMPARE(m_drive->log(), QStringList({"openDoor", "closeDoor"}));
    m_form->TickerTimer(); // the poll finds the disc and plays it
    QCOMPARE(m_form->model().PlayerState, psStopped);
    QCOMPARE(m_form->TrackList->count(), 3);
    QCOMPARE(m_drive->state(), DeviceMode::Playing);
}

void TestCdTransport::mouseScan_data()
{
    QTest::addColumn<Qt::MouseButton>("button");
    QTest::addColumn<QPoint>("releaseAt");
    QTest::addColumn<bool>("clicked");
    const QPoint inside(10, 10), outside(100, 10);
    QTest::newRow("left, released over the button") << Qt::LeftButton << inside << true;
    QTest::newRow("left, released elsewhere") << Qt::LeftButton << outside << false;
    QTest::newRow("right button") << Qt::RightButton << inside << false;
}

void TestCdTransport::mouseScan()
{
    QFETCH(Qt::MouseButton, button);
    QFETCH(QPoint, releaseAt);
    QFETCH(bool, clicked);
    makePlayingForm();
    QSignalSpy clicks(m_form->MMForward, &TSpeedButton::clicked);

    QTest::mousePress(m_form->MMForward, button, {}, QPoint(10, 10));
    QVERIFY(m_form->MoveTimer->isActive());
    QCOMPARE(m_form->MoveTimer->interval(), 500);
    QVERIFY(!m_form->Ticker->isActive());
    m_form->MoveTimerTimer();
    m_form->MoveTimerTimer();
    QCOMPARE(m_form->Label4->text(), QStringLiteral("00:03"));
    QTest::mouseRelease(m_form->MMForward, button, {}, releaseAt);

    QVERIFY(!m_form->MoveTimer->isActive());
    QVERIFY(m_form->Ticker->isActive());
    QCOMPARE(m_form->Ticker->interval(), 200);
    QCOMPARE(m_drive->log(), QStringList({"pause", "seek 4000", "seek 5000", "resume", "play"}));
    QCOMPARE(clicks.count(), clicked ? 1 : 0);
    QVERIFY(!m_form->MMForward->Down());
    QVERIFY(m_form->MMPlay->Down());
}

void TestCdTransport::scanShowsTheEndsOfTheDisc_data()
{
    // Three tracks of 60 s from 2 s on: position 0 lies 2 s before track 1, and the forward
    // scan ends at the disc's length, 180 s, 58 s into track 3.
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("track");
    QTest::newRow("rewind to 0, track elapsed") << false << 3000 << int(tdTrackElapsed) << "00:-2"
                                                << "Parça :3 : 01";
    QTest::newRow("rewind to 0, track remaining")
        << false << 3000 << int(tdTrackRemaining) << "01:02"
        << "Parça :3 : 01";
    QTest::newRow("rewind to 0, disc elapsed") << false << 3000 << int(tdDiscElapsed) << "00:00"
                                               << "Parça :3 : 01";
    QTest::newRow("forward to the disc's length, track elapsed")
        << true << 178500 << int(tdTrackElapsed) << "00:58"
        << "Parça :3 : 03";
}

void TestCdTransport::scanShowsTheEndsOfTheDisc()
{
    QFETCH(bool, forward);
    QFETCH(int, from);
    QFETCH(int, mode);
    makePlayingForm();
    m_drive->standAt(from);
    m_form->model().TimeDisplay = TTimeDisplay(mode);
    TSpeedButton* button = forward ? m_form->MMForward : m_form->MMRewind;
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    for (int tick = 0; tick < 4; ++tick)
        m_form->MoveTimerTimer();
    QTEST(m_form->Label4->text(), "shown");
    QTEST(m_form->Label3->text(), "track");
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(10, 10));
}

void TestCdTransport::scanEndsWhenTheButtonIsDisabledWhileHeld()
{
    makePlayingForm();
    QTest::mousePress(m_form->MMRewind, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(m_form->MoveTimer->isActive());
    m_form->LayOutTransportButtons(psNoDisc);
    QVERIFY(!m_form->MoveTimer->isActive());
    QVERIFY(m_form->Ticker->isActive());
    QCOMPARE(m_drive->log(), QStringList({"pause", "resume"}));
    QTest::mouseRelease(m_form->MMRewind, Qt::LeftButton, {}, QPoint(10, 10));
    QCOMPARE(m_drive->log(), QStringList({"pause", "resume"})); // no second release
}

void TestCdTransport::commandOnClosedDeviceShowsOneBox()
{
    makePlayingForm();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("CD Player:01 00.00 "));
    m_form->CDPanel->Close();
    QTest::mouseClick(m_form->MMPause, Qt::LeftButton);
    const QList<QMessageBox*> boxes = openBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), QStringLiteral("No MCI device open."));
    QCOMPARE(boxes.first()->windowTitle(), QStringLiteral("CD Player:01 00.00 "));
    QCOMPARE(m_form->model().PlayerState,
             psPaused); // what the command did before the error stays done
    boxes.first()->accept();
    QVERIFY(openBoxes().isEmpty());
}

void TestCdTransport::scanOnClosedDeviceShowsOneBoxAndEnds()
{
    makePlayingForm();
    m_form->CDPanel->Close();
    QTest::mousePress(m_form->MMForward, Qt::LeftButton, {}, QPoint(10, 10));
    const QList<QMessageBox*> boxes = openBoxes();
    QCOMPARE(boxes.size(), 1);
    // The box took the mouse from the button: the release the button will never get.
    QVERIFY(!m_form->MoveTimer->isActive());
    QVERIFY(m_form->Ticker->isActive());
    boxes.first()->accept();
    QTest::mouseRelease(m_form->MMForward, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(openBoxes().isEmpty());
}

void TestCdTransport::failingMoveTimerShowsOneBox()
{
    makePlayingForm();
    QTest::mousePress(m_form->MMForward, Qt::LeftButton, {}, QPoint(10, 10));
    m_form->CDPanel->Close();
    m_form->MoveTimer->setInterval(0);
    QTRY_VERIFY(!openBoxes().isEmpty());
    const QList<QMessageBox*> boxes = openBoxes();
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.first()->text(), QStringLiteral("No MCI device open."));
    QVERIFY(!m_form->MoveTimer->isActive()); // the box ended the scan
    QVERIFY(m_form->Ticker->isActive());
    boxes.first()->accept();
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestCdTransport test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cdtransport.moc"
