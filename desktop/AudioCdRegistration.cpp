// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/AudioCdRegistration.h"

#include "desktop/DesktopEntry.h"
#include "desktop/DesktopLog.h"
#include "desktop/MimeAppsList.h"
#include "desktop/MimeHandlers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

using MimeHandlers::contentOf;
using MimeHandlers::isHidden;
using MimeHandlers::kMaxFileSize;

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
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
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

// Whether the user's own lists name this program as the default for audio CDs.
bool defaultIsOurs(const QString& configDir, const QString& userAppsDir, const QString& listPath,
                   const QByteArray& listContent)
{
    for (const QString& path : MimeHandlers::listPaths()) {
        if (!path.startsWith(configDir + u'/') && !path.startsWith(userAppsDir + u'/'))
            continue;
        const QByteArray content = path == listPath ? listContent : contentOf(path);
        const QByteArrayList ids = MimeAppsList::applications(
            content, MimeAppsList::kDefaultApplications, kAudioCdMimeType);
        for (const QByteArray& id : ids) {
            if (id == kAudioCdDesktopId)
                return true;
            if (MimeHandlers::entryExists(QString::fromUtf8(id)))
                return false; // an installed choice before ours wins
        }
    }
    return false;
}

// What the user's list still says of an entry of ours that is gone (the package removed, a
// build folder's copy deleted): the desktops pass such lines over, but a later install would
// find itself chosen by a choice nobody made for it.
QByteArray withoutStaleLines(const QByteArray& list)
{
    if (MimeHandlers::entryExists(QLatin1String(kAudioCdDesktopId)))
        return list;
    QByteArray edited = list;
    for (const char* type : kOurMimeTypes) {
        for (const char* section :
             {MimeAppsList::kDefaultApplications, MimeAppsList::kAddedAssociations})
            edited = MimeAppsList::removeApplication(edited, section, type, kAudioCdDesktopId);
    }
    return edited;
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
    QByteArray edited = withoutStaleLines(list);
    const bool removedByUser =
        MimeAppsList::applications(list, MimeAppsList::kRemovedAssociations, kAudioCdMimeType)
            .contains(kAudioCdDesktopId);
    // Whatever another program, the administrator or the user set up stays as it is, and the
    // list is left alone: the entry's MimeType offers this program already, and an added
    // association would put it first on GLib's desktops, which take the first one as the
    // default where no default is named. Only where nothing else would play an audio CD does
    // this program become the default.
    if (!removedByUser &&
        MimeHandlers::handlers(kAudioCdMimeType, kAudioCdDesktopId, edited).isEmpty()) {
        if (!defaultIsOurs(configDir, appsDir, listPath, edited))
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
