#include "Catalog.h"

#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>

namespace {

const QByteArray kTitleKey = "CDADI";
const QByteArray kArtistKey = "SANATCI";

QByteArray trackKey(int k)
{
    return "Track" + QByteArray::number(k);
}

int namedTracks(const TDiscRecord& disc)
{
    return qBound(0, disc.TrackCount, TDiscRecord::MaxTracks);
}

QByteArray sectionOf(const QString& id)
{
    return id.toLatin1(); // identifiers are digits
}

// The whole file, or nothing when it is missing. False when it exists but cannot be read, so a
// write never replaces a catalog it could not see.
bool readAll(const QString& path, QByteArray& content)
{
    QFile file(path);
    if (!file.exists()) {
        content.clear();
        return true;
    }
    if (!file.open(QIODevice::ReadOnly))
        return false;
    content = file.readAll();
    return file.error() == QFileDevice::NoError;
}

// Writes go to the file a symbolic link points at, not over the link.
QString resolvedPath(const QString& path)
{
    const QFileInfo info(path);
    if (info.isSymLink()) {
        const QString target = info.symLinkTarget();
        if (!target.isEmpty())
            return target;
    }
    return info.absoluteFilePath();
}

} // namespace

QString CatalogPath()
{
    const QString overridePath = qEnvironmentVariable("ZELTRIX_CATALOG");
    if (!overridePath.isEmpty())
        return QFileInfo(overridePath).absoluteFilePath();
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/zeltrix.ini");
}

bool ReadCatalog(const QString& id, TDiscRecord& disc)
{
    QByteArray content;
    if (!readAll(CatalogPath(), content))
        content.clear();
    const IniFile ini(std::move(content));
    QList<QByteArray> keys{kTitleKey, kArtistKey};
    for (int k = 1; k <= namedTracks(disc); ++k)
        keys.append(trackKey(k));
    const QList<QByteArray> values = ini.readStrings(sectionOf(id), keys);
    disc.Title.assign(values[0]);
    disc.Artist.assign(values[1]);
    for (int k = 1; k <= namedTracks(disc); ++k)
        disc.trackRef(k).Name.assign(values[k + 1]);
    return std::any_of(values.cbegin(), values.cend(),
                       [](const QByteArray& value) { return !value.isNull(); });
}

void WriteCatalog(const QString& id, const TDiscRecord& disc)
{
    const QString path = resolvedPath(CatalogPath());
    const auto fail = [&path] {
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(path));
    };

    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        fail();
    if (!QDir().mkpath(info.absolutePath()))
        fail();

    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    if (!lock.tryLock(5000))
        fail();

    QByteArray content;
    if (!readAll(path, content))
        fail();
    IniFile ini(std::move(content));

    IniFile::Entries entries;
    entries.reserve(2 + namedTracks(disc));
    entries.append({kTitleKey, disc.Title.bytes()});
    entries.append({kArtistKey, disc.Artist.bytes()});
    for (int k = 1; k <= namedTracks(disc); ++k)
        entries.append({trackKey(k), disc.track(k).Name.bytes()});
    ini.writeStrings(sectionOf(id), entries);

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(ini.content()) != ini.content().size() ||
        !file.commit())
        fail();
}
