// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/CommandLine.h"

#include "record/LocalPath.h"

#include <QRegularExpression>
#include <QUrl>
#include <array>

namespace {

// Beyond the fastest CD drives ever made.
constexpr int MaxReadSpeed = 72;

// The options QApplication and its platform plugins (the xcb one) take out of the command line
// in Qt 6; Qt accepts each with one dash or two. tst_commandline checks the list against the Qt
// in use.
constexpr std::array kQtOptions{
    QtOption{"platform", true},
    QtOption{"platformpluginpath", true},
    QtOption{"platformtheme", true},
    QtOption{"plugin", true},
    QtOption{"qwindowgeometry", true},
    QtOption{"qwindowicon", true},
    QtOption{"qwindowtitle", true},
    QtOption{"session", true},
    QtOption{"style", true, true},
    QtOption{"stylesheet", true, true},
    QtOption{"display", true},
    QtOption{"geometry", true},
    QtOption{"title", true},
    QtOption{"icon", true},
    QtOption{"name", true},
    QtOption{"visual", true},
    QtOption{"qmljsdebugger", true, true},
    QtOption{"reverse", false},
    QtOption{"widgetcount", false},
    QtOption{"testability", false},
    QtOption{"nograb", false},
    QtOption{"dograb", false},
};

// The Qt option `arg` names, or nullptr. `inlineValue` tells whether its value came with it.
const QtOption* qtOption(const QString& arg, bool& inlineValue)
{
    QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(u'=');
    inlineValue = equals >= 0;
    if (inlineValue)
        name.truncate(equals);
    for (const QtOption& option : kQtOptions) {
        if (name == QLatin1String(option.name.data(), qsizetype(option.name.size())))
            return !inlineValue || option.inlineValue ? &option : nullptr;
    }
    return nullptr;
}

CommandLine refuse(const QString& error)
{
    CommandLine refused;
    refused.action = CommandLine::Action::Refuse;
    refused.error = error;
    return refused;
}

} // namespace

std::span<const QtOption> QtOptions()
{
    return kQtOptions;
}

QString DeviceFromArgument(const QString& argument)
{
    // "scheme:" as URLs begin.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(argument).hasMatch())
        return argument;
    const QUrl url(argument);
    const QString urlScheme = url.scheme().toLower();
    if (urlScheme == QLatin1String("file"))
        return LocalPath::fromFileUrl(url);
    if (urlScheme != QLatin1String("cdda"))
        return QString();
    // cdda://sr0 (GNOME's form) names the drive by its device name; cdda:///dev/sr0 by its path.
    static const QRegularExpression deviceName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]+")));
    const QString host = url.host();
    const QString path = url.path();
    if (!host.isEmpty() && (path.isEmpty() || path == QLatin1String("/")) &&
        deviceName.match(host).hasMatch())
        return QStringLiteral("/dev/") + host;
    if (host.isEmpty() && path.startsWith(QLatin1String("/dev/")) &&
        !path.contains(QLatin1String("/..")))
        return path;
    return QString();
}

CommandLine ParseCommandLine(const QStringList& arguments)
{
    CommandLine options;
    QStringList positional;
    auto takeDevice = [&options](const QString& argument) {
        options.device = DeviceFromArgument(argument);
        return !options.device.isEmpty();
    };
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        bool inlineValue = false;
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            options.action = CommandLine::Action::ShowHelp;
            return options;
        }
        if (arg == QLatin1String("--version")) {
            options.action = CommandLine::Action::ShowVersion;
            return options;
        }
        if (arg == QLatin1String("--device")) {
            if (i + 1 == arguments.size())
                return refuse(QStringLiteral("--device needs a drive or a cue sheet"));
            if (!takeDevice(arguments[++i]))
                return refuse(QStringLiteral("not a drive or a cue sheet: %1").arg(arguments[i]));
        } else if (arg.startsWith(QLatin1String("--device="))) {
            if (!takeDevice(arg.mid(9)))
                return refuse(QStringLiteral("not a drive or a cue sheet: %1").arg(arg.mid(9)));
        } else if (arg == QLatin1String("--analog")) {
            options.analog = true;
        } else if (arg == QLatin1String("--offline")) {
            options.offline = true;
        } else if (arg == QLatin1String("--speed") || arg.startsWith(QLatin1String("--speed="))) {
            QString value;
            if (arg.size() > 7)
                value = arg.mid(8);
            else if (i + 1 < arguments.size())
                value = arguments[++i];
            bool ok = false;
            const int speed = value.toInt(&ok);
            if (!ok || speed < 0 || speed > MaxReadSpeed)
                return refuse(
                    QStringLiteral("--speed needs a whole number from 0 to %1").arg(MaxReadSpeed));
            options.readSpeed = speed;
        } else if (arg == QLatin1String("--maximized")) {
            options.showCommand = SW_SHOWMAXIMIZED;
        } else if (arg == QLatin1String("--minimized")) {
            options.showCommand = SW_SHOWMINNOACTIVE;
        } else if (arg.size() > 1 && arg.startsWith(u'-')) {
            const QtOption* qt = qtOption(arg, inlineValue);
            if (!qt)
                return refuse(QStringLiteral("unknown option %1 (see --help)").arg(arg));
            if (qt->takesValue && !inlineValue)
                ++i; // Qt's own, with its value: QApplication takes both out
        } else {
            positional << arg;
        }
    }
    // Exact and case-sensitive: "/PLAY" does not count.
    options.play = !positional.isEmpty() && positional.first() == QLatin1String("/play");
    // Any other spelling of /play is passed over as the player always has, never taken for a
    // drive.
    positional.removeIf([](const QString& arg) {
        return arg.compare(QLatin1String("/play"), Qt::CaseInsensitive) == 0;
    });
    // What a desktop hands over (a drive, its cdda:// URI or a cue sheet); the first one counts.
    if (!positional.isEmpty() && !takeDevice(positional.first()))
        return refuse(QStringLiteral("not a drive or a cue sheet: %1").arg(positional.first()));
    return options;
}

QString UsageText(const QString& program)
{
    return QStringLiteral(
               "Usage: %1 [OPTION]... [/play] [DRIVE | cdda://NAME | CUE-SHEET]\n"
               "Plays audio CDs from a drive, or a CUE/BIN disc image as a virtual drive.\n"
               "\n"
               "  /play              as the first argument: play the disc at once\n"
               "  DRIVE, cdda://NAME the drive to play (/dev/sr0; cdda://sr0 is /dev/sr0)\n"
               "  CUE-SHEET          a disc image's cue sheet, played as a virtual drive\n"
               "  --device PATH      the same as giving DRIVE or CUE-SHEET\n"
               "  --analog           play through the drive's own audio output\n"
               "  --offline          never look disc names up online\n"
               "  --speed N          read a drive at N times the playing speed (default 4;\n"
               "                     0: the drive's own speed)\n"
               "  --minimized        start minimised\n"
               "  --maximized        start maximised\n"
               "  --help             show this help and end\n"
               "  --version          show the version and end\n"
               "\n"
               "Without a drive the first CD drive of the system plays. Qt's own options\n"
               "(-platform, -display, -style, ...) work as in every Qt program.\n")
        .arg(program);
}
