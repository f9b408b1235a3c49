// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/InstanceGuard.h"
#include "desktop/RuntimeFolder.h"
#include "record/LocalPath.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Outcome = InstanceGuard::Outcome;

namespace {

// Far longer than any answer takes on a loaded machine; a hand-over that finds its answers
// ends long before.
constexpr int kGenerousMs = 60000;
// A hand-over that has to wait out a copy that never answers waits half of this.
constexpr int kSilentCopyMs = 6000;

// A local socket without Qt: nothing reads from it or closes it behind the test's back.
struct RawSocket
{
    RawSocket() : fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~RawSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RawSocket(const RawSocket&) = delete;
    RawSocket& operator=(const RawSocket&) = delete;

    static sockaddr_un addressOf(const QString& path)
    {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        memcpy(address.sun_path, name.constData(),
               std::min(size_t(name.size()), sizeof address.sun_path - 1));
        return address;
    }
    bool connectTo(const QString& path) const { return connectTo(addressOf(path)); }
    bool connectTo(const sockaddr_un& address) const
    {
        return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    bool bindTo(const QString& path) const
    {
        const sockaddr_un address = addressOf(path);
        return ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }

    int fd;
};

} // namespace

class TestInstanceGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void titleMarksPlayer_data();
    void titleMarksPlayer();
    void answersOnItsSocket();
    void raiseSetsTheActivation();
    void discLineHandsOverTheDisc_data();
    void discLineHandsOverTheDisc();
    void socketComesAndGoesWithTheGuard();
    void misbehavingCopyIsDropped_data();
    void misbehavingCopyIsDropped();
    void otherUserIsTurnedAway();
    void socketPathTooLong();
    void nothingRunning();
    void handOver_data();
    void handOver();
    void activationTravels_data();
    void activationTravels();
    void lastPlayerIsRaised();
    void silentCopyDoesNotHang();
    void crowdIsAskedAtOnce_data();
    void crowdIsAskedAtOnce();
    void copyThatCannotAskEnds_data();
    void copyThatCannotAskEnds();
    void crashedCopyIsCleanedUp();
    void copyOutOfDescriptorsStillAnswers();
    void copyStillStartingIsWaitedFor_data();
    void copyStillStartingIsWaitedFor();

private:
    static QByteArray ask(const QString& socketPath, const QByteArray& requests, int answers);
    QProcessEnvironment copyEnvironment() const;
    QProcess* startCopy(const QStringList& arguments);
    static QByteArray stopAndReadOutput(QProcess* copy);
    QString socketOf(const QProcess* copy) const;

    std::unique_ptr<QTemporaryDir> m_runtime;
    std::vector<std::unique_ptr<QProcess>> m_copies;
};

void TestInstanceGuard::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
    qunsetenv("XDG_ACTIVATION_TOKEN");
    qunsetenv("DESKTOP_STARTUP_ID");
}

void TestInstanceGuard::cleanup()
{
    for (const auto& copy : m_copies) {
        copy->kill();
        copy->waitForFinished();
    }
    m_copies.clear();
    m_runtime.reset();
}

QProcessEnvironment TestInstanceGuard::copyEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("XDG_ACTIVATION_TOKEN"));
    env.remove(QStringLiteral("DESKTOP_STARTUP_ID"));
    return env;
}

QProcess* TestInstanceGuard::startCopy(const QStringList& arguments)
{
    auto copy = std::make_unique<QProcess>();
    copy->setProcessEnvironment(copyEnvironment());
    copy->start(QStringLiteral(GUARD_PEER), arguments);
    while (!copy->canReadLine() && copy->waitForReadyRead()) {
    }
    if (copy->readLine() != "LISTENING\n")
        return nullptr;
    m_copies.push_back(std::move(copy));
    return m_copies.back().get();
}

QByteArray TestInstanceGuard::stopAndReadOutput(QProcess* copy)
{
    copy->terminate();
    copy->waitForFinished();
    return copy->readAllStandardOutput();
}

QString TestInstanceGuard::socketOf(const QProcess* copy) const
{
    return m_runtime->path() + "/zeltrix-cdplayer/" + QString::number(copy->processId());
}

// Talks to a guard of this process through Qt's own client, so the event loop goes on.
QByteArray TestInstanceGuard::ask(const QString& socketPath, const QByteArray& requests,
                                  int answers)
{
    QLocalSocket client;
    client.connectToServer(socketPath);
    client.write(requests);
    QByteArray received;
    // Whatever has come when the wait runs out is for the caller to compare.
    static_cast<void>(
        QTest::qWaitFor([&] { return (received += client.readAll()).count('\n') >= answers; }));
    return received;
}

void TestInstanceGuard::titleMarksPlayer_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("marks");
    QTest::newRow("time display") << "CD Player:01 00.05 Yesterday" << true;
    QTest::newRow("prefix alone") << "CD Player" << true;
    QTest::newRow("lower-case p") << "CD player:01 00.05" << false;
    QTest::newRow("lower-case d") << "Cd Player:01 00.05" << false;
    QTest::newRow("too short") << "CD Playe" << false;
    QTest::newRow("leading blank") << " CD Player" << false;
    QTest::newRow("default title") << "Zeltrix-cdplayer" << false;
    QTest::newRow("empty") << "" << false;
}

void TestInstanceGuard::titleMarksPlayer()
{
    QFETCH(QString, title);
    QFETCH(bool, marks);
    QCOMPARE(InstanceGuard::titleMarksPlayer(title), marks);
}

void TestInstanceGuard::answersOnItsSocket()
{
    InstanceGuard guard;
    guard.setTitleProvider([] { return QStringLiteral("CD Player:01\nline two"); });
    QVERIFY(guard.listen());
    QCOMPARE(QFileInfo(guard.socketPath()).absolutePath(), m_runtime->path() + "/zeltrix-cdplayer");
    QSignalSpy raised(&guard, &InstanceGuard::raiseRequested);

    QCOMPARE(ask(guard.socketPath(), "TITLE?\nnonsense\nRAISE\n", 2),
             QByteArray("CD Player:01 line two\nOK\n"));
    QCOMPARE(raised.count(), 1);
}

// The window asks for the focus as it comes to the front; Qt's Wayland platform then looks for
// the token in the environment. A raise without one must not reuse an older one.
void TestInstanceGuard::raiseSetsTheActivation()
{
    InstanceGuard guard;
    QVERIFY(guard.listen());
    QList<InstanceGuard::Activation> seen;
    connect(&guard, &InstanceGuard::raiseRequested, this,
            [&seen] { seen.append(InstanceGuard::activationFromEnvironment()); });

    QCOMPARE(ask(guard.socketPath(),
                 "XDG-ACTIVATION-TOKEN wl-42\nDESKTOP-STARTUP-ID x11_TIME7\nRAISE\nRAISE\n", 2),
             QByteArray("OK\nOK\n"));
    QCOMPARE(ask(guard.socketPath(), "RAISE\n", 1), QByteArray("OK\n"));
    const QList<InstanceGuard::Activation> expected{{"wl-42", "x11_TIME7", {}, false}, {}, {}};
    QCOMPARE(seen.size(), expected.size());
    for (qsizetype i = 0; i < seen.size(); ++i) {
        QCOMPARE(seen.at(i).token, expected.at(i).token);
        QCOMPARE(seen.at(i).startupId, expected.at(i).startupId);
    }
}

void TestInstanceGuard::discLineHandsOverTheDisc_data()
{
    const QString path = QStringLiteral("/tmp/Şarkı listesi/100% disk 1.cue");
    const QByteArray disc = "DISC " + QFile::encodeName(path).toBase64() + '\n';
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<int>("answers");
    QTest::addColumn<QStringList>("opened"); // each with " play" for /play
    QTest::newRow("disc") << disc + "RAISE\n" << 1 << QStringList{path};
    QTest::newRow("disc and /play") << disc + "PLAY\nRAISE\n" << 1 << QStringList{path + " play"};
    QTest::newRow("one raise opens it once") << disc + "RAISE\nRAISE\n" << 2 << QStringList{path};
    QTest::newRow("no raise, no disc") << disc + "TITLE?\n" << 1 << QStringList{};
    QTest::newRow("/play alone opens nothing") << QByteArray("PLAY\nRAISE\n") << 1 << QStringList{};
    // A folder named in code page 1254 ("Müzik" with the byte 0xFC) arrives byte for byte.
    const QByteArray codePage = "/tmp/M\xfczik/disk.cue";
    QTest::newRow("folder named in a code page")
        << "DISC " + codePage.toBase64() + "\nRAISE\n"
        << 1 << QStringList{LocalPath::fromNative(codePage)};
    QTest::newRow("relative path") << "DISC " + QByteArray("disk.cue").toBase64() + "\nRAISE\n"
                                   << 1 << QStringList{};
    QTest::newRow("not base64") << QByteArray("DISC /tmp/a.cue\nRAISE\n") << 1 << QStringList{};
    QTest::newRow("NUL inside") << "DISC " + QByteArray("/tmp/a\0b", 8).toBase64() + "\nRAISE\n"
                                << 1 << QStringList{};
}

// The disc a new start names reaches the running copy whole, once, and only with a raise.
void TestInstanceGuard::discLineHandsOverTheDisc()
{
    QFETCH(QByteArray, stream);
    QFETCH(int, answers);
    QFETCH(QStringList, opened);
    InstanceGuard guard;
    guard.setTitleProvider([] { return QStringLiteral("CD Player"); });
    QVERIFY(guard.listen());
    QStringList seen;
    connect(&guard, &InstanceGuard::discRequested, this, [&seen](const QString& path, bool play) {
        seen << (play ? path + QStringLiteral(" play") : path);
    });
    QVERIFY(!ask(guard.socketPath(), stream, answers).isEmpty());
    QCOMPARE(seen, opened);
}

// A socket at our own path can only be one left by a dead process that had our id.
void TestInstanceGuard::socketComesAndGoesWithTheGuard()
{
    const QString path =
        instanceSocketFolder() + u'/' + QString::number(QCoreApplication::applicationPid());
    // Closed without its file going, as when a process dies.
    QVERIFY(RawSocket().bindTo(path));
    QVERIFY(QFileInfo::exists(path));
    {
        InstanceGuard guard;
        guard.setTitleProvider([] { return QStringLiteral("CD Player"); });
        QVERIFY(guard.listen());
        QCOMPARE(guard.socketPath(), path);
        QCOMPARE(ask(path, "TITLE?\n", 1), QByteArray("CD Player\n"));
    }
    QVERIFY(!QFileInfo::exists(path));
}

// Another program of ours could misbehave: the guard must let it go rather than keep its
// lines or wait for it to read, and go on answering.
void TestInstanceGuard::misbehavingCopyIsDropped_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::newRow("no line end") << QByteArray(256, 'x');
    QTest::newRow("line just too long") << QByteArray(InstanceGuard::MaxLineLength, 'x') + '\n';
    QTest::newRow("answers never read") << QByteArray("TITLE?\n").repeated(64);
}

void TestInstanceGuard::misbehavingCopyIsDropped()
{
    QFETCH(QByteArray, stream);
    InstanceGuard guard;
    guard.setTitleProvider([] { return QStringLiteral("CD Player:01 00.05 x"); });
    QVERIFY(guard.listen());
    const RawSocket peer;
    QVERIFY(peer.connectTo(guard.socketPath()));

    // Sending on, never reading, until the guard has closed its end.
    const auto dropped = [&] {
        const ssize_t sent =
            ::send(peer.fd, stream.constData(), size_t(stream.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent < 0 && (errno == EPIPE || errno == ECONNRESET);
    };
    QTRY_VERIFY(dropped());
    QCOMPARE(ask(guard.socketPath(), "TITLE?\n", 1), QByteArray("CD Player:01 00.05 x\n"));
}

// A process of another user that reaches the socket is hung up on unanswered.
void TestInstanceGuard::otherUserIsTurnedAway()
{
    if (::geteuid() != 0)
        QSKIP("needs root to act as another user");
    InstanceGuard guard;
    QVERIFY(guard.listen());
    QSignalSpy raised(&guard, &InstanceGuard::raiseRequested);
    // Only the rights of the folders would stop it otherwise.
    for (const QString& path :
         {m_runtime->path(), QFileInfo(guard.socketPath()).absolutePath(), guard.socketPath()})
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0777), 0);

    const sockaddr_un address = RawSocket::addressOf(guard.socketPath());
    int verdict[2];
    QCOMPARE(::pipe2(verdict, O_CLOEXEC | O_NONBLOCK), 0);
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) { // nothing here that could wait for a lock another thread held at the fork
        const RawSocket socket;
        char c;
        bool hungUp = ::setgid(65534) == 0 && ::setuid(65534) == 0 && socket.connectTo(address);
        if (hungUp) {
            // The guard may hang up before the request is even sent.
            static_cast<void>(::send(socket.fd, "RAISE\n", 6, MSG_NOSIGNAL));
            const ssize_t answered = ::read(socket.fd, &c, 1);
            hungUp = answered == 0 || (answered < 0 && errno == ECONNRESET);
        }
        c = hungUp ? 'y' : 'n';
        ::_exit(::write(verdict[1], &c, 1) == 1 ? 0 : 1);
    }
    ::close(verdict[1]);
    char hungUp = 0;
    // QTRY evaluates its condition again after it held: the byte is read once and kept.
    bool answered = false;
    QTRY_VERIFY_WITH_TIMEOUT(answered || (answered = ::read(verdict[0], &hungUp, 1) == 1),
                             kGenerousMs);
    ::close(verdict[0]);
    ::waitpid(child, nullptr, 0); // unless it has been reaped already
    QCOMPARE(hungUp, 'y');
    QCOMPARE(raised.count(), 0);
}

// sun_path holds little more than a hundred bytes: a runtime folder deep enough to exceed it
// leaves the copy unguarded, with a warning, rather than binding a shortened path.
void TestInstanceGuard::socketPathTooLong()
{
    const QString deep = m_runtime->path() + u'/' + QString(120, u'd');
    QVERIFY(QDir().mkpath(deep));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));

    InstanceGuard guard;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot answer other copies on .*"));
    QVERIFY(!guard.listen());
    QCOMPARE(guard.socketPath(), QString());
    QCOMPARE(InstanceGuard::handOverToRunningCopy().outcome, Outcome::NoCopyRuns);
}

void TestInstanceGuard::nothingRunning()
{
    const InstanceGuard::HandOver result = InstanceGuard::handOverToRunningCopy();
    QCOMPARE(result.outcome, Outcome::NoCopyRuns);
    QCOMPARE(result.copiesAsked, 0);
}

void TestInstanceGuard::handOver_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("default title lets a new copy start") << QStringList() << false;
    QTest::newRow("player title takes over")
        << QStringList{"--title", "CD Player:01 00.05 x"} << true;
    QTest::newRow("other case lets a new copy start")
        << QStringList{"--title", "Cd Player:01 00.05 x"} << false;
    QTest::newRow("title cut to the longest line still takes over")
        << QStringList{"--title", "CD Player:" + QString(2 * InstanceGuard::MaxLineLength, u'x')}
        << true;
}

void TestInstanceGuard::handOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, handedOver);
    QProcess* running = startCopy(arguments);
    QVERIFY(running);

    QCOMPARE(InstanceGuard::handOverToRunningCopy({}, kGenerousMs).outcome,
             handedOver ? Outcome::HandedOver : Outcome::NoCopyRuns);
    QCOMPARE(stopAndReadOutput(running).contains("RAISED"), handedOver);
}

// What the desktop gave the new copy reaches the copy that comes to the front, and leaves the
// new copy's environment.
void TestInstanceGuard::activationTravels_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("startupId");
    QTest::addColumn<QByteArray>("raised");
    QTest::newRow("none") << QByteArray() << QByteArray() << QByteArray("RAISED\n");
    QTest::newRow("Wayland token")
        << QByteArray("kwin-4f2a") << QByteArray() << QByteArray("RAISED token=kwin-4f2a\n");
    QTest::newRow("X11 start-up id") << QByteArray() << QByteArray("launcher-1_TIME99")
                                     << QByteArray("RAISED startup-id=launcher-1_TIME99\n");
    QTest::newRow("both") << QByteArray("t") << QByteArray("s")
                          << QByteArray("RAISED token=t startup-id=s\n");
    QTest::newRow("a token that would break the line stays behind")
        << QByteArray("t\nRAISE") << QByteArray() << QByteArray("RAISED\n");
}

void TestInstanceGuard::activationTravels()
{
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, startupId);
    QFETCH(QByteArray, raised);
    QProcess* running = startCopy({"--title", "CD Player:01 00.05 x"});
    QVERIFY(running);
    if (!token.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", token);
    if (!startupId.isEmpty())
        qputenv("DESKTOP_STARTUP_ID", startupId);

    const InstanceGuard::Activation activation = InstanceGuard::activationFromEnvironment();
    QCOMPARE(activation.token, token);
    QCOMPARE(activation.startupId, startupId);
    QCOMPARE(InstanceGuard::handOverToRunningCopy(activation, kGenerousMs).outcome,
             Outcome::HandedOver);
    QVERIFY(!qEnvironmentVariableIsSet("XDG_ACTIVATION_TOKEN"));
    QVERIFY(!qEnvironmentVariableIsSet("DESKTOP_STARTUP_ID"));
    QCOMPARE(stopAndReadOutput(running), raised);
}

void TestInstanceGuard::lastPlayerIsRaised()
{
    QProcess* first = startCopy({"--title", "CD Player:01 00.05 a"});
    QProcess* second = startCopy({"--title", "CD Player:02 00.07 b"});
    QProcess* idle = startCopy({});
    QVERIFY(first && second && idle);

    const InstanceGuard::HandOver result = InstanceGuard::handOverToRunningCopy({}, kGenerousMs);
    QCOMPARE(result.outcome, Outcome::HandedOver);
    QCOMPARE(result.copiesAsked, 3);
    QCOMPARE(stopAndReadOutput(first), QByteArray());
    QCOMPARE(stopAndReadOutput(second), QByteArray("RAISED\n"));
    QCOMPARE(stopAndReadOutput(idle), QByteArray());
}

// A copy that takes the connection but never answers is passed over once the titles' time has
// run out; the copy that answers still gets the window.
void TestInstanceGuard::silentCopyDoesNotHang()
{
    QProcess* answering = startCopy({"--title", "CD Player:01 00.05 a"});
    QProcess* silent = startCopy({"--title", "CD Player:02 00.07 b", "--silent"});
    QVERIFY(answering && silent);

    QCOMPARE(InstanceGuard::handOverToRunningCopy({}, kSilentCopyMs).outcome, Outcome::HandedOver);
    QCOMPARE(stopAndReadOutput(answering), QByteArray("RAISED\n"));
    QCOMPARE(stopAndReadOutput(silent), QByteArray());
}

// Many connections that say nothing, on the running copy's socket or as copies beside it, cost
// the new copy no wait each: all copies are asked at once, within the one deadline, and a
// one-at-a-time search would have spent it all on the first silent copy.
void TestInstanceGuard::crowdIsAskedAtOnce_data()
{
    QTest::addColumn<int>("silentCallers");
    QTest::addColumn<int>("silentCopies");
    QTest::newRow("silent callers on the running copy") << 200 << 0;
    QTest::newRow("silent copies started before it") << 0 << 50;
}

void TestInstanceGuard::crowdIsAskedAtOnce()
{
    QFETCH(int, silentCallers);
    QFETCH(int, silentCopies);
    std::vector<std::unique_ptr<QLocalServer>> silent;
    for (int i = 0; i < silentCopies; ++i) {
        silent.push_back(std::make_unique<QLocalServer>());
        // Named as a copy is; never read, never answered.
        QVERIFY(
            silent.back()->listen(instanceSocketFolder() + u'/' + QString::number(999000000 + i)));
    }
    QProcess* running = startCopy({"--title", "CD Player:01 00.05 a"});
    QVERIFY(running);
    std::vector<std::unique_ptr<QLocalSocket>> callers;
    for (int i = 0; i < silentCallers; ++i) {
        callers.push_back(std::make_unique<QLocalSocket>());
        callers.back()->connectToServer(socketOf(running));
        callers.back()->write("TITLE"); // and never the end of the line
        QVERIFY(callers.back()->state() != QLocalSocket::UnconnectedState);
    }

    const InstanceGuard::HandOver result = InstanceGuard::handOverToRunningCopy({}, kGenerousMs);
    QCOMPARE(result.outcome, Outcome::HandedOver);
    QCOMPARE(result.copiesAsked, 1 + silentCopies);
    QCOMPARE(stopAndReadOutput(running), QByteArray("RAISED\n"));
}

// Out of descriptors a new copy cannot ask the running ones: it ends as though it had handed
// over, and never becomes a second player.
void TestInstanceGuard::copyThatCannotAskEnds_data()
{
    QTest::addColumn<int>("filesLeft");
    QTest::addColumn<int>("players");
    QTest::newRow("no descriptor left") << 0 << 1;
    QTest::newRow("a descriptor for one copy only") << 1 << 2;
}

void TestInstanceGuard::copyThatCannotAskEnds()
{
    QFETCH(int, filesLeft);
    QFETCH(int, players);
#ifdef __SANITIZE_ADDRESS__
    // The sanitizers check memory through pipes of their own, which fail before the copy does.
    QSKIP("Out of descriptors, the sanitizers' own checks fail first");
#endif
    for (int i = 0; i < players; ++i)
        QVERIFY(startCopy({"--title", "CD Player:01 00.05 " + QString::number(i)}));

    QProcess copy;
    copy.setProcessEnvironment(copyEnvironment());
    copy.start(QStringLiteral(GUARD_PEER),
               {"--start", "--files-left", QString::number(filesLeft), "--title", "CD Player"});
    QVERIFY(copy.waitForFinished(kGenerousMs));
    QCOMPARE(copy.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.exitCode(), 0);
    QCOMPARE(copy.readAllStandardOutput(), QByteArray("CANNOT ASK\n"));
}

void TestInstanceGuard::crashedCopyIsCleanedUp()
{
    QProcess* crashed = startCopy({"--title", "CD Player:01 00.05 a"});
    QVERIFY(crashed);
    const QString socket = socketOf(crashed);
    crashed->kill(); // no chance to remove its socket
    crashed->waitForFinished();
    QVERIFY(QFileInfo::exists(socket));

    QCOMPARE(InstanceGuard::handOverToRunningCopy({}, kGenerousMs).outcome, Outcome::NoCopyRuns);
    QVERIFY(!QFileInfo::exists(socket));
    InstanceGuard guard;
    QVERIFY(guard.listen());
}

// A running copy out of file descriptors keeps its socket and answers each new start in turn,
// so none of them becomes a second player.
void TestInstanceGuard::copyOutOfDescriptorsStillAnswers()
{
#ifdef __SANITIZE_ADDRESS__
    QSKIP("Out of descriptors, the sanitizers' own checks fail first");
#endif
    QProcess* running = startCopy({"--title", "CD Player:01 00.05 x", "--files-left", "0"});
    QVERIFY(running);
    const QString socket = socketOf(running);
    for (int start = 1; start <= 3; ++start) {
        QCOMPARE(InstanceGuard::handOverToRunningCopy({}, kGenerousMs).outcome,
                 Outcome::HandedOver);
        QVERIFY(QFileInfo::exists(socket));
    }
    QCOMPARE(stopAndReadOutput(running), QByteArray("RAISED\nRAISED\nRAISED\n"));
}

// Two copies started in the same moment: the later one waits while the first is still starting,
// then follows the usual rule, so only one of them plays.
void TestInstanceGuard::copyStillStartingIsWaitedFor_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("crash");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<bool>("turnTaken");
    QTest::addColumn<bool>("handedOver");

    QTest::newRow("first copy shows a disc while we wait")
        << QStringList{"--starting", "300", "--title", "CD Player:01 00.00 a"} << false
        << kGenerousMs << true << true;
    QTest::newRow("first copy finds no disc")
        << QStringList{"--starting", "300"} << false << kGenerousMs << true << false;
    QTest::newRow("first copy still starting when the wait runs out")
        << QStringList{"--starting", "600000", "--title", "CD Player:01 00.00 a"} << false << 300
        << false << false;
    QTest::newRow("first copy died while starting")
        << QStringList{"--starting", "600000"} << true << kGenerousMs << true << false;
}

void TestInstanceGuard::copyStillStartingIsWaitedFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, crash);
    QFETCH(int, waitMs);
    QFETCH(bool, turnTaken);
    QFETCH(bool, handedOver);
    QProcess* first = startCopy(arguments);
    QVERIFY(first);
    if (crash) {
        first->kill(); // its lock file stays behind
        first->waitForFinished();
    }

    const StartupTurn turn(waitMs);
    QCOMPARE(turn.isHeld(), turnTaken);
    QCOMPARE(InstanceGuard::handOverToRunningCopy({}, kGenerousMs).outcome,
             handedOver ? Outcome::HandedOver : Outcome::NoCopyRuns);
    if (!crash)
        QCOMPARE(stopAndReadOutput(first).contains("RAISED"), handedOver);
}

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
