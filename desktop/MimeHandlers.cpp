// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/MimeHandlers.h"

#include "desktop/DesktopEntry.h"
#include "desktop/MimeAppsList.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace MimeHandlers {

namespace {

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

QStringList applicationsFolders()
{
    return QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation);
}

QStringList desktopPrefixes()
{
    QStringList prefixes;
    const QStringList desktops =
        qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':', Qt::SkipEmptyParts);
    for (const QString& desktop : desktops)
        prefixes << desktop.toLower() + u'-';
    prefixes << QString();
    return prefixes;
}

// The ids a keyed list names for `mimeType` in `section`: mimeapps.list, defaults.list and
// mimeinfo.cache share the format.
QByteArrayList listed(const QString& path, const QByteArray& section, const QByteArray& mimeType)
{
    return MimeAppsList::applications(contentOf(path), section, mimeType);
}

// The entries in `folder` whose MimeType names `mimeType`, by their ids.
QByteArrayList declaring(const QString& folder, const QByteArray& mimeType)
{
    QByteArrayList ids;
    const QDir base(folder);
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QStringList types =
            DesktopEntry::value(contentOf(path), "MimeType").split(u';', Qt::SkipEmptyParts);
        if (types.contains(QString::fromUtf8(mimeType)))
            ids << QFile::encodeName(base.relativeFilePath(path).replace(u'/', u'-'));
    }
    return ids;
}

} // namespace

QByteArray contentOf(const QString& path)
{
    QFile file(path);
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxFileSize || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

bool isHidden(const QByteArray& entry)
{
    return DesktopEntry::value(entry, "Hidden") == QLatin1String("true");
}

QString entryPath(const QString& id)
{
    for (const QString& folder : applicationsFolders()) {
        const QString path = findInFolder(folder, id);
        if (!path.isEmpty())
            return isHidden(contentOf(path)) ? QString() : path;
    }
    return QString();
}

QStringList listPaths()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    folders += applicationsFolders();
    QStringList paths;
    for (const QString& folder : folders) {
        for (const QString& prefix : desktopPrefixes())
            paths << folder + u'/' + prefix + QStringLiteral("mimeapps.list");
    }
    return paths;
}

QByteArrayList handlers(const QByteArray& mimeType, const QByteArray& except,
                        const QByteArray& userList)
{
    QByteArrayList found;
    for (const QString& path : listPaths()) {
        found += listed(path, MimeAppsList::kDefaultApplications, mimeType);
        found += listed(path, MimeAppsList::kAddedAssociations, mimeType);
    }
    for (const QString& folder : applicationsFolders()) {
        for (const QString& prefix : desktopPrefixes()) {
            found += listed(folder + u'/' + prefix + QStringLiteral("defaults.list"),
                            MimeAppsList::kDefaultApplications, mimeType);
            found += listed(folder + u'/' + prefix + QStringLiteral("mimeinfo.cache"), "MIME Cache",
                            mimeType);
        }
        found += declaring(folder, mimeType);
    }

    const QByteArrayList removed =
        MimeAppsList::applications(userList, MimeAppsList::kRemovedAssociations, mimeType);
    QByteArrayList handlers;
    for (const QByteArray& id : found) {
        if (id != except && !removed.contains(id) && !handlers.contains(id) &&
            entryExists(QString::fromUtf8(id)))
            handlers << id;
    }
    return handlers;
}

} // namespace MimeHandlers
