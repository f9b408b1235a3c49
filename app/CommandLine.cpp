/*
 * Turns the argument list into a CommandLine in one pass from left to right, so the later of two
 * conflicting options wins; arguments it does not recognise are kept only to look for /play.
 */
#include "CommandLine.h"

CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine options;
    QStringList positional;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        // With no value after it, --device falls through to the positional arguments.
        if (arg == QLatin1String("--device") && i + 1 < arguments.size())
            options.device = arguments[++i];
        else if (arg.startsWith(QLatin1String("--device=")))
            options.device = arg.mid(9);
        else if (arg == QLatin1String("--analog"))
            options.analog = true;
        else if (arg == QLatin1String("--offline"))
            options.offline = true;
        else if (arg == QLatin1String("--maximized"))
            options.showCommand = SW_SHOWMAXIMIZED;
        else if (arg == QLatin1String("--minimized"))
            options.showCommand = SW_SHOWMINNOACTIVE;
        else
            positional << arg;
    }
    // Exact and case-sensitive: "/PLAY" does not count.
    options.play = !positional.isEmpty() && positional.first() == QLatin1String("/play");
    return options;
}
