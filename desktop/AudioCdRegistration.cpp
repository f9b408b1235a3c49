// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/AudioCdRegistration.h"

#include "desktop/DesktopEntry.h"
#include "desktop/DesktopLog.h"
#include "desktop/MimeAppsList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

namespace {

// Desktop entries and lists are a few KiB; anything far larger is not one.
constexpr qint64 kMaxFileSize = 1 << 20;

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
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

QByteArray contentOf(const QString& path)
{
    QByteArray content;
    return readExisting(path, content) ? content : QByteArray();
}

bool writeAll(QSaveFile& file, const QByteArray& content)
{
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

bool refuse(const QString& why)
{
    qCWarning(lcDesktop).noquote()
        << "Cannot offer this program as the desktop's audio-CD player:" << why;
    return false;
}

QString canonicalProgram(const QString& program)
{
    const QString path = program.contains(u'/') ? program : QStandardPaths::findExecutable(program);
    return path.isEmpty() ? QString() : QFileInfo(path).canonicalFilePath();
}

// Whether the entry starts the program at `canonicalExe`: its TryExec names it, or else the
// program of its Exec line does, either found along PATH when given without a folder.
bool startsProgram(const QByteArray& entry, const QString& canonicalExe)
{
    QString program = DesktopEntry::value(entry, "TryExec");
    if (program.isEmpty())
        program = DesktopEntry::execProgram(DesktopEntry::value(entry, "Exec"));
    return !program.isEmpty() && canonicalProgram(program) == canonicalExe;
}

bool isHidden(const QByteArray& entry)
{
    return DesktopEntry::value(entry, "Hidden") == QLatin1String("true");
}

// The file that a desktop-file id stands for in one applications folder: "vendor-app.desktop"
// may also lie at vendor/app.desktop, each '-' standing for a subfolder.
QString findInFolder(const QString& folder, const QString& id)
{
    const QString direct = folder + u'/' + id;
    if (QFileInfo(direct).isFile())
        return direct;
    if (!id.contains(u'-'))
        return QString();
    const QDir base(folder);
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (base.relativeFilePath(path).replace(u'/', u'-') == id)
            return path;
    }
    return QString();
}

// Whether the desktop would find an application for `id`: the first entry of that id in the
// applications folders of the data folders, unless that one is marked deleted.
bool entryExists(const QString& id)
{
    const QStringList folders =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        const QString path = findInFolder(folder, id);
        if (!path.isEmpty())
            return !isHidden(contentOf(path));
    }
    return false;
}

// Whether an installed entry of ours, in a data folder other than the user's own, starts the
// program at `canonicalExe`.
bool installedEntryStarts(const QString& userAppsDir, const QString& canonicalExe)
{
    const QStringList folders =
        QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
    for (const QString& folder : folders) {
        if (QDir(folder) == QDir(userAppsDir))
            continue;
        const QString path = folder + u'/' + QLatin1String(kAudioCdDesktopId);
        if (!QFileInfo(path).isFile())
            continue;
        const QByteArray entry = contentOf(path);
        if (!isHidden(entry) && startsProgram(entry, canonicalExe))
            return true;
    }
    return false;
}

// The mimeapps.list files where the user's own defaults live, most binding first: those of
// the running desktops, the common one, and the one older desktops kept with the entries.
QStringList userListPaths(const QString& configDir, const QString& userAppsDir)
{
    QStringList paths;
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    for (const QString& desktop : desktops)
        paths << configDir + u'/' + desktop.toLower() + QStringLiteral("-mimeapps.list");
    paths << configDir + QStringLiteral("/mimeapps.list")
          << userAppsDir + QStringLiteral("/mimeapps.list");
    return paths;
}

// Whether the user has a default for audio CDs whose entry still exists; ours counts as
// existing, since the registration leaves one in place.
bool userHasDefault(const QStringList& listPaths, const QString& listPath,
                    const QByteArray& listContent)
{
    for (const QString& path : listPaths) {
        const QByteArray content = path == listPath ? listContent : contentOf(path);
        const QByteArrayList ids = MimeAppsList::applications(
            content, MimeAppsList::kDefaultApplications, kAudioCdMimeType);
        for (const QByteArray& id : ids) {
            if (id == kAudioCdDesktopId || entryExists(QString::fromUtf8(id)))
                return true;
        }
    }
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
    QByteArray edited = list;
    const bool removedByUser =
        MimeAppsList::applications(list, MimeAppsList::kRemovedAssociations, kAudioCdMimeType)
            .contains(kAudioCdDesktopId);
    if (!removedByUser) {
        if (!userHasDefault(userListPaths(configDir, appsDir), listPath, list))
            edited =
                MimeAppsList::setDefaultApplication(edited, kAudioCdMimeType, kAudioCdDesktopId);
        edited = MimeAppsList::addAssociation(edited, kAudioCdMimeType, kAudioCdDesktopId);
    }

    const QString copyPath = appsDir + u'/' + QLatin1String(kAudioCdDesktopId);
    const QByteArray copy = contentOf(copyPath);
    const QString canonicalExe = QFileInfo(exePath).canonicalFilePath();
    const bool installed = !canonicalExe.isEmpty() && installedEntryStarts(appsDir, canonicalExe);
    // A copy whose Exec line is ours for this very program was written by an exit before; one
    // the user made or changed is not ours to remove.
    const bool removeCopy = installed && QFileInfo(copyPath).isFile() &&
                            DesktopEntry::value(copy, "Exec") == DesktopEntry::execLine(exePath);
    const QByteArray wanted = installed ? QByteArray() : DesktopEntry::audioCdPlayerEntry(exePath);
    const bool writeCopy = !installed && copy != wanted;
    const bool writeList = edited != list;

    if ((writeCopy && !QDir().mkpath(appsDir)) || (writeList && !QDir().mkpath(configDir)))
        return refuse(QStringLiteral("%1 or %2 cannot be made").arg(appsDir, configDir));
    // Both files are prepared before either is replaced, so a folder that cannot be written
    // leaves both as they were.
    QSaveFile copyFile(copyPath);
    QSaveFile listFile(listPath);
    if ((writeCopy && !writeAll(copyFile, wanted)) || (writeList && !writeAll(listFile, edited)) ||
        (writeCopy && !copyFile.commit()) || (writeList && !listFile.commit()))
        return refuse(copyFile.errorString() + u' ' + listFile.errorString());
    if (removeCopy && !QFile::remove(copyPath))
        return refuse(QStringLiteral("%1 cannot be removed").arg(copyPath));
    qCDebug(lcDesktop).noquote() << "Offered" << exePath << "for audio CDs"
                                 << (installed ? "through its installed entry" : "through a copy")
                                 << (removeCopy ? "(an old copy removed)" : "");
    return true;
}
