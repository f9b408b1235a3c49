// A stand-in for a running player: its application title comes from --title (the default
// title otherwise); it prints LISTENING once it answers and RAISED whenever another copy hands
// over to it. With --silent it takes connections but never answers them. With --starting MS it
// is a copy that is still starting: it takes the start-up turn first, keeps the default title
// for MS milliseconds, then takes the title of --title and gives the turn up.
#include "InstanceGuard.h"

#include <QGuiApplication>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype titleAt = args.indexOf(QStringLiteral("--title"));
    const QString title =
        titleAt > 0 && titleAt + 1 < args.size() ? args.at(titleAt + 1) : QString();
    const qsizetype startingAt = args.indexOf(QStringLiteral("--starting"));

    std::optional<StartupTurn> turn;
    if (startingAt > 0 && startingAt + 1 < args.size()) {
        turn.emplace(0);
        if (!turn->isHeld())
            return 1;
        QTimer::singleShot(args.at(startingAt + 1).toInt(), &app, [&turn, title] {
            if (!title.isEmpty())
                QGuiApplication::setApplicationDisplayName(title);
            turn->release();
        });
    } else if (!title.isEmpty()) {
        QGuiApplication::setApplicationDisplayName(title);
    }

    InstanceGuard guard;
    QObject::connect(&guard, &InstanceGuard::raiseRequested, [] {
        std::fputs("RAISED\n", stdout);
        std::fflush(stdout);
    });
    if (!guard.listen())
        return 1;
    std::fputs("LISTENING\n", stdout);
    std::fflush(stdout);

    if (args.contains(QStringLiteral("--silent"))) {
        char c;
        while (::read(STDIN_FILENO, &c, 1) > 0) {
        }
        return 0;
    }
    return app.exec();
}
