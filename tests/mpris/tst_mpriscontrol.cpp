// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisControl.h"
#include "tests/mpris/RecordingRemote.h"

#include <QHash>
#include <QSignalSpy>
#include <QTest>
#include <limits>

// The remote control's rules, with a recording player and no bus: which command reaches the
// player in which state, seeking within the track, the play modes, and what the desktop is
// told when.
class TestMprisControl : public QObject
{
    Q_OBJECT
private slots:
    void commandsFollowTheButtons_data();
    void commandsFollowTheButtons();
    void seekStaysInTheTrack_data();
    void seekStaysInTheTrack();
    void setPositionTakesOnlyTheCurrentTrack_data();
    void setPositionTakesOnlyTheCurrentTrack();
    void loopStatusBothWays_data();
    void loopStatusBothWays();
    void volumeSetNoLouderThanTheDisc_data();
    void volumeSetNoLouderThanTheDisc();
    void volumeReadAsThePlayerHasIt();
    void metadataOfTheCurrentTrack();
    void desktopHearsOnlyOfChanges();
};

using Playback = RemoteState::Playback;

void TestMprisControl::commandsFollowTheButtons_data()
{
    QTest::addColumn<int>("playback");
    QTest::addColumn<bool>("enabled"); // every transport button
    QTest::addColumn<QString>("request");
    QTest::addColumn<QStringList>("commands");

    const int playing = int(Playback::Playing);
    const int paused = int(Playback::Paused);
    const int stopped = int(Playback::Stopped);
    QTest::newRow("play while stopped") << stopped << true << "play" << QStringList{"play"};
    QTest::newRow("play while paused resumes") << paused << true << "play" << QStringList{"play"};
    QTest::newRow("play while playing keeps playing") << playing << true << "play" << QStringList{};
    QTest::newRow("pause while playing") << playing << true << "pause" << QStringList{"pause"};
    QTest::newRow("pause while paused stays paused") << paused << true << "pause" << QStringList{};
    QTest::newRow("play-pause while playing")
        << playing << true << "playPause" << QStringList{"pause"};
    QTest::newRow("play-pause while paused")
        << paused << true << "playPause" << QStringList{"play"};
    QTest::newRow("play-pause while stopped")
        << stopped << true << "playPause" << QStringList{"play"};
    QTest::newRow("stop") << playing << true << "stop" << QStringList{"stop"};
    QTest::newRow("next") << playing << true << "next" << QStringList{"next"};
    QTest::newRow("previous") << playing << true << "previous" << QStringList{"previous"};
    QTest::newRow("raise") << stopped << false << "raise" << QStringList{"raise"};
    QTest::newRow("quit") << stopped << false << "quit" << QStringList{"quit"};
    for (const char* request : {"play", "pause", "playPause", "stop", "next", "previous"})
        QTest::addRow("%s with its button disabled", request)
            << (QByteArray(request) == "play" ? stopped : playing) << false << request
            << QStringList{};
}

void TestMprisControl::commandsFollowTheButtons()
{
    QFETCH(int, playback);
    QFETCH(bool, enabled);
    QFETCH(QString, request);
    QFETCH(QStringList, commands);
    RecordingRemote player;
    player.current = RecordingRemote::playingTrack();
    player.current.playback = Playback(playback);
    player.current.canPlay = player.current.canPause = player.current.canStop = enabled;
    player.current.canGoNext = player.current.canGoPrevious = enabled;
    MprisControl control(player);
    const QHash<QString, void (MprisControl::*)()> requests{
        {"play", &MprisControl::play},           {"pause", &MprisControl::pause},
        {"playPause", &MprisControl::playPause}, {"stop", &MprisControl::stop},
        {"next", &MprisControl::next},           {"previous", &MprisControl::previous},
        {"raise", &MprisControl::raise},         {"quit", &MprisControl::quit},
    };
    (control.*requests.value(request))();
    QCOMPARE(player.commands, commands);
}

void TestMprisControl::seekStaysInTheTrack_data()
{
    QTest::addColumn<qint64>("positionMs");
    QTest::addColumn<qint64>("offsetUs");
    QTest::addColumn<bool>("canSeek");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("seeked"); // Seeked signals

    QTest::newRow("forward") << qint64(10000) << qint64(5000000) << true
                             << QStringList{"seek 15000"} << 1;
    QTest::newRow("back") << qint64(10000) << qint64(-4000000) << true << QStringList{"seek 6000"}
                          << 1;
    QTest::newRow("back past the start: the start")
        << qint64(10000) << qint64(-60000000) << true << QStringList{"seek 0"} << 1;
    QTest::newRow("past the end: the next track")
        << qint64(170000) << qint64(10000000) << true << QStringList{"next"} << 0;
    QTest::newRow("the furthest back there is")
        << qint64(10000) << std::numeric_limits<qint64>::min() << true << QStringList{"seek 0"}
        << 1;
    QTest::newRow("the furthest on there is")
        << qint64(10000) << std::numeric_limits<qint64>::max() << true << QStringList{"next"} << 0;
    QTest::newRow("scan buttons disabled")
        << qint64(10000) << qint64(5000000) << false << QStringList{} << 0;
}

void TestMprisControl::seekStaysInTheTrack()
{
    QFETCH(qint64, positionMs);
    QFETCH(qint64, offsetUs);
    QFETCH(bool, canSeek);
    QFETCH(QStringList, commands);
    QFETCH(int, seeked);
    RecordingRemote player;
    player.current = RecordingRemote::playingTrack(180000);
    player.current.canSeek = canSeek;
    player.position = positionMs;
    MprisControl control(player);
    QSignalSpy spy(&control, &MprisControl::seeked);
    control.seek(offsetUs);
    QCOMPARE(player.commands, commands);
    QCOMPARE(spy.count(), seeked);
    if (seeked)
        QCOMPARE(spy.first().first().toLongLong(), player.position * 1000);
}

void TestMprisControl::setPositionTakesOnlyTheCurrentTrack_data()
{
    QTest::addColumn<QString>("trackId");
    QTest::addColumn<qint64>("positionUs");
    QTest::addColumn<QStringList>("commands");

    const QString current = QStringLiteral("/org/zeltrix/cdplayer/disc_0300/track_1");
    QTest::newRow("current track") << current << qint64(42000000) << QStringList{"seek 42000"};
    QTest::newRow("its end") << current << qint64(180000000) << QStringList{"seek 180000"};
    QTest::newRow("beyond its end") << current << qint64(180000001) << QStringList{};
    QTest::newRow("before its start") << current << qint64(-1) << QStringList{};
    QTest::newRow("another track, stale")
        << QStringLiteral("/org/zeltrix/cdplayer/disc_0300/track_2") << qint64(1000000)
        << QStringList{};
    QTest::newRow("no track") << QString::fromLatin1(MprisControl::NoTrack) << qint64(1000000)
                              << QStringList{};
}

void TestMprisControl::setPositionTakesOnlyTheCurrentTrack()
{
    QFETCH(QString, trackId);
    QFETCH(qint64, positionUs);
    QFETCH(QStringList, commands);
    RecordingRemote player;
    player.current = RecordingRemote::playingTrack(180000);
    MprisControl control(player);
    QCOMPARE(MprisControl::trackId(player.current),
             QStringLiteral("/org/zeltrix/cdplayer/disc_0300/track_1"));
    control.setPosition(trackId, positionUs);
    QCOMPARE(player.commands, commands);
}

void TestMprisControl::loopStatusBothWays_data()
{
    QTest::addColumn<int>("loop");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("set");
    QTest::addColumn<QStringList>("commands");

    using Loop = RemoteState::Loop;
    QTest::newRow("once, set Track") << int(Loop::None) << "None"
                                     << "Track" << QStringList{"loop Track"};
    QTest::newRow("once, set Playlist") << int(Loop::None) << "None"
                                        << "Playlist" << QStringList{"loop Playlist"};
    QTest::newRow("once, set None: nothing to press") << int(Loop::None) << "None"
                                                      << "None" << QStringList{};
    QTest::newRow("track repeat, set None") << int(Loop::Track) << "Track"
                                            << "None" << QStringList{"loop None"};
    QTest::newRow("disc repeat, set Track") << int(Loop::Playlist) << "Playlist"
                                            << "Track" << QStringList{"loop Track"};
    QTest::newRow("unknown status ignored") << int(Loop::Track) << "Track"
                                            << "Shuffle" << QStringList{};
}

void TestMprisControl::loopStatusBothWays()
{
    QFETCH(int, loop);
    QFETCH(QString, status);
    QFETCH(QString, set);
    QFETCH(QStringList, commands);
    RecordingRemote player;
    player.current = RecordingRemote::playingTrack();
    player.current.loop = RemoteState::Loop(loop);
    MprisControl control(player);
    QCOMPARE(control.loopStatus(), status);
    control.setLoopStatus(set);
    QCOMPARE(player.commands, commands);
}

void TestMprisControl::volumeSetNoLouderThanTheDisc_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<bool>("settable"); // false: a drive plays through its own output
    QTest::addColumn<QStringList>("commands");

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    QTest::newRow("half") << 0.5 << true << QStringList{"volume 0.5"};
    QTest::newRow("the disc's own") << 1.0 << true << QStringList{"volume 1"};
    QTest::newRow("2") << 2.0 << true << QStringList{"volume 1"};
    QTest::newRow("100, meant as 100 %") << 100.0 << true << QStringList{"volume 1"};
    QTest::newRow("1e308") << 1e308 << true << QStringList{"volume 1"};
    QTest::newRow("-1: silence") << -1.0 << true << QStringList{"volume 0"};
    QTest::newRow("NaN: ignored") << nan << true << QStringList{};
    QTest::newRow("infinite: ignored") << infinity << true << QStringList{};
    QTest::newRow("a drive's own output") << 0.5 << false << QStringList{};
}

void TestMprisControl::volumeSetNoLouderThanTheDisc()
{
    QFETCH(double, asked);
    QFETCH(bool, settable);
    QFETCH(QStringList, commands);
    RecordingRemote player;
    player.current = RecordingRemote::playingTrack();
    player.current.volumeSettable = settable;
    MprisControl control(player);
    control.setVolume(asked);
    QCOMPARE(player.commands, commands);
}

// Only what the desktop sets is capped: a volume above 100 % chosen in the sound server's own
// mixer is read back as it is, and told when it changes.
void TestMprisControl::volumeReadAsThePlayerHasIt()
{
    RecordingRemote player;
    player.current = RecordingRemote::playingTrack();
    MprisControl control(player);
    QSignalSpy spy(&control, &MprisControl::propertiesChanged);
    player.current.volume = 1.2;
    QCOMPARE(control.volume(), 1.2);
    control.refresh();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toMap(), (QVariantMap{{"Volume", 1.2}}));
}

void TestMprisControl::metadataOfTheCurrentTrack()
{
    RecordingRemote player;
    MprisControl control(player);
    QCOMPARE(control.metadata(), QVariantMap()); // no disc
    QCOMPARE(control.positionUs(), 0);

    player.current = RecordingRemote::playingTrack(200500);
    player.current.track = 3;
    player.current.album = QStringLiteral("Gece Yarısı");
    player.current.artist = QStringLiteral("Barış");
    player.current.url = QStringLiteral("cdda:///dev/sr0#3");
    player.current.artUrl = QStringLiteral("file:///home/u/.cache/zeltrix-cdplayer/covers/x.jpg");
    player.position = 1500;
    const QVariantMap metadata = control.metadata();
    QCOMPARE(metadata.value("mpris:trackid").toString(),
             QStringLiteral("/org/zeltrix/cdplayer/disc_0300/track_3"));
    QCOMPARE(metadata.value("mpris:length").toLongLong(), 200500000);
    QCOMPARE(metadata.value("xesam:trackNumber").toInt(), 3);
    QCOMPARE(metadata.value("xesam:title").toString(), QStringLiteral("Açılış"));
    QCOMPARE(metadata.value("xesam:album").toString(), QStringLiteral("Gece Yarısı"));
    QCOMPARE(metadata.value("xesam:artist").toStringList(), QStringList{"Barış"});
    QCOMPARE(metadata.value("xesam:url").toString(), player.current.url);
    QCOMPARE(metadata.value("mpris:artUrl").toString(), player.current.artUrl);
    QCOMPARE(control.positionUs(), 1500000);

    // Names the catalog lacks are left out, and so is a cover the disc does not have.
    player.current.title.clear();
    player.current.artUrl.clear();
    QVERIFY(!control.metadata().contains("xesam:title"));
    QVERIFY(!control.metadata().contains("mpris:artUrl"));
}

void TestMprisControl::desktopHearsOnlyOfChanges()
{
    RecordingRemote player;
    player.current = RecordingRemote::playingTrack();
    MprisControl control(player);
    QSignalSpy spy(&control, &MprisControl::propertiesChanged);

    player.position = 5000; // the music goes on: no property changes
    control.refresh();
    QCOMPARE(spy.count(), 0);

    player.current.playback = Playback::Paused;
    player.current.canGoNext = false;
    control.refresh();
    control.refresh();
    QCOMPARE(spy.count(), 1);
    const QVariantMap changed = spy.first().first().toMap();
    QCOMPARE(changed, (QVariantMap{{"PlaybackStatus", "Paused"}, {"CanGoNext", false}}));

    player.current.track = 2; // the next track: new metadata
    control.refresh();
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.last().first().toMap().keys(), QStringList{"Metadata"});
}

QTEST_GUILESS_MAIN(TestMprisControl)
#include "tst_mpriscontrol.moc"
