// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/VolumeMixer.h"

#include "desktop/DesktopLog.h"

#include <QProcess>

QStringList volumeMixerCommand()
{
    const QString configured = qEnvironmentVariable("ZELTRIX_MIXER").trimmed();
    return QProcess::splitCommand(configured.isEmpty() ? QStringLiteral("pavucontrol")
                                                       : configured);
}

bool startVolumeMixer()
{
    QStringList arguments = volumeMixerCommand();
    if (arguments.isEmpty())
        return false;
    const QString program = arguments.takeFirst();
    if (!QProcess::startDetached(program, arguments)) {
        qCWarning(lcDesktop).noquote() << "Cannot start the volume mixer" << program;
        return false;
    }
    return true;
}
