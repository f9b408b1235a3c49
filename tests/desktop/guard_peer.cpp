// SPDX-License-Identifier: GPL-3.0-or-later
// A stand-in for a running player: its application title comes from --title (the default
// title otherwise); it prints LISTENING once it answers and RAISED whenever another copy hands
// over to it, followed by the activation it was handed. With --silent it takes connections but
// never answers them. With --starting MS it is a copy that is still starting: it takes the
// start-up turn first, keeps the default title for MS milliseconds, then takes the title of
// --title and gives the turn up.
//
// With --start it is a new copy instead, as the program starts one: it hands over and prints
// HANDED OVER or CANNOT ASK and ends, or plays (listens) when no copy runs. --files-left N first
// lowers its limit of open files so that only N more can be opened; without --start, a running
// copy lowers it once it listens, and runs out of descriptors while it answers.
#include "desktop/InstanceGuard.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <unistd.h>

namespace {

void say(const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stdout);
    std::fflush(stdout);
}

QString valueOf(const QStringList& args, const QString& option)
{
    const qsizetype at = args.indexOf(option);
    return at > 0 && at + 1 < args.size() ? args.at(at + 1) : QString();
}

bool leaveFiles(int count)
{
    const int lowestFree = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (lowestFree < 0)
        return false;
    ::close(lowestFree);
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = rlim_t(lowestFree + count);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    const InstanceGuard::Activation activation = InstanceGuard::activationFromEnvironment();
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString title = valueOf(args, QStringLiteral("--title"));
    const QString starting = valueOf(args, QStringLiteral("--starting"));

    const QString filesLeft = valueOf(args, QStringLiteral("--files-left"));
    const bool start = args.contains(QStringLiteral("--start"));
    if (start) {
        if (!filesLeft.isEmpty() && !leaveFiles(filesLeft.toInt()))
            return 2;
        switch (InstanceGuard::handOverToRunningCopy(activation).outcome) {
        case InstanceGuard::Outcome::HandedOver:
            say("HANDED OVER");
            return 0;
        case InstanceGuard::Outcome::CannotAsk:
            say("CANNOT ASK");
            return 0;
        case InstanceGuard::Outcome::NoCopyRuns:
            break;
        }
    }

    std::optional<StartupTurn> turn;
    if (!starting.isEmpty()) {
        turn.emplace(0);
        if (!turn->isHeld())
            return 1;
        QTimer::singleShot(starting.toInt(), &app, [&turn, title] {
            if (!title.isEmpty())
                QGuiApplication::setApplicationDisplayName(title);
            turn->release();
        });
    } else if (!title.isEmpty()) {
        QGuiApplication::setApplicationDisplayName(title);
    }

    InstanceGuard guard;
    QObject::connect(&guard, &InstanceGuard::raiseRequested, [] {
        QByteArray line = "RAISED";
        if (const QByteArray token = qgetenv("XDG_ACTIVATION_TOKEN"); !token.isEmpty())
            line += " token=" + token;
        if (const QByteArray id = qgetenv("DESKTOP_STARTUP_ID"); !id.isEmpty())
            line += " startup-id=" + id;
        say(line);
    });
    if (!guard.listen())
        return 1;
    if (!start && !filesLeft.isEmpty() && !leaveFiles(filesLeft.toInt()))
        return 2;
    say("LISTENING");

    if (args.contains(QStringLiteral("--silent"))) {
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    return app.exec();
}
