#include "AudioCdRegistration.h"

#include "DesktopEntry.h"
#include "MimeAppsList.h"
#include "ShellLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// The whole file, or nothing when it does not exist. False when it exists but cannot be read,
// so the user's list is never replaced by one that lost its lines.
bool readExisting(const QString& path, QByteArray& content)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        content.clear();
        return !info.isSymLink(); // a dangling link: leave it to its owner
    }
    QFile file(path);
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

bool writeAll(QSaveFile& file, const QByteArray& content)
{
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool refuse(const QString& why)
{
    qCWarning(lcShell).noquote() << "Cannot make this program the desktop's audio-CD player:"
                                 << why;
    return false;
}

} // namespace

bool registerAsAudioCdPlayer(const QString& exePath)
{
    if (!QDir::isAbsolutePath(exePath))
        return refuse(QStringLiteral("%1 is no full path").arg(exePath));
    const QString appsDir = QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation);
    const QString configDir =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (appsDir.isEmpty() || configDir.isEmpty())
        return refuse(QStringLiteral("no data or configuration folder"));

    const QString listPath = configDir + QStringLiteral("/mimeapps.list");
    QByteArray list;
    if (!readExisting(listPath, list))
        return refuse(QStringLiteral("%1 cannot be read").arg(listPath));
    list = MimeAppsList::setDefaultApplication(list, kAudioCdMimeType, kAudioCdDesktopId);

    if (!QDir().mkpath(appsDir) || !QDir().mkpath(configDir))
        return refuse(QStringLiteral("%1 or %2 cannot be made").arg(appsDir, configDir));
    // Both files are prepared before either is replaced, so a folder that cannot be written
    // leaves both as they were.
    QSaveFile entryFile(appsDir + u'/' + QLatin1String(kAudioCdDesktopId));
    QSaveFile listFile(listPath);
    if (!writeAll(entryFile, DesktopEntry::audioCdPlayerEntry(exePath)) ||
        !writeAll(listFile, list) || !entryFile.commit() || !listFile.commit())
        return refuse(entryFile.errorString() + u' ' + listFile.errorString());
    qCDebug(lcShell).noquote() << "Registered" << exePath << "as the audio-CD player";
    return true;
}
