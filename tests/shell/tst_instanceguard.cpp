/*
 * Checks how copies of the player find one another through sockets in a runtime folder, and how a
 * new copy hands over to a running one or waits for one that is still starting. init() gives a
 * test its own folder, startCopy() runs guard_peer processes in it, and cleanup() kills them
 * before the folder goes. Guards inside the test process are questioned through ask(), which keeps
 * their event loop turning. Hand-over is tried against separate processes, whose output shows
 * whether they were raised.
 */
#include "InstanceGuard.h"
#include "RuntimeFolder.h"
#include "UnixSocket.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>
#include <sys/socket.h>
#include <vector>

class TestInstanceGuard : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void titleMarksPlayer_data();
    void titleMarksPlayer();
    void answersOnItsSocket();
    void socketComesAndGoesWithTheGuard();
    void misbehavingCopyIsDropped_data();
    void misbehavingCopyIsDropped();
    void socketPathTooLong();
    void nothingRunning();
    void handOver_data();
    void handOver();
    void lastPlayerIsRaised();
    void silentCopyDoesNotHang();
    void crashedCopyIsCleanedUp();
    void copyStillStartingIsWaitedFor_data();
    void copyStillStartingIsWaitedFor();

private:
    // Waits until that many line ends have come in, or until the time-out, and returns what
    // arrived by then.
    static QByteArray ask(const QString& socketPath, const QByteArray& requests, int answers);
    // Returns null if the copy fails to report LISTENING. Otherwise m_copies owns the process and
    // the pointer holds until cleanup().
    QProcess* startCopy(const QStringList& arguments);
    static QByteArray stopAndReadOutput(QProcess* copy);
    QString socketOf(const QProcess* copy) const;

    std::unique_ptr<QTemporaryDir> m_runtime;
    // The processes live behind pointers, so the addresses handed out by startCopy() stay valid
    // when the vector grows.
    std::vector<std::unique_ptr<QProcess>> m_copies;
};

void TestInstanceGuard::init()
{
    m_runtime = std::make_unique<QTemporaryDir>();
    QVERIFY(m_runtime->isValid());
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime->path()));
}

void TestInstanceGuard::cleanup()
{
    // Copies that a test has already stopped are still in the list; both calls do nothing for
    // them.
    for (const auto& copy : m_copies) {
        copy->kill();
        copy->waitForFinished();
    }
    m_copies.clear();
    m_runtime.reset();
}

QProcess* TestInstanceGuard::startCopy(const QStringList& arguments)
{
    auto copy = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime->path());
    // The copy is a GUI application, and this platform plugin lets it start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    copy->setProcessEnvironment(env);
    copy->start(QStringLiteral(GUARD_PEER), arguments);
    // Blocks until a whole line is there. If the copy exits or stays quiet until the time-out, the
    // loop ends, the comparison fails, and the local pointer destroys the process.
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
    // startCopy() has already taken the LISTENING line, so a copy that was left alone gives empty
    // bytes and a raised one gives "RAISED\n".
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
    // The mark is a case-sensitive prefix: "CD Player" alone counts, while one letter less,
    // another case or a blank in front does not. The default title must not count, or an idle copy
    // would keep a new one from starting.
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

    // Three lines bring two answers. The title's line break turns into a blank, since it would
    // otherwise split the answer in two; the unknown request gets no reply; RAISE brings OK and
    // one signal.
    QCOMPARE(ask(guard.socketPath(), "TITLE?\nnonsense\nRAISE\n", 2),
             QByteArray("CD Player:01 line two\nOK\n"));
    QCOMPARE(raised.count(), 1);
}

// A socket at our own path can only be one left by a dead process that had our id.
void TestInstanceGuard::socketComesAndGoesWithTheGuard()
{
    const QString path =
        instanceSocketFolder() + u'/' + QString::number(QCoreApplication::applicationPid());
    QVERIFY(UnixSocket::listenAt(path).isOpen()); // closed at once, its file left behind
    QVERIFY(QFileInfo::exists(path));
    {
        InstanceGuard guard;
        guard.setTitleProvider([] { return QStringLiteral("CD Player"); });
        // Binding to a path that already exists fails, so listen() has to get past the leftover
        // file first.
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
    // The stream is sent again and again by dropped(), so this row grows into one line without
    // end.
    QTest::newRow("no line end") << QByteArray(256, 'x');
    QTest::newRow("line just too long") << QByteArray(UnixSocket::MaxLineLength, 'x') + '\n';
    // The answers pile up unread, so the guard must give up on the connection instead of waiting
    // for room to write.
    QTest::newRow("answers never read") << QByteArray("TITLE?\n").repeated(64);
}

void TestInstanceGuard::misbehavingCopyIsDropped()
{
    QFETCH(QByteArray, stream);
    InstanceGuard guard;
    guard.setTitleProvider([] { return QStringLiteral("CD Player:01 00.05 x"); });
    QVERIFY(guard.listen());
    UnixSocket peer = UnixSocket::connectTo(guard.socketPath(), QDeadlineTimer(1000));
    QVERIFY(peer.isOpen());

    // Sending on, never reading, until the guard has closed its end.
    const auto dropped = [&] {
        // MSG_NOSIGNAL turns the fatal SIGPIPE into the error EPIPE. MSG_DONTWAIT matters because
        // the guard runs on this same thread: a blocking send would stop the event loop that has
        // to drop the peer. A full buffer just gives false, and QTRY_VERIFY tries again after
        // letting events run.
        const ssize_t sent = ::send(peer.descriptor(), stream.constData(), size_t(stream.size()),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        return sent < 0 && (errno == EPIPE || errno == ECONNRESET);
    };
    QTRY_VERIFY(dropped());
    QCOMPARE(ask(guard.socketPath(), "TITLE?\n", 1), QByteArray("CD Player:01 00.05 x\n"));
}

// sun_path holds little more than a hundred bytes: a runtime folder deep enough to exceed it
// leaves the copy unguarded, with a warning, rather than binding a shortened path.
void TestInstanceGuard::socketPathTooLong()
{
    const QString deep = m_runtime->path() + u'/' + QString(120, u'd');
    // The folder really exists, which leaves the length of the path as the reason for listen() to
    // fail.
    QVERIFY(QDir().mkpath(deep));
    // Needs no undoing, as init() sets the variable anew before the next test.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(deep));

    InstanceGuard guard;
    // Must stand before listen(). It also makes the test fail if the warning does not come.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Cannot answer other copies on .*"));
    QVERIFY(!guard.listen());
    QCOMPARE(guard.socketPath(), QString());
    QCOMPARE(InstanceGuard::handOverToRunningCopy(), false);
}

void TestInstanceGuard::nothingRunning()
{
    QCOMPARE(InstanceGuard::handOverToRunningCopy(), false);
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
    // The title is more than twice as long as a line may be. The copy has to shorten its answer,
    // and the front that is kept still holds the "CD Player" prefix.
    QTest::newRow("title cut to the longest line still takes over")
        << QStringList{"--title", "CD Player:" + QString(2 * UnixSocket::MaxLineLength, u'x')}
        << true;
}

void TestInstanceGuard::handOver()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, handedOver);
    QProcess* running = startCopy(arguments);
    QVERIFY(running);

    QCOMPARE(InstanceGuard::handOverToRunningCopy(), handedOver);
    // Checks both directions: a copy that was merely asked for its title must not have been
    // raised.
    QCOMPARE(stopAndReadOutput(running).contains("RAISED"), handedOver);
}

void TestInstanceGuard::lastPlayerIsRaised()
{
    QProcess* first = startCopy({"--title", "CD Player:01 00.05 a"});
    QProcess* second = startCopy({"--title", "CD Player:02 00.07 b"});
    // Started last, so a choice by start order alone would land on this copy; its default title
    // has to rule it out.
    QProcess* idle = startCopy({});
    QVERIFY(first && second && idle);

    QVERIFY(InstanceGuard::handOverToRunningCopy());
    QCOMPARE(stopAndReadOutput(first), QByteArray());
    QCOMPARE(stopAndReadOutput(second), QByteArray("RAISED\n"));
    QCOMPARE(stopAndReadOutput(idle), QByteArray());
}

// A copy that takes the connection but never answers is passed over after its time-out; the
// copy that answers still gets the window.
void TestInstanceGuard::silentCopyDoesNotHang()
{
    QProcess* answering = startCopy({"--title", "CD Player:01 00.05 a"});
    // Started second, so by the rule in lastPlayerIsRaised() this one would be raised if it
    // answered. It blocks reading its standard input with no event loop running, while the kernel
    // still takes connections for its listening socket.
    QProcess* silent = startCopy({"--title", "CD Player:02 00.07 b", "--silent"});
    QVERIFY(answering && silent);

    QVERIFY(InstanceGuard::handOverToRunningCopy());
    QCOMPARE(stopAndReadOutput(answering), QByteArray("RAISED\n"));
    QCOMPARE(stopAndReadOutput(silent), QByteArray());
}

void TestInstanceGuard::crashedCopyIsCleanedUp()
{
    QProcess* crashed = startCopy({"--title", "CD Player:01 00.05 a"});
    QVERIFY(crashed);
    // Taken before the kill, because QProcess reports the id 0 once the process has ended.
    const QString socket = socketOf(crashed);
    crashed->kill(); // no chance to remove its socket
    crashed->waitForFinished();
    QVERIFY(QFileInfo::exists(socket));

    QCOMPARE(InstanceGuard::handOverToRunningCopy(), false);
    // The search for a running copy removes the dead socket on its way.
    QVERIFY(!QFileInfo::exists(socket));
    InstanceGuard guard;
    QVERIFY(guard.listen());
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

    // The copy sets its title after 300 ms and then gives the turn up, so whoever gets the turn
    // next already sees the player title.
    QTest::newRow("first copy shows a disc while we wait")
        << QStringList{"--starting", "300", "--title", "CD Player:01 00.00 a"} << false
        << InstanceGuard::StartupWaitMs << true << true;
    QTest::newRow("first copy finds no disc") << QStringList{"--starting", "300"} << false
                                              << InstanceGuard::StartupWaitMs << true << false;
    // The copy would take ten minutes but we wait 300 ms. We go on without the turn, and as the
    // copy still shows the default title, nothing is handed over.
    QTest::newRow("first copy still starting when the wait runs out")
        << QStringList{"--starting", "600000", "--title", "CD Player:01 00.00 a"} << false << 300
        << false << false;
    // A lock file whose owner is dead must not hold us up: the turn is taken, and there is no copy
    // left to hand over to.
    QTest::newRow("first copy died while starting")
        << QStringList{"--starting", "600000"} << true << InstanceGuard::StartupWaitMs << true
        << false;
}

void TestInstanceGuard::copyStillStartingIsWaitedFor()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, crash);
    QFETCH(int, waitMs);
    QFETCH(bool, turnTaken);
    QFETCH(bool, handedOver);
    // guard_peer prints LISTENING after it has taken the turn, so once this returns the first copy
    // has had the turn before we ask for it.
    QProcess* first = startCopy(arguments);
    QVERIFY(first);
    if (crash) {
        first->kill(); // its lock file stays behind
        first->waitForFinished();
    }

    // Blocks for up to waitMs. A turn that was obtained stays held during the hand-over below,
    // until the test ends.
    const StartupTurn turn(waitMs);
    QCOMPARE(turn.isHeld(), turnTaken);
    QCOMPARE(InstanceGuard::handOverToRunningCopy(), handedOver);
    if (!crash)
        QCOMPARE(stopAndReadOutput(first).contains("RAISED"), handedOver);
}

QTEST_GUILESS_MAIN(TestInstanceGuard)
#include "tst_instanceguard.moc"
