// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/transport/TransportRig.h"

#include <functional>
#include <map>

// The transport commands over a simulated drive: what each sends to the device, in order, and
// the state it leaves. Tracks of 60 s start at 2000, 62000 and 122000 ms.
class TestTransport : public QObject
{
    Q_OBJECT
private slots:
    void command_data();
    void command();
    void nextAndPrevPassOverDataTracks_data();
    void nextAndPrevPassOverDataTracks();
    void ejectInNoDiscClosesTheDoorEveryTime();
    void ejectForgetsTheDiscThatThePollFindsAgain();
    void closeDoorErrorsAreDropped();
    void commandOnClosedDeviceRaises_data();
    void commandOnClosedDeviceRaises();
};

using Handler = std::function<void(Transport&, int line)>;

static const std::map<QString, Handler>& handlers()
{
    static const std::map<QString, Handler> all{
        {"MMPlayClick", [](Transport& t, int) { t.MMPlayClick(); }},
        {"MMPauseClick", [](Transport& t, int) { t.MMPauseClick(); }},
        {"MMStopClick", [](Transport& t, int) { t.MMStopClick(); }},
        {"MMForwardClick", [](Transport& t, int) { t.MMForwardClick(); }},
        {"MMRewindClick", [](Transport& t, int) { t.MMRewindClick(); }},
        {"MMNextClick", [](Transport& t, int) { t.MMNextClick(); }},
        {"MMPrevClick", [](Transport& t, int) { t.MMPrevClick(); }},
        {"MMEjectClick", [](Transport& t, int) { t.MMEjectClick(); }},
        {"TrackListClick", [](Transport& t, int line) { t.TrackListClick(line); }},
    };
    return all;
}

constexpr int kMarkUntouched = 12345;
constexpr int kKeep = -1;

void TestTransport::command_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("track");
    QTest::addColumn<int>("elapsed");
    QTest::addColumn<int>("line"); // the picked line, for TrackListClick
    QTest::addColumn<int>("after");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<DeviceMode>("device");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("markTrack"); // the track whose end TrackEndMark names, or kKeep
    using L = QStringList;
    const auto Playing = DeviceMode::Playing, Stopped = DeviceMode::Stopped,
               Paused = DeviceMode::Paused, Open = DeviceMode::Open;
    // A seek leaves the device standing, so the Resume after it falls back to Play.
    const L restart2{"pause", "seek 62000", "resume", "play", "play"};

    QTest::newRow("Play, paused: plays on")
        << "MMPlayClick" << int(psPaused) << 2 << 7000 << 0 << int(psPlaying) << L{"play"}
        << Playing << L{"layout playing"} << kKeep;
    QTest::newRow("Play, playing: the track again")
        << "MMPlayClick" << int(psPlaying) << 2 << 7000 << 0 << int(psPlaying) << restart2
        << Playing << L{"layout playing"} << 2;
    QTest::newRow("Play, stopped: the track from its start")
        << "MMPlayClick" << int(psStopped) << 2 << 7000 << 0 << int(psPlaying)
        << L{"seek 62000", "play"} << Playing << L{"layout playing"} << 2;
    QTest::newRow("Play, stopped at the end of the disc: the last track again")
        << "MMPlayClick" << int(psStopped) << 3 << 60000 << 0 << int(psPlaying)
        << L{"seek 122000", "play"} << Playing << L{"layout playing"} << 3;
    QTest::newRow("Pause, playing")
        << "MMPauseClick" << int(psPlaying) << 2 << 7000 << 0 << int(psPaused) << L{"pause"}
        << Paused << L{"layout paused"} << kKeep;
    QTest::newRow("Pause, paused: the toggle plays on")
        << "MMPauseClick" << int(psPaused) << 2 << 7000 << 0 << int(psPaused) << L{"resume"}
        << Playing << L{"layout paused"} << kKeep;
    QTest::newRow("Stop, playing: the stopped layout's Play, then Stop")
        << "MMStopClick" << int(psPlaying) << 2 << 7000 << 0 << int(psStopped) << L{"play", "stop"}
        << Stopped << L{"layout stopped"} << kKeep;
    QTest::newRow("Stop, paused") << "MMStopClick" << int(psPaused) << 2 << 7000 << 0
                                  << int(psStopped) << L{"play", "stop"} << Stopped
                                  << L{"layout stopped"} << kKeep;
    QTest::newRow("Forward click tidies the buttons only")
        << "MMForwardClick" << int(psPlaying) << 2 << 7000 << 0 << int(psPlaying) << L{} << Playing
        << L{"layout playing", "raise forward"} << kKeep;
    QTest::newRow("Rewind click, paused")
        << "MMRewindClick" << int(psPaused) << 2 << 7000 << 0 << int(psPaused) << L{} << Paused
        << L{"layout paused", "raise rewind"} << kKeep;
    QTest::newRow("Next") << "MMNextClick" << int(psPlaying) << 1 << 7000 << 0 << int(psPlaying)
                          << restart2 << Playing << L{"select 2", "layout playing"} << 2;
    QTest::newRow("Next on the last track: the layout only")
        << "MMNextClick" << int(psPlaying) << 3 << 7000 << 0 << int(psPlaying) << L{} << Playing
        << L{"layout playing"} << kKeep;
    QTest::newRow("Prev 5001 ms in: the track again")
        << "MMPrevClick" << int(psPlaying) << 2 << 5001 << 0 << int(psPlaying) << restart2
        << Playing << L{"layout playing"} << kKeep;
    QTest::newRow("Prev 5000 ms in: the track before")
        << "MMPrevClick" << int(psPlaying) << 2 << 5000 << 0 << int(psPlaying)
        << L{"pause", "seek 2000", "resume", "play", "play"} << Playing
        << L{"select 1", "layout playing"} << 1;
    QTest::newRow("Prev on track 1 within 5000 ms: the layout only")
        << "MMPrevClick" << int(psPlaying) << 1 << 5000 << 0 << int(psPlaying) << L{} << Playing
        << L{"layout playing"} << kKeep;
    QTest::newRow("Eject, no disc: closes the door")
        << "MMEjectClick" << int(psNoDisc) << 2 << 7000 << 0 << int(psNoDisc) << L{"closeDoor"}
        << Stopped << L{} << kKeep;
    QTest::newRow("Eject, playing")
        << "MMEjectClick" << int(psPlaying) << 2 << 7000 << 0 << int(psNoDisc) << L{"openDoor"}
        << Open << L{"clear", "raise eject"} << kKeep;
    QTest::newRow("Eject, paused")
        << "MMEjectClick" << int(psPaused) << 2 << 7000 << 0 << int(psNoDisc) << L{"openDoor"}
        << Open << L{"clear", "raise eject"} << kKeep;
    QTest::newRow("Track list, another track while playing")
        << "TrackListClick" << int(psPlaying) << 1 << 7000 << 2 << int(psPlaying)
        << L{"pause", "seek 122000", "resume", "play", "play"} << Playing << L{"caption Parça 3"}
        << 3;
    QTest::newRow("Track list, another track while stopped: 00:00 and no play")
        << "TrackListClick" << int(psStopped) << 1 << 7000 << 1 << int(psStopped) << L{"seek 62000"}
        << Stopped << L{"caption Parça 2", "time 0 2"} << 2;
    QTest::newRow("Track list, another track while paused")
        << "TrackListClick" << int(psPaused) << 3 << 7000 << 0 << int(psPaused) << L{"seek 2000"}
        << Stopped << L{"caption Parça 1", "time 0 1"} << 1;
    QTest::newRow("Track list, the current track: nothing")
        << "TrackListClick" << int(psPlaying) << 2 << 7000 << 1 << int(psPlaying) << L{} << Playing
        << L{} << kKeep;
}

void TestTransport::command()
{
    QFETCH(QString, handler);
    QFETCH(int, before);
    QFETCH(int, track);
    QFETCH(int, elapsed);
    QFETCH(int, line);
    QFETCH(QStringList, sent);
    QFETCH(DeviceMode, device);
    QFETCH(QStringList, shown);
    QFETCH(int, markTrack);
    TransportRig rig;
    rig.stand(TPlayerState(before), track, elapsed);
    rig.model.TrackEndMark = kMarkUntouched;

    handlers().at(handler)(*rig.transport, line);

    QTEST(int(rig.model.PlayerState), "after");
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(int(rig.player->Mode()), int(device));
    QCOMPARE(rig.view.calls, shown);
    // Forgetting the disc empties its identifier; the window only shows it.
    QCOMPARE(rig.model.DiscId.isEmpty(), shown.contains(QStringLiteral("clear")));
    QCOMPARE(rig.model.TrackEndMark,
             markTrack == kKeep ? kMarkUntouched : rig.loop->TrackEndPosition(markTrack));
}

void TestTransport::nextAndPrevPassOverDataTracks_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<int>("dataTrack");
    QTest::addColumn<int>("track");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("selected"); // 0: the selection stays
    using L = QStringList;
    QTest::newRow("Next over a data track")
        << "MMNextClick" << 2 << 1 << L{"pause", "seek 122000", "resume", "play", "play"} << 3;
    QTest::newRow("Prev over a data track")
        << "MMPrevClick" << 2 << 3 << L{"pause", "seek 2000", "resume", "play", "play"} << 1;
    QTest::newRow("Next before a data track at the end: the layout only")
        << "MMNextClick" << 3 << 2 << L{} << 0;
    QTest::newRow("Prev after a data track at the start: the layout only")
        << "MMPrevClick" << 1 << 2 << L{} << 0;
}

// Next and Prev land on audio tracks only; with none in that direction they do what they do on
// the last or the first track.
void TestTransport::nextAndPrevPassOverDataTracks()
{
    QFETCH(QString, handler);
    QFETCH(int, dataTrack);
    QFETCH(int, track);
    QFETCH(QStringList, sent);
    QFETCH(int, selected);
    TransportRig rig;
    rig.model.DataTracks[std::size_t(dataTrack)] = true;
    rig.stand(psPlaying, track, 1000);
    handlers().at(handler)(*rig.transport, 0);
    QCOMPARE(rig.drive->log(), sent);
    QCOMPARE(rig.view.selected, selected ? selected : track);
    QCOMPARE(rig.model.CurrentTrack, selected ? selected : track);
    QCOMPARE(rig.model.PlayerState, psPlaying);
}

void TestTransport::ejectInNoDiscClosesTheDoorEveryTime()
{
    TransportRig rig;
    rig.stand(psNoDisc, 1, 0);
    rig.drive->setDoorOpen(false); // the door is closed already: the command goes all the same
    rig.transport->MMEjectClick();
    rig.transport->MMEjectClick();
    QCOMPARE(rig.drive->log(), QStringList({"closeDoor", "closeDoor"}));
    QCOMPARE(rig.model.PlayerState, psNoDisc);
    QCOMPARE(rig.view.calls, QStringList());
}

void TestTransport::ejectForgetsTheDiscThatThePollFindsAgain()
{
    TransportRig rig;
    rig.drive->setCanEject(false); // the disc stays in, but the player forgets it
    rig.player->Open();
    rig.stand(psPlaying, 2, 7000);
    rig.transport->MMEjectClick();
    QCOMPARE(rig.model.PlayerState, psNoDisc);
    QCOMPARE(rig.drive->log(), QStringList());
    rig.forget();
    rig.loop->TickerTimer();
    QCOMPARE(rig.model.PlayerState, psPlaying);
    QVERIFY(rig.view.calls.contains(QStringLiteral("disc 3 1")));
    QCOMPARE(rig.model.CurrentTrack, 1);
}

void TestTransport::closeDoorErrorsAreDropped()
{
    TransportRig rig;
    rig.stand(psNoDisc, 1, 0);
    rig.drive->refuse(QStringLiteral("closeDoor"), 99, QStringLiteral("jammed"));
    rig.transport->MMEjectClick();
    rig.player->Close();
    rig.transport->MMEjectClick(); // no device at all: still nothing raised
    QCOMPARE(rig.model.PlayerState, psNoDisc);
}

void TestTransport::commandOnClosedDeviceRaises_data()
{
    QTest::addColumn<QString>("handler");
    QTest::addColumn<int>("before");
    for (const char* name : {"MMPlayClick", "MMPauseClick", "MMStopClick", "MMNextClick",
                             "MMPrevClick", "MMEjectClick"})
        QTest::newRow(name) << QString::fromLatin1(name) << int(psPlaying);
    QTest::newRow("TrackListClick while playing") << "TrackListClick" << int(psPlaying);
}

void TestTransport::commandOnClosedDeviceRaises()
{
    QFETCH(QString, handler);
    QFETCH(int, before);
    TransportRig rig;
    rig.stand(TPlayerState(before), 1, 7000);
    rig.player->Close();
    rig.forget();
    try {
        handlers().at(handler)(*rig.transport, 2);
        QFAIL("no error raised");
    } catch (const EMCIDeviceError& error) {
        QCOMPARE(error.message(), QStringLiteral("No MCI device open"));
    }
    QCOMPARE(rig.drive->log(), QStringList());
}

QTEST_GUILESS_MAIN(TestTransport)
#include "tst_transport.moc"
