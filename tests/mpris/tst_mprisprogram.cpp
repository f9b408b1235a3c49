// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "record/DiscRecord.h"
#include "tests/support/LocalMusicBrainz.h"
#include "tests/support/MixerStreams.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <algorithm>
#include <optional>

// What players announce on the bus: Seeked positions and changed player properties, each with
// its sender, so that a late word from the player of an earlier test does not count.
class BusListener : public QObject
{
    Q_OBJECT
public:
    QString player; // the unique bus name of the player under test

    bool listen();
    void clear()
    {
        m_seeked.clear();
        m_changes.clear();
    }
    QList<qlonglong> seeked() const { return fromPlayer(m_seeked); }
    QList<QVariantMap> changes() const { return fromPlayer(m_changes); }
    bool toldOf(const QString& property, const QVariant& value) const
    {
        const QList<QVariantMap> all = changes();
        return std::any_of(all.begin(), all.end(), [&](const QVariantMap& change) {
            return change.value(property) == value;
        });
    }

public slots:
    void onSeeked(qlonglong position, const QDBusMessage& message)
    {
        m_seeked.append({message.service(), position});
    }
    void onPropertiesChanged(const QString&, const QVariantMap& changed, const QStringList&,
                             const QDBusMessage& message)
    {
        m_changes.append({message.service(), changed});
    }

private:
    template <typename T> QList<T> fromPlayer(const QList<std::pair<QString, T>>& heard) const
    {
        QList<T> values;
        for (const auto& [sender, value] : heard)
            if (sender == player)
                values << value;
        return values;
    }

    QList<std::pair<QString, qlonglong>> m_seeked;
    QList<std::pair<QString, QVariantMap>> m_changes;
};

// The real program on a disc image, playing into the private sound server, steered and read
// by playerctl over a private session bus (the test runs under dbus-run-session). The disc is
// three silent minutes, so no track ends by itself while a test runs; every wait has a deadline.
class TestMprisProgram : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void metadataOfTheNamedDisc();
    void transportSeenInTheState();
    void nextOfferedUntilTheLastTrack();
    void loopStatusBothWays();
    void positionAfterASeek();
    void volumeIsTheStreamsVolume();
    void coverOfADiscMusicBrainzNamed();
    void quitStopsAndLeavesTheBus();
    void noSessionBusNoWord();

private:
    void startPlayer(const QProcessEnvironment& env, const QString& cue = {});
    QProcessEnvironment playerEnvironment() const;
    // playerctl's answer for this player, trimmed; empty when it failed.
    static QString playerctl(const QStringList& arguments);
    static bool listed();

    QTemporaryDir m_dir;
    BusListener m_bus;
    QString m_cue;
    QString m_discId;
    std::unique_ptr<QProcess> m_player;
};

namespace {

constexpr int StartTimeoutMs = 30000; // a loaded two-core machine builds while this runs
constexpr int StepTimeoutMs = 10000;
constexpr int TrackSeconds = 60;
constexpr int BytesPerSecond = 44100 * 4;
const QString Player = QStringLiteral("zeltrix_cdplayer");
const QString BusName = QStringLiteral("org.mpris.MediaPlayer2.zeltrix_cdplayer");
const QString ObjectPath = QStringLiteral("/org/mpris/MediaPlayer2");

QString metadataLine()
{
    return QStringLiteral("{{xesam:trackNumber}}|{{xesam:title}}|{{xesam:album}}|"
                          "{{xesam:artist}}|{{mpris:length}}|{{mpris:trackid}}");
}

} // namespace

void TestMprisProgram::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS"), "run under dbus-run-session");
    // Silence, written sparse: three tracks of a minute each.
    QFile bin(m_dir.filePath(QStringLiteral("silence.bin")));
    QVERIFY(bin.open(QIODevice::WriteOnly));
    QVERIFY(bin.resize(qint64(3) * TrackSeconds * BytesPerSecond));
    bin.close();
    m_cue = m_dir.filePath(QStringLiteral("silence.cue"));
    QFile cue(m_cue);
    QVERIFY(cue.open(QIODevice::WriteOnly));
    cue.write("FILE \"silence.bin\" BINARY\n"
              "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
              "  TRACK 02 AUDIO\n    INDEX 01 01:00:00\n"
              "  TRACK 03 AUDIO\n    INDEX 01 02:00:00\n");
    cue.close();

    // The catalog names the disc, as the user would have.
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(m_dir.filePath(QStringLiteral("zeltrix.ini"))));
    TDiscRecord disc;
    disc.TrackCount = 3;
    for (int track = 1; track <= 3; ++track)
        disc.trackRef(track).Length = TrackSeconds * 1000;
    m_discId = MakeDiscId(disc);
    disc.Title = TShortText::fromString(QStringLiteral("Gece Yarısı"));
    disc.Artist = TShortText::fromString(QStringLiteral("Barış"));
    disc.trackRef(1).Name = TShortText::fromString(QStringLiteral("Açılış"));
    disc.trackRef(2).Name = TShortText::fromString(QStringLiteral("İkinci Şarkı"));
    WriteCatalog(m_discId, disc);

    for (const char* folder : {"data", "config", "run"})
        QVERIFY(QDir(m_dir.path()).mkpath(QString::fromLatin1(folder)));
    QVERIFY(QFile::setPermissions(m_dir.filePath(QStringLiteral("run")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(m_bus.listen());
}

void TestMprisProgram::init()
{
    m_bus.clear();
    QFile::remove(m_dir.filePath(QStringLiteral("config/mimeapps.list")));
}

void TestMprisProgram::cleanup()
{
    if (m_player && m_player->state() != QProcess::NotRunning) {
        m_player->terminate();
        if (!m_player->waitForFinished(StepTimeoutMs))
            m_player->kill();
        m_player->waitForFinished(StepTimeoutMs);
    }
    if (m_player && QTest::currentTestFailed())
        qWarning().noquote() << "player said:" << m_player->readAllStandardError();
    m_player.reset();
    // Gone with the program.
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), StepTimeoutMs);
}

QProcessEnvironment TestMprisProgram::playerEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), m_dir.filePath(QStringLiteral("cache")));
    return env;
}

void TestMprisProgram::startPlayer(const QProcessEnvironment& env, const QString& cue)
{
    m_player = std::make_unique<QProcess>();
    m_player->setProcessEnvironment(env);
    m_player->start(QStringLiteral(PLAYER_PROGRAM),
                    {QStringLiteral("--device"), cue.isEmpty() ? m_cue : cue});
    QVERIFY(m_player->waitForStarted(StepTimeoutMs));
    if (!env.contains(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")))
        return;
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    QTRY_VERIFY_WITH_TIMEOUT(bus->isServiceRegistered(BusName), StartTimeoutMs);
    m_bus.player = bus->serviceOwner(BusName);
}

QString TestMprisProgram::playerctl(const QStringList& arguments)
{
    QProcess client;
    client.start(QStringLiteral("playerctl"), QStringList{"--player", Player} + arguments);
    if (!client.waitForFinished(StepTimeoutMs) || client.exitCode() != 0) {
        qDebug() << "playerctl" << arguments << client.readAllStandardError();
        return {};
    }
    return QString::fromUtf8(client.readAllStandardOutput()).trimmed();
}

bool TestMprisProgram::listed()
{
    QProcess client;
    client.start(QStringLiteral("playerctl"), {QStringLiteral("--list-all")});
    client.waitForFinished(StepTimeoutMs);
    return QString::fromUtf8(client.readAllStandardOutput()).split('\n').contains(Player);
}

void TestMprisProgram::metadataOfTheNamedDisc()
{
    startPlayer(playerEnvironment());
    QTRY_VERIFY_WITH_TIMEOUT(listed(), StartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StartTimeoutMs);
    const QString trackId = QStringLiteral("/org/zeltrix/cdplayer/disc_%1/track_1").arg(m_discId);
    QCOMPARE(playerctl({"metadata", "--format", metadataLine()}),
             QStringLiteral("1|Açılış|Gece Yarısı|Barış|60000000|'%1'").arg(trackId));
    // A disc image is its cue sheet.
    QCOMPARE(playerctl({"metadata", "xesam:url"}),
             QString::fromLatin1(QUrl::fromLocalFile(m_cue).toEncoded()));

    QDBusInterface root(BusName, ObjectPath, QStringLiteral("org.mpris.MediaPlayer2"));
    QCOMPARE(root.property("Identity").toString(), QStringLiteral("Zeltrix CD Player"));
    QCOMPARE(root.property("DesktopEntry").toString(), QStringLiteral("zeltrix-cdplayer"));
    QCOMPARE(root.property("CanQuit").toBool(), true);
    QCOMPARE(root.property("CanRaise").toBool(), true);
    QCOMPARE(root.property("HasTrackList").toBool(), false);
    // OpenUri cannot change the disc, so no scheme is offered to it.
    QCOMPARE(root.property("SupportedUriSchemes").toStringList(), QStringList());
    QCOMPARE(root.property("SupportedMimeTypes").toStringList(), QStringList());
    QDBusInterface player(BusName, ObjectPath, QStringLiteral("org.mpris.MediaPlayer2.Player"));
    const QDBusMessage answer =
        player.call(QStringLiteral("OpenUri"), QStringLiteral("cdda://sr0"));
    QCOMPARE(answer.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(answer.errorName(), QStringLiteral("org.freedesktop.DBus.Error.NotSupported"));
}

void TestMprisProgram::transportSeenInTheState()
{
    startPlayer(playerEnvironment());
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StartTimeoutMs);
    const QString number = QStringLiteral("{{xesam:trackNumber}} {{xesam:title}}");

    playerctl({"next"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "--format", number}),
                              QStringLiteral("2 İkinci Şarkı"), StepTimeoutMs);
    playerctl({"previous"}); // early in track 2: back to track 1
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "--format", number}),
                              QStringLiteral("1 Açılış"), StepTimeoutMs);
    playerctl({"play-pause"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Paused"), StepTimeoutMs);
    playerctl({"play-pause"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StepTimeoutMs);
    playerctl({"stop"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Stopped"), StepTimeoutMs);
    playerctl({"play"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StepTimeoutMs);
}

void TestMprisProgram::nextOfferedUntilTheLastTrack()
{
    startPlayer(playerEnvironment());
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StartTimeoutMs);
    const QString number = QStringLiteral("{{xesam:trackNumber}}");
    playerctl({"next"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "--format", number}), QStringLiteral("2"),
                              StepTimeoutMs);
    playerctl({"next"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "--format", number}), QStringLiteral("3"),
                              StepTimeoutMs);
    // On the last track Next does nothing, in every play mode: the desktop is told so.
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.toldOf("CanGoNext", false), StepTimeoutMs);
    QDBusInterface player(BusName, ObjectPath, QStringLiteral("org.mpris.MediaPlayer2.Player"));
    QCOMPARE(player.property("CanGoNext").toBool(), false);
    QCOMPARE(player.property("CanGoPrevious").toBool(), true);
    playerctl({"loop", "Playlist"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"loop"}), QStringLiteral("Playlist"), StepTimeoutMs);
    QCOMPARE(player.property("CanGoNext").toBool(), false);
}

void TestMprisProgram::loopStatusBothWays()
{
    startPlayer(playerEnvironment());
    // Steady once the desktop has been told that the disc plays.
    QTRY_VERIFY_WITH_TIMEOUT(m_bus.toldOf("PlaybackStatus", "Playing"), StartTimeoutMs);
    QCOMPARE(playerctl({"loop"}), QStringLiteral("None"));
    for (const QString status : {"Track", "Playlist", "None"}) {
        m_bus.clear();
        playerctl({"loop", status});
        QTRY_COMPARE_WITH_TIMEOUT(playerctl({"loop"}), status, StepTimeoutMs);
        // The desktop is told at the next poll, of what changed only.
        QTRY_VERIFY_WITH_TIMEOUT(m_bus.toldOf("LoopStatus", status), StepTimeoutMs);
        QCOMPARE(m_bus.changes(), (QList<QVariantMap>{{{"LoopStatus", status}}}));
    }
}

void TestMprisProgram::positionAfterASeek()
{
    startPlayer(playerEnvironment());
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StartTimeoutMs);
    playerctl({"pause"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Paused"), StepTimeoutMs);

    m_bus.clear();
    playerctl({"position", "30"}); // SetPosition on the current track
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"position"}), QStringLiteral("30.000000"), StepTimeoutMs);
    playerctl({"position", "5+"}); // Seek
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"position"}), QStringLiteral("35.000000"), StepTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_bus.seeked(), (QList<qlonglong>{30000000, 35000000}),
                              StepTimeoutMs);

    // And plays on from there.
    playerctl({"play"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StepTimeoutMs);
    const double position = playerctl({"position"}).toDouble();
    QVERIFY2(position >= 35.0 && position < 35.0 + StepTimeoutMs / 1000.0,
             qPrintable(QString::number(position)));
}

void TestMprisProgram::volumeIsTheStreamsVolume()
{
    startPlayer(playerEnvironment());
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StartTimeoutMs);
    const qint64 pid = m_player->processId();
    // Whether the sound server's mixer shows the player's stream at `volume`.
    const auto streamAt = [pid](double volume) {
        const std::optional<MixerStream> stream = newestStreamOf(pid);
        return stream && stream->volumes == QList<double>{volume, volume};
    };
    playerctl({"volume", "0.5"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"volume"}), QStringLiteral("0.500000"), StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(streamAt(0.5), StepTimeoutMs);

    // Above 100 % in the mixer: read back as it is, and kept when a seek starts a new stream.
    const std::optional<MixerStream> stream = newestStreamOf(pid);
    QVERIFY(stream);
    QVERIFY(setStreamVolume(stream->index, QStringLiteral("125%")));
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"volume"}), QStringLiteral("1.250000"), StepTimeoutMs);
    playerctl({"position", "30"});
    QTRY_VERIFY_WITH_TIMEOUT(newestStreamOf(pid).value_or(*stream).index != stream->index,
                             StepTimeoutMs);
    QVERIFY(streamAt(1.25));
    QCOMPARE(playerctl({"volume"}), QStringLiteral("1.250000"));

    // The desktop itself goes no louder than the disc: the mixer is the way above 100 %.
    playerctl({"volume", "2"});
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"volume"}), QStringLiteral("1.000000"), StepTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(streamAt(1.0), StepTimeoutMs);
}

void TestMprisProgram::coverOfADiscMusicBrainzNamed()
{
    // A disc the catalog does not know: 50, 60 and 70 seconds of silence.
    QFile bin(m_dir.filePath(QStringLiteral("unnamed.bin")));
    QVERIFY(bin.open(QIODevice::WriteOnly));
    QVERIFY(bin.resize(qint64(180) * BytesPerSecond));
    bin.close();
    const QString cue = m_dir.filePath(QStringLiteral("unnamed.cue"));
    QFile sheet(cue);
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("FILE \"unnamed.bin\" BINARY\n"
                "  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                "  TRACK 02 AUDIO\n    INDEX 01 00:50:00\n"
                "  TRACK 03 AUDIO\n    INDEX 01 01:50:00\n");
    sheet.close();

    // MusicBrainz knows the disc by its ID; the Cover Art Archive sends the asker on to the
    // archive, which has the picture.
    const QByteArray release = "0b0b0b0b-0000-4000-8000-0000000000c0";
    const QByteArray jpeg = QByteArray::fromHex("ffd8ffe000104a464946") + QByteArray(2000, 'j');
    LocalMusicBrainz service;
    service.onRequest = [&] {
        const QByteArray path =
            service.requestLine(int(service.requests().size()) - 1).split(' ').value(1);
        if (path.startsWith("/ws/2/discid/")) {
            const QByteArray discId = path.mid(13).split('?').value(0);
            service.answerJson(R"({"releases":[{"id":")" + release +
                               R"(","title":"Kapaklı Plak","artist-credit":[{"name":"Sanatçı"}],)"
                               R"("media":[{"discs":[{"id":")" +
                               discId +
                               R"("}],"tracks":[{"title":"Bir"},{"title":"İki"},)"
                               R"({"title":"Üç"}]}]}]})");
        } else if (path.startsWith("/caa/release/" + release + "/front-250")) {
            service.enqueue({307, "", "Location: /archive/mbid-c0/thumb250.jpg\r\n"});
        } else if (path.startsWith("/archive/")) {
            service.enqueue({200, jpeg, "Content-Type: image/jpeg\r\n"});
        }
    };
    QProcessEnvironment env = playerEnvironment();
    env.insert(QStringLiteral("ZELTRIX_MUSICBRAINZ"), service.url().toString());
    env.insert(QStringLiteral("ZELTRIX_COVERART"),
               service.url().toString() + QStringLiteral("/caa"));
    startPlayer(env, cue);

    const QString cover = m_dir.filePath(QStringLiteral("cache/zeltrix-cdplayer/covers/")) +
                          QString::fromLatin1(release) + QStringLiteral(".jpg");
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"metadata", "mpris:artUrl"}),
                              QString::fromLatin1(QUrl::fromLocalFile(cover).toEncoded()),
                              StartTimeoutMs);
    QCOMPARE(playerctl({"metadata", "--format", "{{xesam:album}}|{{xesam:title}}"}),
             QStringLiteral("Kapaklı Plak|Bir"));
    QFile kept(cover);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), jpeg);
    QCOMPARE(service.requests().size(), 3);
    QCOMPARE(service.mostAtOnce(), 1);
}

void TestMprisProgram::quitStopsAndLeavesTheBus()
{
    startPlayer(playerEnvironment());
    QTRY_COMPARE_WITH_TIMEOUT(playerctl({"status"}), QStringLiteral("Playing"), StartTimeoutMs);
    QDBusInterface root(BusName, ObjectPath, QStringLiteral("org.mpris.MediaPlayer2"));
    const QDBusMessage reply = root.call(QStringLiteral("Quit"));
    QCOMPARE(reply.type(), QDBusMessage::ReplyMessage);
    // No question waits for an answer: the program ends, registered as the audio-CD player.
    QTRY_COMPARE_WITH_TIMEOUT(m_player->state(), QProcess::NotRunning, StepTimeoutMs);
    QCOMPARE(m_player->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_player->exitCode(), 0);
    QVERIFY(QFile::exists(m_dir.filePath(QStringLiteral("config/mimeapps.list"))));
    QTRY_VERIFY_WITH_TIMEOUT(!listed(), StepTimeoutMs);
}

void TestMprisProgram::noSessionBusNoWord()
{
    QProcessEnvironment env = playerEnvironment();
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY")); // no bus to start for a display either
    startPlayer(env);
    // It plays as ever: its stream reaches the sound server.
    QTRY_VERIFY_WITH_TIMEOUT(newestStreamOf(m_player->processId()).has_value(), StartTimeoutMs);
    QVERIFY(!listed());
    QCOMPARE(m_player->state(), QProcess::Running);
    // Nothing but what the offscreen platform says of every window.
    QStringList said = QString::fromUtf8(m_player->readAllStandardError()).split('\n');
    said.removeAll(QStringLiteral("This plugin does not support propagateSizeHints()"));
    said.removeAll(QString());
    QCOMPARE(said, QStringList());
}

bool BusListener::listen()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.connect(QString(), ObjectPath, QStringLiteral("org.mpris.MediaPlayer2.Player"),
                       QStringLiteral("Seeked"), this, SLOT(onSeeked(qlonglong, QDBusMessage))) &&
           bus.connect(QString(), ObjectPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                       QStringLiteral("PropertiesChanged"), this,
                       SLOT(onPropertiesChanged(QString, QVariantMap, QStringList, QDBusMessage)));
}

QTEST_GUILESS_MAIN(TestMprisProgram)
#include "tst_mprisprogram.moc"
