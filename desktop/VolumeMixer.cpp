// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/VolumeMixer.h"

#include "desktop/DesktopLog.h"

#include <QProcess>
#include <QStandardPaths>
#include <algorithm>

namespace {

struct Mixer
{
    const char* desktop; // XDG_CURRENT_DESKTOP's name for the desktop it belongs to, or null
    QStringList command;
};

QList<Mixer> knownMixers()
{
    const QString pulse = QStringLiteral("kcm_pulseaudio");
    return {
        {nullptr, {QStringLiteral("pavucontrol")}},
        {"LXQt", {QStringLiteral("pavucontrol-qt")}},
        {"GNOME", {QStringLiteral("gnome-control-center"), QStringLiteral("sound")}},
        {"KDE", {QStringLiteral("kcmshell6"), pulse}},
        {"KDE", {QStringLiteral("kcmshell5"), pulse}},
        {"KDE", {QStringLiteral("systemsettings"), pulse}},
    };
}

bool onDesktop(const char* desktop)
{
    if (!desktop)
        return false;
    // A colon-separated list, such as "ubuntu:GNOME".
    const QStringList current =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return current.contains(QLatin1String(desktop), Qt::CaseInsensitive);
}

} // namespace

QStringList volumeMixerCommand()
{
    const QString configured = qEnvironmentVariable("ZELTRIX_MIXER").trimmed();
    if (!configured.isEmpty())
        return QProcess::splitCommand(configured);
    QList<Mixer> mixers = knownMixers();
    std::stable_partition(mixers.begin(), mixers.end(),
                          [](const Mixer& mixer) { return onDesktop(mixer.desktop); });
    for (Mixer& mixer : mixers) {
        const QString program = QStandardPaths::findExecutable(mixer.command.first());
        if (!program.isEmpty()) {
            mixer.command.first() = program;
            return mixer.command;
        }
    }
    return {};
}

bool startVolumeMixer()
{
    QStringList arguments = volumeMixerCommand();
    if (arguments.isEmpty()) {
        qCDebug(lcDesktop) << "No volume mixer is installed";
        return false;
    }
    const QString program = arguments.takeFirst();
    if (!QProcess::startDetached(program, arguments)) {
        qCWarning(lcDesktop).noquote() << "Cannot start the volume mixer" << program;
        return false;
    }
    return true;
}
