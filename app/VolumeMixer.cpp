#include "VolumeMixer.h"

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
    return QProcess::startDetached(program, arguments);
}
