#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QLockFile;

// Keeps the player to one copy per user. Each running copy answers on a local socket of its
// own in the user's private runtime folder (see instanceSocketFolder()); a new copy asks them
// all for their application title before it shows a window and hands over to the last one
// whose title shows it has had a disc.
//
// Line protocol, one request per line: "TITLE?" is answered with the title on one line,
// "RAISE" with "OK" after raiseRequested() has been emitted. Both ends drop a peer that runs
// as another user.
class InstanceGuard : public QObject
{
    Q_OBJECT
public:
    // The longest a new copy waits for one running copy, per exchange.
    static constexpr int PeerTimeoutMs = 200;
    // The longest a new copy waits for a copy that is still starting (see StartupTurn).
    static constexpr int StartupWaitMs = 2000;
    // Titles that begin with this (exactly, case and all) mark a copy to hand over to.
    static constexpr char TitlePrefix[] = "CD Player";

    using TitleProvider = std::function<QString()>;

    explicit InstanceGuard(QObject* parent = nullptr);
    ~InstanceGuard() override;

    // Where the title comes from; QGuiApplication::applicationDisplayName() unless set.
    void setTitleProvider(TitleProvider provider);

    // Starts answering. False when no private folder or socket could be had; the copy then
    // simply runs unguarded.
    bool listen();
    QString socketPath() const;

    static bool titleMarksPlayer(const QString& title);

    // Asks every running copy of this user for its title and brings the last one (in the
    // order the copies started) whose title marks a player to the front. True when one
    // acknowledged: the caller then ends with exit code 0 before it shows a window. Sockets
    // left by copies that died are removed on the way. Waits at most `timeoutMs` for each running
    // copy's title, and as long again for the acknowledgement of the copy it hands over to.
    static bool handOverToRunningCopy(int timeoutMs = PeerTimeoutMs);

signals:
    // Another copy handed over to this one: bring the main window to the front, restored if
    // minimised.
    void raiseRequested();

private:
    struct Listener;

    void acceptConnections();
    void pauseListening(int error);
    // The line that answers a request, without its end; nothing for a request we do not know.
    std::optional<QByteArray> answerTo(const QByteArray& request);

    std::unique_ptr<Listener> m_listener;
    TitleProvider m_titleProvider;
};

// A copy's turn to start. Two copies started in the same moment (the desktop's autorun and a
// click) would both find no copy that has shown a disc yet, and both would play. So a copy takes
// this turn before it looks for a running copy and keeps it until its first poll has shown a
// disc (its title then marks it as a player) or found none; the other copy waits for that and
// then hands over to it as usual. The turn is a lock file in the private folder of the sockets;
// a copy that dies keeps it no longer than its process lives.
class StartupTurn
{
public:
    // Waits at most `timeoutMs` for a copy that is still starting. When the wait runs out (or
    // there is no private folder) the copy goes on without the turn, as it would without a guard.
    explicit StartupTurn(int timeoutMs = InstanceGuard::StartupWaitMs);
    ~StartupTurn();
    StartupTurn(const StartupTurn&) = delete;
    StartupTurn& operator=(const StartupTurn&) = delete;

    bool isHeld() const;
    // This copy has started; the next copy may look.
    void release();

private:
    std::unique_ptr<QLockFile> m_lock;
};
