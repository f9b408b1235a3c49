// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "player/PlayerState.h"
#include "tests/support/SimulatedDrive.h"

#include <QTest>

// Pins down two free functions: one turns the drive's mode byte and the state already held into
// the next player state, the other picks the poll interval for a state. Each data function fills a
// table, and the slot of the same name runs once per row. The first test asks a player opened on a
// simulated drive whose mode is forced; the second needs no drive.
class TestPlayerState : public QObject
{
    Q_OBJECT

private slots:
    void queryPlayerState_data();
    void queryPlayerState();
    void pollInterval_data();
    void pollInterval();
};

void TestPlayerState::queryPlayerState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<TPlayerState>("current");
    QTest::addColumn<TPlayerState>("expected");

    QTest::newRow("not ready") << 0 << psPlaying << psNoDisc;
    QTest::newRow("stopped") << 1 << psPlaying << psStopped;
    QTest::newRow("stopped from initial") << 1 << psInitial << psStopped;
    // A stopped device does not end a pause: mode 1 gives psStopped from playing or initial, but
    // psPaused stays.
    QTest::newRow("stopped keeps paused") << 1 << psPaused << psPaused;
    QTest::newRow("playing") << 2 << psStopped << psPlaying;
    QTest::newRow("recording") << 3 << psPlaying << psNoDisc;
    QTest::newRow("seeking") << 4 << psPlaying << psNoDisc;
    QTest::newRow("paused") << 5 << psStopped << psPaused;
    QTest::newRow("door open") << 6 << psPlaying << psNoDisc;
    // Modes 7, 64 and 127 name no state here, so the state passed in comes back unchanged.
    QTest::newRow("7 keeps initial") << 7 << psInitial << psInitial;
    QTest::newRow("7 keeps playing") << 7 << psPlaying << psPlaying;
    QTest::newRow("64 keeps no disc") << 64 << psNoDisc << psNoDisc;
    QTest::newRow("127 keeps paused") << 127 << psPaused << psPaused;
    // The top bit makes no difference: 0x82 & 0x7F is 2, playing, and 0xFF counts as 127, which
    // keeps the state.
    QTest::newRow("0x82 is playing") << 0x82 << psStopped << psPlaying;
    QTest::newRow("0x81 keeps paused") << 0x81 << psPaused << psPaused;
    QTest::newRow("0x86 is door open") << 0x86 << psPlaying << psNoDisc;
    QTest::newRow("0xFF keeps initial") << 0xFF << psInitial << psInitial;
}

void TestPlayerState::queryPlayerState()
{
    QFETCH(int, mode);
    QFETCH(TPlayerState, current);
    QFETCH(TPlayerState, expected);
    auto owned = std::make_unique<SimulatedDrive>();
    // The reference stays good after the move below, which hands over the pointer, not the object.
    SimulatedDrive& drive = *owned;
    drive.insertDisc(SimulatedDrive::audioDisc({60}));
    TMediaPlayer player(std::move(owned));
    player.Open();
    drive.forceMode(std::uint8_t(mode));

    QCOMPARE(QueryPlayerState(player, current), expected);
}

void TestPlayerState::pollInterval_data()
{
    QTest::addColumn<TPlayerState>("state");
    QTest::addColumn<int>("interval");
    QTest::newRow("playing") << psPlaying << 200;
    QTest::newRow("paused") << psPaused << 1000;
    QTest::newRow("stopped") << psStopped << 1000;
    QTest::newRow("no disc") << psNoDisc << 1000;
    QTest::newRow("initial") << psInitial << 1000;
}

void TestPlayerState::pollInterval()
{
    QFETCH(TPlayerState, state);
    QTEST(PollIntervalFor(state), "interval");
}

QTEST_GUILESS_MAIN(TestPlayerState)
#include "tst_playerstate.moc"
