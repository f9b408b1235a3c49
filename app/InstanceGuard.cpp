#include "InstanceGuard.h"

#include "PeerCredentials.h"
#include "RuntimeFolder.h"
#include "ShellLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <cerrno>
#include <memory>
#include <optional>
#include <signal.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 kMaxLineLength = 1024; // a title line with room to spare
const QByteArray kTitleRequest = "TITLE?";
const QByteArray kRaiseRequest = "RAISE";
const QByteArray kRaiseAnswer = "OK";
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

// One line without its end, or nothing when none came before the deadline.
std::optional<QByteArray> readLine(QLocalSocket& socket, QDeadlineTimer deadline)
{
    while (!socket.canReadLine()) {
        if (socket.bytesAvailable() > kMaxLineLength || deadline.hasExpired() ||
            !socket.waitForReadyRead(int(deadline.remainingTime())))
            return std::nullopt;
    }
    QByteArray line = socket.readLine(kMaxLineLength + 1);
    line.chop(1);
    return line;
}

std::optional<QByteArray> exchange(QLocalSocket& socket, const QByteArray& request,
                                   QDeadlineTimer deadline)
{
    socket.write(request + '\n');
    while (socket.bytesToWrite() > 0) {
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return std::nullopt;
    }
    return readLine(socket, deadline);
}

// A connection to a running copy of our own user, or nothing. A socket nobody listens on is
// what a crashed copy leaves behind: it is removed once its process is known to be gone.
std::unique_ptr<QLocalSocket> connectToCopy(const QString& path, qint64 pid,
                                            QDeadlineTimer deadline)
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(path);
    if (!socket->waitForConnected(int(deadline.remainingTime()))) {
        if (socket->error() == QLocalSocket::ConnectionRefusedError && processIsGone(pid)) {
            qCDebug(lcShell) << "Removing the socket of copy" << pid << "which has ended";
            QFile::remove(path);
        }
        return nullptr;
    }
    if (!isSameUserPeer(socket->socketDescriptor())) {
        qCWarning(lcShell) << "Passing over" << path << "which another user answers";
        return nullptr;
    }
    return socket;
}

} // namespace

InstanceGuard::InstanceGuard(QObject* parent)
    : QObject(parent), m_server(new QLocalServer(this)),
      m_titleProvider([] { return QGuiApplication::applicationDisplayName(); })
{
    connect(m_server, &QLocalServer::newConnection, this, &InstanceGuard::acceptConnections);
}

InstanceGuard::~InstanceGuard() = default; // the server removes its socket as it closes

void InstanceGuard::setTitleProvider(TitleProvider provider)
{
    m_titleProvider = std::move(provider);
}

bool InstanceGuard::listen()
{
    if (m_server->isListening())
        return true;
    const QString folder = instanceSocketFolder();
    if (folder.isEmpty()) {
        qCWarning(lcShell) << "No private folder for the single-instance sockets";
        return false;
    }
    const QString path = folder + u'/' + socketName(QCoreApplication::applicationPid());
    QLocalServer::removeServer(path); // left by a dead process that had our id
    if (!m_server->listen(path)) {
        qCWarning(lcShell) << "Cannot answer other copies on" << path << ":"
                           << m_server->errorString();
        return false;
    }
    return true;
}

QString InstanceGuard::socketPath() const
{
    return m_server->fullServerName();
}

bool InstanceGuard::titleMarksPlayer(const QString& title)
{
    return title.startsWith(QLatin1String(TitlePrefix), Qt::CaseSensitive);
}

void InstanceGuard::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!isSameUserPeer(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { answer(socket); });
        answer(socket); // requests may have come with the connection
    }
}

void InstanceGuard::answer(QLocalSocket* socket)
{
    while (socket->canReadLine()) {
        QByteArray request = socket->readLine(kMaxLineLength + 1);
        request.chop(1);
        if (request == kTitleRequest) {
            QString title = m_titleProvider ? m_titleProvider() : QString();
            title.replace(u'\n', u' ').replace(u'\r', u' ');
            socket->write(title.toUtf8().left(kMaxLineLength - 1) + '\n');
        } else if (request == kRaiseRequest) {
            qCDebug(lcShell) << "Another copy handed over to this one";
            emit raiseRequested();
            socket->write(kRaiseAnswer + '\n');
        }
    }
    if (socket->bytesAvailable() > kMaxLineLength) // no line end in sight: not one of ours
        socket->abort();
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
    std::vector<std::unique_ptr<QLocalSocket>> players;
    for (const QFileInfo& entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.fileName().toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == ownPid)
            continue;
        const QDeadlineTimer deadline(timeoutMs); // for the connection and the answer together
        auto socket = connectToCopy(entry.filePath(), pid, deadline);
        if (!socket)
            continue;
        const std::optional<QByteArray> title = exchange(*socket, kTitleRequest, deadline);
        if (title && titleMarksPlayer(QString::fromUtf8(*title)))
            players.push_back(std::move(socket));
    }

    // Should the chosen copy end before it answers, the one found before it takes its place.
    for (auto it = players.rbegin(); it != players.rend(); ++it) {
        if (exchange(**it, kRaiseRequest, QDeadlineTimer(timeoutMs)) == kRaiseAnswer) {
            qCDebug(lcShell) << "Handed over to the running copy at" << (*it)->fullServerName();
            return true;
        }
        qCWarning(lcShell) << "The running copy at" << (*it)->fullServerName()
                           << "did not come to the front";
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
