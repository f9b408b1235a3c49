// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class LocalListener;
class QLocalSocket;
class QLockFile;

// What a new start passes on to the running copy: what the desktop gave it so that the window
// it brings up may take the focus (an xdg-activation token on Wayland, a start-up notification
// id on X11), and the disc it was started with.
struct InstanceActivation
{
    QByteArray token;     // XDG_ACTIVATION_TOKEN
    QByteArray startupId; // DESKTOP_STARTUP_ID
    // What the start asks to play, for the running copy to open: a drive or cue sheet by
    // its absolute path (the file name's bytes), and whether /play came with it.
    QByteArray disc;
    bool play = false;
    bool operator==(const InstanceActivation&) const = default;
};

// Keeps the player to one copy per user. Each running copy answers on a local socket of its
// own in the user's private runtime folder (see instanceSocketFolder()); a new copy asks them
// all for their application title before it shows a window and hands over to the last one
// whose title shows it has had a disc.
//
// Line protocol, one request per line, each at most MaxLineLength bytes with its end: "TITLE?"
// is answered with the title on one line, "RAISE" with "OK" after raiseRequested() has been
// emitted. "XDG-ACTIVATION-TOKEN <token>" and "DESKTOP-STARTUP-ID <id>" are not answered; they
// hand the next RAISE on the same connection what the desktop gave the new copy, so that the
// raised window may take the focus. "DISC <base64 of the path's bytes>" and "PLAY" are not
// answered either: they hand the next RAISE the disc the new copy was started with (a drive or
// a cue sheet) and its /play. Lines a copy does not know go unanswered, so an older copy
// still raises its window when a newer one sends them. Both ends drop a peer that runs as
// another user.
class InstanceGuard : public QObject
{
    Q_OBJECT
public:
    // The longest the whole hand-over takes, however many copies run or call at the same time.
    static constexpr int HandOverTimeoutMs = 2000;
    // The longest a new copy waits for a copy that is still starting (see StartupTurn).
    static constexpr int StartupWaitMs = 2000;
    // A longer line, its end included, is not one of ours. A path of PATH_MAX bytes fits in a
    // DISC line.
    static constexpr qsizetype MaxLineLength = 6144;
    // Titles that begin with this (exactly, case and all) mark a copy to hand over to.
    static constexpr char TitlePrefix[] = "CD Player";

    using Activation = InstanceActivation;
    // Read before the QGuiApplication exists: the X11 platform takes DESKTOP_STARTUP_ID away as
    // it connects.
    static Activation activationFromEnvironment();

    enum class Outcome
    {
        NoCopyRuns, // nothing to hand over to: this copy plays
        HandedOver,
        CannotAsk // out of descriptors or the like: taken as a copy that runs
    };
    struct HandOver
    {
        Outcome outcome = Outcome::NoCopyRuns;
        int copiesAsked = 0; // all at the same time, within the one deadline
    };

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

    // Asks every running copy of this user for its title at once and brings the last one (in
    // the order the copies started) whose title marks a player to the front, passing it
    // `activation`. Unless no copy runs, the caller then ends with exit code 0 before it shows a
    // window; `activation` is then taken out of this copy's environment. A copy that cannot ask
    // (no descriptor left, say) knows of no copy that does not run, and so ends too: a user never
    // gets two players. Sockets left by copies that died are removed on the way. Titles are
    // waited for until half of `timeoutMs` has passed, the acknowledgement of the chosen copy
    // until all of it has; a copy silent until then is passed over.
    static HandOver handOverToRunningCopy(const Activation& activation = {},
                                          int timeoutMs = HandOverTimeoutMs);

signals:
    // Another copy handed over to this one: bring the main window to the front, restored if
    // minimised. The activation it passed on is in XDG_ACTIVATION_TOKEN (and
    // DESKTOP_STARTUP_ID), where Qt's Wayland platform looks when the window asks for the focus.
    void raiseRequested();
    // The copy that handed over was started with this disc (an absolute path) and asks that it
    // be opened, and played when `play`. Emitted just before raiseRequested().
    void discRequested(const QString& path, bool play);

private:
    void acceptConnection(QLocalSocket* socket);
    // The line that answers a request, without its end; nothing for a request not answered.
    std::optional<QByteArray> answerTo(const QByteArray& request, Activation& activation);

    LocalListener* m_listener = nullptr;
    QString m_path;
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
