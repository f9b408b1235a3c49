// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transport/TransportRig.h"

// The scan over a simulated drive whose clock stands still: MoveTimer ticks are direct calls,
// and the drive only moves where the scan puts it. Tracks of 60 s: the disc counts 180000 ms
// from track 1, whose start is 2000 ms.
class TestScan : public QObject
{
    Q_OBJECT
private slots:
    void schedule_data();
    void schedule();
    void pressShorterThanTheFirstTick_data();
    void pressShorterThanTheFirstTick();
    void pressWhilePausedLeavesTheDeviceStanding();
    void endsOfTheDisc_data();
    void endsOfTheDisc();
    void cuesOnlyAPlayingDisc_data();
    void cuesOnlyAPlayingDisc();
    void leavesMarkAndSelectionAlone();
    void everyPressStartsTheScheduleAgain();
    void pollComesBackEvenWhenReleaseFails();
};

void TestScan::schedule_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("tick");
    QTest::addColumn<int>("time");     // after the press, when this tick runs
    QTest::addColumn<int>("interval"); // MoveTimer's after the tick
    QTest::addColumn<int>("step");     // ScanStep the tick used
    QTest::addColumn<int>("jump");     // from the position at the press
    const struct
    {
        int tick, time, interval, step, jump;
    } rows[] = {
        {1, 500, 280, 1000, 1000},   {2, 780, 260, 1000, 2000},   {3, 1040, 240, 1000, 3000},
        {4, 1280, 220, 1000, 4000},  {5, 1500, 200, 1000, 5000},  {10, 2300, 100, 1000, 10000},
        {13, 2540, 40, 1000, 13000}, {14, 2580, 20, 1000, 14000}, {15, 2600, 20, 2000, 16000},
        {16, 2620, 20, 3000, 19000}, {17, 2640, 20, 3000, 22000}, {20, 2700, 20, 3000, 31000},
    };
    for (const auto& row : rows)
        QTest::addRow("forward, tick %d", row.tick)
            << true << row.tick << row.time << row.interval << row.step << row.jump;
    for (const auto& row : rows)
        if (row.tick == 1 || row.tick >= 14)
            QTest::addRow("rewind, tick %d", row.tick)
                << false << row.tick << row.time << row.interval << -row.step << -row.jump;
}

void TestScan::schedule()
{
    QFETCH(bool, forward);
    QFETCH(int, tick);
    TransportRig rig;
    const int pressedAt = forward ? rig.trackStart(1) + 1000 : rig.trackStart(3) + 50000;
    rig.stand(psPlaying, forward ? 1 : 3, pressedAt - rig.trackStart(forward ? 1 : 3));

    rig.scan->Press(forward);
    QCOMPARE(rig.moveTimer.interval(), 500);
    QVERIFY(rig.moveTimer.isActive());
    QVERIFY(!rig.ticker.isActive());
    QCOMPARE(rig.model.ScanInterval, 300);
    QCOMPARE(rig.model.ScanStep, forward ? 1000 : -1000);
    int time = rig.moveTimer.interval();
    for (int n = 1; n < tick; ++n) {
        rig.scan->MoveTimerTimer();
        time += rig.moveTimer.interval();
    }
    rig.scan->MoveTimerTimer();

    QTEST(time, "time");
    QTEST(rig.moveTimer.interval(), "interval");
    QTEST(rig.model.ScanStep, "step");
    QTEST(rig.drive->position() - pressedAt, "jump");
    QCOMPARE(rig.model.DiscPosition, rig.drive->position()); // the panel shows where the tick went
    QCOMPARE(rig.drive->state(), DeviceMode::Stopped);
    QVERIFY(!rig.ticker.isActive());
}

void TestScan::pressShorterThanTheFirstTick_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("afterPoll");
    QTest::newRow("playing: paused and resumed")
        << int(psPlaying) << QStringList{"pause", "resume"} << int(psPlaying);
    // The toggle makes a paused device play, and nothing at the release stops it again.
    QTest::newRow("paused: the press plays it")
        << int(psPaused) << QStringList{"resume"} << int(psPlaying);
}

void TestScan::pressShorterThanTheFirstTick()
{
    QFETCH(int, before);
    QFETCH(QStringList, sent);
    TransportRig rig;
    rig.stand(TPlayerState(before), 2, 7000);
    const int interval = rig.ticker.interval();
    const int position = rig.drive->position();

    rig.scan->Press(true);
    rig.scan->Release();

    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.drive->position(), position);
    QCOMPARE(int(rig.model.PlayerState), before); // the scan never changes the state
    QVERIFY(!rig.moveTimer.isActive());
    QVERIFY(rig.ticker.isActive());
    QCOMPARE(rig.ticker.interval(), interval);
    rig.loop->TickerTimer();
    QTEST(int(rig.model.PlayerState), "afterPoll");
}

void TestScan::pressWhilePausedLeavesTheDeviceStanding()
{
    TransportRig rig;
    rig.stand(psPaused, 2, 7000);
    rig.scan->Press(false);
    rig.scan->MoveTimerTimer();
    rig.scan->Release();
    QCOMPARE(rig.drive->log(), QStringList({"resume", "seek 68000"}));
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psPaused); // a standing device keeps the pause
}

void TestScan::endsOfTheDisc_data()
{
    QTest::addColumn<bool>("forward");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<bool>("dataFirst"); // track 1 holds data
    // Forward ends at the disc's length, not at its lead-out (182000); rewind at 0, not at
    // track 1's start.
    QTest::newRow("rewind near the start")
        << false << 1 << -1500 << QStringList{"pause", "seek 0", "seek 0", "seek 0"} << false;
    QTest::newRow("forward near the end")
        << true << 3 << 57500 << QStringList{"pause", "seek 180000", "seek 180000", "seek 180000"}
        << false;
    // The music of a disc that starts with data starts with track 2.
    QTest::newRow("rewind near the start of a mixed-mode disc's music")
        << false << 2 << 500 << QStringList{"pause", "seek 62000", "seek 62000", "seek 62000"}
        << true;
}

void TestScan::endsOfTheDisc()
{
    QFETCH(bool, forward);
    QFETCH(int, track);
    QFETCH(int, elapsed);
    QFETCH(bool, dataFirst);
    TransportRig rig;
    rig.model.DataTracks[1] = dataFirst;
    rig.stand(psPlaying, track, elapsed);
    rig.scan->Press(forward);
    for (int n = 0; n < 3; ++n)
        rig.scan->MoveTimerTimer();
    QTEST(rig.drive->log(), "sent");
}

void TestScan::cuesOnlyAPlayingDisc_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<QList<int>>("bursts");
    QTest::newRow("playing: a burst where each tick stands")
        << int(psPlaying) << QList<int>{70000, 71000, 72000};
    QTest::newRow("paused: silent") << int(psPaused) << QList<int>{};
}

void TestScan::cuesOnlyAPlayingDisc()
{
    QFETCH(int, before);
    TransportRig rig;
    rig.stand(TPlayerState(before), 2, 7000);
    rig.scan->Press(true);
    for (int n = 0; n < 3; ++n)
        rig.scan->MoveTimerTimer();
    QTEST(rig.drive->bursts(), "bursts");
    QCOMPARE(rig.player->Position(), 72000); // the bursts leave the device where it stood
}

void TestScan::leavesMarkAndSelectionAlone()
{
    TransportRig rig;
    rig.stand(psPlaying, 1, 58000);
    rig.model.TrackEndMark = rig.loop->TrackEndPosition(1);
    rig.scan->Press(true);
    for (int n = 0; n < 5; ++n)
        rig.scan->MoveTimerTimer();
    QCOMPARE(rig.model.CurrentTrack, 2); // the panel follows the scan
    QCOMPARE(rig.model.TrackEndMark, rig.loop->TrackEndPosition(1));
    QCOMPARE(rig.view.calls, QStringList(5, QStringLiteral("current")));
}

void TestScan::everyPressStartsTheScheduleAgain()
{
    TransportRig rig;
    rig.stand(psPlaying, 2, 7000);
    rig.scan->Press(true);
    for (int n = 0; n < 16; ++n)
        rig.scan->MoveTimerTimer();
    rig.scan->Release();
    rig.scan->Press(false);
    QCOMPARE(rig.moveTimer.interval(), 500);
    QCOMPARE(rig.model.ScanInterval, 300);
    QCOMPARE(rig.model.ScanStep, -1000);
}

void TestScan::pollComesBackEvenWhenReleaseFails()
{
    TransportRig rig;
    rig.stand(psPlaying, 2, 7000);
    rig.scan->Press(true);
    rig.player->Close();
    QVERIFY_THROWS_EXCEPTION(EMCIDeviceError, rig.scan->Release());
    QVERIFY(!rig.moveTimer.isActive());
    QVERIFY(rig.ticker.isActive());
    QCOMPARE(rig.ticker.interval(), 200);
}

QTEST_GUILESS_MAIN(TestScan)
#include "tst_scan.moc"
