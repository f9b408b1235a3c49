#include "InstanceGuard.h"

#include "PeerCredentials.h"
#include "RuntimeFolder.h"
#include "ShellLog.h"
#include "UnixSocket.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLockFile>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <optional>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

const QByteArray kTitleRequest = "TITLE?";
const QByteArray kRaiseRequest = "RAISE";
const QByteArray kRaiseAnswer = "OK";
constexpr int kListenPauseMs = 1000;
// Not a number, so the search for running copies passes it over.
const QString kStartupLockName = QStringLiteral("starting.lock");

// A copy's socket is named after its process id.
QString socketName(qint64 pid)
{
    return QString::number(pid);
}

bool processIsGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

std::optional<QByteArray> exchange(UnixSocket& socket, const QByteArray& request,
                                   QDeadlineTimer deadline)
{
    if (!socket.writeAll(request + '\n', deadline))
        return std::nullopt;
    return socket.readLine(deadline);
}

// A connection to a running copy of our own user, or nothing. A socket nobody listens on is
// what a crashed copy leaves behind: it is removed once its process is known to be gone.
std::optional<UnixSocket> connectToCopy(const QString& path, qint64 pid, QDeadlineTimer deadline)
{
    UnixSocket socket = UnixSocket::connectTo(path, deadline);
    if (!socket.isOpen()) {
        if (socket.error() == ECONNREFUSED && processIsGone(pid)) {
            qCDebug(lcShell) << "Removing the socket of copy" << pid << "which has ended";
            QFile::remove(path);
        } else if (socket.error() == ENAMETOOLONG) {
            qCWarning(lcShell) << "Cannot reach the copy at" << path << ":"
                               << qt_error_string(socket.error());
        }
        return std::nullopt;
    }
    if (!isSameUserPeer(socket.descriptor())) {
        qCWarning(lcShell) << "Passing over" << path << "which another user answers";
        return std::nullopt;
    }
    return socket;
}

// A copy asking this one. It is let go when it hangs up, sends what cannot be a line of ours,
// or leaves its answers unread: writing to it would then wait, and the window with it.
class Caller : public QObject
{
public:
    using Answerer = std::function<std::optional<QByteArray>(const QByteArray&)>;

    Caller(UnixSocket socket, Answerer answerer, QObject* parent)
        : QObject(parent), m_socket(std::move(socket)), m_answerer(std::move(answerer)),
          m_notifier(m_socket.descriptor(), QSocketNotifier::Read)
    {
        connect(&m_notifier, &QSocketNotifier::activated, this, [this] { serve(); });
    }

private:
    // One read each time, so a caller that keeps talking cannot keep the event loop to itself.
    void serve()
    {
        bool connected = m_socket.receiveWithoutWaiting();
        while (connected) {
            const std::optional<QByteArray> request = m_socket.takeLine();
            if (!request)
                return;
            if (const std::optional<QByteArray> answer = m_answerer(*request))
                connected = m_socket.sendWithoutWaiting(*answer + '\n');
        }
        if (m_socket.error() != ECONNRESET)
            qCDebug(lcShell) << "Letting another copy go:" << qt_error_string(m_socket.error());
        m_notifier.setEnabled(false);
        m_socket.close(); // at once, so the caller learns now and not when the loop next turns
        deleteLater();
    }

    UnixSocket m_socket;
    Answerer m_answerer;
    QSocketNotifier m_notifier; // last, so it stops watching before the descriptor closes
};

} // namespace

// Takes its socket away with it, so no later copy mistakes it for one left by a crash.
struct InstanceGuard::Listener
{
    Listener(UnixSocket listening, QString socketPath)
        : socket(std::move(listening)), path(std::move(socketPath)),
          notifier(socket.descriptor(), QSocketNotifier::Read)
    {}
    ~Listener() { QFile::remove(path); }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    UnixSocket socket;
    QString path;
    QSocketNotifier notifier; // last, so it stops watching before the descriptor closes
};

InstanceGuard::InstanceGuard(QObject* parent)
    : QObject(parent), m_titleProvider([] { return QGuiApplication::applicationDisplayName(); })
{}

InstanceGuard::~InstanceGuard() = default;

void InstanceGuard::setTitleProvider(TitleProvider provider)
{
    m_titleProvider = std::move(provider);
}

bool InstanceGuard::listen()
{
    if (m_listener)
        return true;
    const QString folder = instanceSocketFolder();
    if (folder.isEmpty()) {
        qCWarning(lcShell) << "No private folder for the single-instance sockets";
        return false;
    }
    const QString path = folder + u'/' + socketName(QCoreApplication::applicationPid());
    QFile::remove(path); // left by a dead process that had our id
    UnixSocket socket = UnixSocket::listenAt(path);
    if (!socket.isOpen()) {
        qCWarning(lcShell) << "Cannot answer other copies on" << path << ":"
                           << qt_error_string(socket.error());
        return false;
    }
    m_listener = std::make_unique<Listener>(std::move(socket), path);
    connect(&m_listener->notifier, &QSocketNotifier::activated, this,
            &InstanceGuard::acceptConnections);
    return true;
}

QString InstanceGuard::socketPath() const
{
    return m_listener ? m_listener->path : QString();
}

bool InstanceGuard::titleMarksPlayer(const QString& title)
{
    return title.startsWith(QLatin1String(TitlePrefix), Qt::CaseSensitive);
}

void InstanceGuard::acceptConnections()
{
    const auto answer = [this](const QByteArray& request) { return answerTo(request); };
    for (;;) {
        UnixSocket socket = m_listener->socket.accept();
        if (!socket.isOpen()) {
            if (socket.error() != EAGAIN && socket.error() != EWOULDBLOCK)
                pauseListening(socket.error());
            return;
        }
        if (!isSameUserPeer(socket.descriptor()))
            continue;                                // closed as it goes out of scope
        new Caller(std::move(socket), answer, this); // the guard's until the caller is let go
    }
}

// Out of descriptors or memory the call stays queued, and the notifier would fire again at once,
// again and again; a moment's rest keeps the window responsive until the shortage passes.
void InstanceGuard::pauseListening(int error)
{
    qCWarning(lcShell) << "Cannot take a call from another copy:" << qt_error_string(error);
    m_listener->notifier.setEnabled(false);
    QTimer::singleShot(kListenPauseMs, this, [this] {
        if (m_listener)
            m_listener->notifier.setEnabled(true);
    });
}

std::optional<QByteArray> InstanceGuard::answerTo(const QByteArray& request)
{
    if (request == kTitleRequest) {
        QString title = m_titleProvider ? m_titleProvider() : QString();
        title.replace(u'\n', u' ').replace(u'\r', u' ');
        return title.toUtf8().left(UnixSocket::MaxLineLength - 1);
    }
    if (request == kRaiseRequest) {
        qCDebug(lcShell) << "Another copy handed over to this one";
        emit raiseRequested();
        return kRaiseAnswer;
    }
    return std::nullopt;
}

bool InstanceGuard::handOverToRunningCopy(int timeoutMs)
{
    const QString folder = instanceSocketFolder();
    if (folder.isEmpty())
        return false;

    // Oldest first, so the copy that started last is the last to be found.
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::System | QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                   QDir::Time | QDir::Reversed);
    const qint64 ownPid = QCoreApplication::applicationPid();
    struct Player
    {
        QString path;
        UnixSocket socket;
    };
    std::vector<Player> players;
    for (const QFileInfo& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.fileName().toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == ownPid)
            continue;
        const QDeadlineTimer deadline(timeoutMs); // for the connection and the answer together
        std::optional<UnixSocket> socket = connectToCopy(entry.filePath(), pid, deadline);
        if (!socket)
            continue;
        const std::optional<QByteArray> title = exchange(*socket, kTitleRequest, deadline);
        if (title && titleMarksPlayer(QString::fromUtf8(*title)))
            players.push_back({entry.filePath(), std::move(*socket)});
    }

    // Should the chosen copy end before it answers, the one found before it takes its place.
    for (auto it = players.rbegin(); it != players.rend(); ++it) {
        if (exchange(it->socket, kRaiseRequest, QDeadlineTimer(timeoutMs)) == kRaiseAnswer) {
            qCDebug(lcShell) << "Handed over to the running copy at" << it->path;
            return true;
        }
        qCWarning(lcShell) << "The running copy at" << it->path << "did not come to the front";
    }
    return false;
}

StartupTurn::StartupTurn(int timeoutMs)
{
    const QString folder = instanceSocketFolder();
    if (folder.isEmpty())
        return;
    auto lock = std::make_unique<QLockFile>(folder + u'/' + kStartupLockName);
    // Only a copy that has ended loses its turn; however long a live copy takes to start, the
    // others wait no longer than their time-out.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        m_lock = std::move(lock);
        return;
    }
    qCDebug(lcShell) << "Another copy is starting; waiting for it";
    if (lock->tryLock(timeoutMs)) {
        m_lock = std::move(lock);
        return;
    }
    if (lock->error() == QLockFile::LockFailedError)
        qCWarning(lcShell) << "Another copy is still starting after" << timeoutMs
                           << "ms; starting anyway";
    else
        qCWarning(lcShell) << "Cannot take the start-up turn in" << folder;
}

StartupTurn::~StartupTurn() = default; // the lock file goes with the lock

bool StartupTurn::isHeld() const
{
    return m_lock != nullptr;
}

void StartupTurn::release()
{
    m_lock.reset();
}
