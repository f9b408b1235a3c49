// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopLog.h"
#include "desktop/InstanceGuard.h"
#include "desktop/InstanceProtocol.h"
#include "desktop/RuntimeFolder.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QLocalSocket>
#include <QTimer>
#include <cerrno>
#include <memory>
#include <optional>
#include <signal.h>
#include <vector>

using namespace instance_protocol;

namespace {

bool processIsGone(qint64 pid)
{
    return pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// Shortages that say nothing about whether another copy runs.
bool isShortage(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOBUFS;
}

// A running copy as the new one sees it.
struct Copy
{
    enum class State
    {
        Asked,     // for its title
        Player,    // its title marks a player
        NotPlayer, // its title does not, or it is not one of ours
        Gone,      // hung up, failed, or runs as another user
        Raising,   // asked to come to the front
        Raised
    };
    QString path;
    std::unique_ptr<QLocalSocket> socket;
    State state = State::Asked;
};

// The new copy's side of the hand-over. Every running copy is asked at once, so copies that stay
// silent cost the one deadline together and not one wait each.
class HandOverRun
{
public:
    HandOverRun(const InstanceGuard::Activation& activation, int timeoutMs)
        : m_activation(activation), m_titlesBy(timeoutMs / 2), m_raisedBy(timeoutMs)
    {}
    ~HandOverRun()
    {
        // Closing the sockets must not come back here.
        for (const auto& copy : m_copies)
            copy->socket->disconnect();
    }
    HandOverRun(const HandOverRun&) = delete;
    HandOverRun& operator=(const HandOverRun&) = delete;

    InstanceGuard::HandOver run(const QString& folder, const QStringList& namesOldestFirst);

private:
    using Outcome = InstanceGuard::Outcome;

    // False when this copy cannot ask the copy that may listen at `path`.
    bool ask(const QString& path, qint64 pid);
    void sendTitleRequest(Copy& copy);
    void read(Copy& copy);
    void lose(Copy& copy);
    void raise(Copy& copy);
    // Decides as soon as the answers so far allow it.
    void step();
    void finish(Outcome outcome);

    InstanceGuard::Activation m_activation;
    QDeadlineTimer m_titlesBy;
    QDeadlineTimer m_raisedBy;
    QEventLoop m_loop;
    std::vector<std::unique_ptr<Copy>> m_copies; // oldest first
    Copy* m_chosen = nullptr;
    bool m_titlesOver = false;
    std::optional<Outcome> m_outcome;
};

InstanceGuard::HandOver HandOverRun::run(const QString& folder, const QStringList& names)
{
    const qint64 ownPid = QCoreApplication::applicationPid();
    for (const QString& name : names) {
        bool isPid = false;
        const qint64 pid = name.toLongLong(&isPid);
        if (!isPid || pid <= 0 || pid == ownPid)
            continue;
        if (!ask(folder + u'/' + name, pid))
            return {Outcome::CannotAsk, int(m_copies.size())};
    }
    const int asked = int(m_copies.size());
    if (m_copies.empty())
        return {Outcome::NoCopyRuns, 0};

    QTimer titles;
    titles.setSingleShot(true);
    QObject::connect(&titles, &QTimer::timeout, [this] {
        m_titlesOver = true;
        step();
    });
    titles.start(int(m_titlesBy.remainingTime()));
    QTimer raised;
    raised.setSingleShot(true);
    QObject::connect(&raised, &QTimer::timeout, [this] {
        if (m_outcome)
            return;
        // It answered as a player and is still there: a copy runs that did not come forward.
        qCWarning(lcDesktop) << "No running copy came to the front in time; not starting another";
        finish(Outcome::CannotAsk);
    });
    raised.start(int(m_raisedBy.remainingTime()));

    step();
    if (!m_outcome)
        m_loop.exec();
    return {*m_outcome, asked};
}

bool HandOverRun::ask(const QString& path, qint64 pid)
{
    auto copy = std::make_unique<Copy>();
    copy->path = path;
    copy->socket = std::make_unique<QLocalSocket>();
    QLocalSocket* socket = copy->socket.get();
    socket->setReadBufferSize(InstanceGuard::MaxLineLength);
    socket->connectToServer(path);
    switch (socket->state()) {
    case QLocalSocket::UnconnectedState:
        // Only these tell that no copy listens there.
        if (socket->error() == QLocalSocket::ConnectionRefusedError) {
            if (processIsGone(pid)) {
                qCDebug(lcDesktop) << "Removing the socket of copy" << pid << "which has ended";
                QFile::remove(path);
            }
            return true;
        }
        if (socket->error() == QLocalSocket::ServerNotFoundError) {
            qCDebug(lcDesktop).noquote() << "No copy at" << path << ":" << socket->errorString();
            return true;
        }
        qCWarning(lcDesktop).noquote() << "Cannot ask the copy at" << path << ":"
                                       << socket->errorString() << "- taking it as running";
        return false;
    case QLocalSocket::ConnectedState:
        sendTitleRequest(*copy);
        break;
    default: // its queue is full: it may yet take the call
        QObject::connect(socket, &QLocalSocket::connected,
                         [this, &copy = *copy] { sendTitleRequest(copy); });
        break;
    }
    QObject::connect(socket, &QLocalSocket::readyRead, [this, &copy = *copy] { read(copy); });
    QObject::connect(socket, &QLocalSocket::disconnected, [this, &copy = *copy] { lose(copy); });
    QObject::connect(socket, &QLocalSocket::errorOccurred, [this, &copy = *copy] { lose(copy); });
    m_copies.push_back(std::move(copy));
    return true;
}

void HandOverRun::sendTitleRequest(Copy& copy)
{
    if (!peerRunsAsUs(copy.socket->socketDescriptor())) {
        qCWarning(lcDesktop) << "Passing over" << copy.path << "which another user answers";
        copy.state = Copy::State::Gone;
        copy.socket->abort();
        return;
    }
    copy.socket->write(kTitleRequest + '\n');
}

void HandOverRun::read(Copy& copy)
{
    while (copy.socket->canReadLine()) {
        const QByteArray line = copy.socket->readLine().chopped(1);
        if (copy.state == Copy::State::Asked) {
            const bool player = InstanceGuard::titleMarksPlayer(QString::fromUtf8(line));
            copy.state = player ? Copy::State::Player : Copy::State::NotPlayer;
        } else if (copy.state == Copy::State::Raising && line == kRaiseAnswer) {
            copy.state = Copy::State::Raised;
        }
    }
    if (copy.socket->bytesAvailable() >= InstanceGuard::MaxLineLength)
        lose(copy); // not one of ours
    step();
}

void HandOverRun::lose(Copy& copy)
{
    if (copy.state == Copy::State::Asked || copy.state == Copy::State::Player ||
        copy.state == Copy::State::Raising) {
        copy.state = Copy::State::Gone;
        step();
    }
}

void HandOverRun::raise(Copy& copy)
{
    m_chosen = &copy;
    copy.state = Copy::State::Raising;
    if (fitsOnALine(m_activation.token, kTokenRequest))
        copy.socket->write(kTokenRequest + m_activation.token + '\n');
    if (fitsOnALine(m_activation.startupId, kStartupIdRequest))
        copy.socket->write(kStartupIdRequest + m_activation.startupId + '\n');
    const QByteArray disc = encodeDisc(m_activation.disc);
    if (!m_activation.disc.isEmpty() &&
        kDiscRequest.size() + disc.size() < InstanceGuard::MaxLineLength) {
        copy.socket->write(kDiscRequest + disc + '\n');
        if (m_activation.play)
            copy.socket->write(kPlayRequest + '\n');
    }
    copy.socket->write(kRaiseRequest + '\n');
}

void HandOverRun::step()
{
    if (m_outcome)
        return;
    if (m_chosen) {
        if (m_chosen->state == Copy::State::Raised) {
            qCDebug(lcDesktop) << "Handed over to the running copy at" << m_chosen->path;
            return finish(Outcome::HandedOver);
        }
        if (m_chosen->state != Copy::State::Gone)
            return;
        // Should the chosen copy end before it answers, the one found before it takes its place.
        qCWarning(lcDesktop) << "The running copy at" << m_chosen->path
                             << "did not come to the front";
        m_chosen = nullptr;
    }
    // The copy that started last wins; one that started earlier cannot, while a later one might.
    for (auto it = m_copies.rbegin(); it != m_copies.rend(); ++it) {
        Copy& copy = **it;
        if (copy.state == Copy::State::Asked) {
            if (!m_titlesOver)
                return;
            continue; // silent until the titles' time ran out: passed over
        }
        if (copy.state == Copy::State::Player)
            return raise(copy);
    }
    finish(Outcome::NoCopyRuns);
}

void HandOverRun::finish(Outcome outcome)
{
    if (m_outcome)
        return;
    m_outcome = outcome;
    m_loop.quit();
}

} // namespace

InstanceGuard::HandOver InstanceGuard::handOverToRunningCopy(const Activation& activation,
                                                             int timeoutMs)
{
    HandOver result;
    int error = 0;
    const QString folder = instanceSocketFolder(&error);
    if (folder.isEmpty()) {
        // Any other reason keeps every copy of ours out of that folder: none can listen there.
        if (isShortage(error)) {
            qCWarning(lcDesktop) << "Cannot look for running copies:" << qt_error_string(error)
                                 << "- taking one as running";
            result.outcome = Outcome::CannotAsk;
        }
    } else if (const std::optional<QStringList> names = namesOldestFirst(folder, &error)) {
        result = HandOverRun(activation, timeoutMs).run(folder, *names);
    } else if (error != ENOENT) {
        qCWarning(lcDesktop) << "Cannot list the running copies:" << qt_error_string(error)
                             << "- taking one as running";
        result.outcome = Outcome::CannotAsk;
    }
    if (result.outcome != Outcome::NoCopyRuns) {
        // Meant for the window this copy no longer shows; programs it might start must not get it.
        qunsetenv("XDG_ACTIVATION_TOKEN");
        qunsetenv("DESKTOP_STARTUP_ID");
    }
    return result;
}

InstanceGuard::Activation InstanceGuard::activationFromEnvironment()
{
    Activation activation;
    activation.token = qgetenv("XDG_ACTIVATION_TOKEN");
    activation.startupId = qgetenv("DESKTOP_STARTUP_ID");
    return activation;
}
