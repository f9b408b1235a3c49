// A stand-in for a running player: its application title comes from --title (the default
// title otherwise); it prints LISTENING once it answers and RAISED whenever another copy hands
// over to it. With --silent it takes connections but never answers them.
#include "InstanceGuard.h"

#include <QGuiApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const qsizetype titleAt = args.indexOf(QStringLiteral("--title"));
    if (titleAt > 0 && titleAt + 1 < args.size())
        QGuiApplication::setApplicationDisplayName(args.at(titleAt + 1));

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
