// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/InstanceGuard.h"

#include "desktop/DesktopLog.h"
#include "desktop/InstanceProtocol.h"
#include "desktop/LocalListener.h"
#include "desktop/RuntimeFolder.h"
#include "record/LocalPath.h"

#include <QGuiApplication>
#include <QLocalSocket>
#include <QLockFile>
#include <memory>
#include <optional>
#include <utility>

using namespace instance_protocol;

namespace {

// Not a number, so the search for running copies passes it over.
const QString kStartupLockName = QStringLiteral("starting.lock");

// A copy's socket is named after its process id.
QString socketName(qint64 pid)
{
    return QString::number(pid);
}

void setOrUnsetEnvironment(const char* name, const QByteArray& value)
{
    if (value.isEmpty())
        qunsetenv(name);
    else
        qputenv(name, value);
}

// A copy asking this one. It is let go when it hangs up, sends what cannot be a line of ours,
// or leaves its answers unread: they would pile up in memory. Its read buffer holds no more than
// a line, so a copy that keeps talking costs no memory either.
class Caller : public QObject
{
public:
    using Answerer =
        std::function<std::optional<QByteArray>(const QByteArray&, InstanceGuard::Activation&)>;

    Caller(QLocalSocket* socket, Answerer answerer, QObject* parent)
        : QObject(parent), m_socket(socket), m_answerer(std::move(answerer))
    {
        m_socket->setParent(this);
        m_socket->setReadBufferSize(InstanceGuard::MaxLineLength);
        connect(m_socket, &QLocalSocket::readyRead, this, &Caller::serve);
        connect(m_socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
        serve(); // what came with the connection
    }

private:
    void serve()
    {
        while (m_socket->canReadLine()) {
            const QByteArray request = m_socket->readLine().chopped(1);
            const std::optional<QByteArray> answer = m_answerer(request, m_activation);
            if (!answer)
                continue;
            m_socket->write(*answer + '\n');
            m_socket->flush();
            if (m_socket->bytesToWrite() > 0)
                return letGo("it leaves its answers unread");
        }
        if (m_socket->bytesAvailable() >= InstanceGuard::MaxLineLength)
            letGo("its line is too long");
    }

    void letGo(const char* why)
    {
        qCDebug(lcDesktop) << "Letting another copy go:" << why;
        m_socket->abort(); // at once, so the caller learns now and not when the loop next turns
        deleteLater();
    }

    QLocalSocket* m_socket;
    Answerer m_answerer;
    InstanceGuard::Activation m_activation;
};

} // namespace

InstanceGuard::InstanceGuard(QObject* parent)
    : QObject(parent), m_titleProvider([] { return QGuiApplication::applicationDisplayName(); })
{}

// The listener takes its socket away with it, so no later copy mistakes it for one left by a
// crash.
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
        qCWarning(lcDesktop) << "No private folder for the single-instance sockets";
        return false;
    }
    const QString path = folder + u'/' + socketName(QCoreApplication::applicationPid());
    // Callers are taken at once, however many come together, and also while this copy is out
    // of file descriptors.
    auto listener = std::make_unique<LocalListener>(this);
    if (!listener->listen(path)) {
        qCWarning(lcDesktop).noquote()
            << "Cannot answer other copies on" << path << ":" << listener->errorString();
        return false;
    }
    m_listener = listener.release();
    m_path = path;
    connect(m_listener, &LocalListener::newConnection, this, &InstanceGuard::acceptConnection);
    return true;
}

QString InstanceGuard::socketPath() const
{
    return m_listener ? m_path : QString();
}

bool InstanceGuard::titleMarksPlayer(const QString& title)
{
    return title.startsWith(QLatin1String(TitlePrefix), Qt::CaseSensitive);
}

void InstanceGuard::acceptConnection(QLocalSocket* socket)
{
    if (!peerRunsAsUs(socket->socketDescriptor())) {
        delete socket;
        return;
    }
    const auto answer = [this](const QByteArray& request, Activation& activation) {
        return answerTo(request, activation);
    };
    new Caller(socket, answer, this); // the guard's until the caller is let go
}

std::optional<QByteArray> InstanceGuard::answerTo(const QByteArray& request, Activation& activation)
{
    if (request == kTitleRequest) {
        QString title = m_titleProvider ? m_titleProvider() : QString();
        title.replace(u'\n', u' ').replace(u'\r', u' ');
        return title.toUtf8().left(MaxLineLength - 1);
    }
    if (request.startsWith(kTokenRequest)) {
        activation.token = request.mid(kTokenRequest.size());
        return std::nullopt;
    }
    if (request.startsWith(kStartupIdRequest)) {
        activation.startupId = request.mid(kStartupIdRequest.size());
        return std::nullopt;
    }
    if (request.startsWith(kDiscRequest)) {
        activation.disc = decodeDisc(request.mid(kDiscRequest.size()));
        return std::nullopt;
    }
    if (request == kPlayRequest) {
        activation.play = true;
        return std::nullopt;
    }
    if (request == kRaiseRequest) {
        qCDebug(lcDesktop) << "Another copy handed over to this one";
        const QByteArray disc = std::exchange(activation.disc, QByteArray());
        if (!disc.isEmpty())
            emit discRequested(LocalPath::fromNative(disc), activation.play);
        // Set or cleared, so that a raise without a token never reuses an older one.
        setOrUnsetEnvironment("XDG_ACTIVATION_TOKEN", fitsOnALine(activation.token, kTokenRequest)
                                                          ? activation.token
                                                          : QByteArray());
        setOrUnsetEnvironment("DESKTOP_STARTUP_ID",
                              fitsOnALine(activation.startupId, kStartupIdRequest)
                                  ? activation.startupId
                                  : QByteArray());
        activation = {};
        emit raiseRequested();
        return kRaiseAnswer;
    }
    return std::nullopt;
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
    qCDebug(lcDesktop) << "Another copy is starting; waiting for it";
    if (lock->tryLock(timeoutMs)) {
        m_lock = std::move(lock);
        return;
    }
    if (lock->error() == QLockFile::LockFailedError)
        qCWarning(lcDesktop) << "Another copy is still starting after" << timeoutMs
                             << "ms; starting anyway";
    else
        qCWarning(lcDesktop) << "Cannot take the start-up turn in" << folder;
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
