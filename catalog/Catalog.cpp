#include "Catalog.h"

#include "CatalogEncoding.h"
#include "CatalogLog.h"
#include "IniFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>

namespace {

// A catalog of 10,000 discs is about 5 MB; a file many times that is not a catalog, and reading
// it whole would only eat memory.
constexpr qint64 kMaxCatalogBytes = 64LL << 20;
// A writer holds the lock for a few milliseconds; one that holds it longer is frozen or stuck,
// and the window must not wait on it for long.
constexpr int kLockWaitMs = 1000;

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

// The whole file, or nothing when it is missing. nullopt, with the reason in `why`, when it exists
// but cannot be read as a catalog, so a write never replaces a catalog it could not see. Only a
// regular file of a catalog's size is read: a FIFO would hold the window for ever and a device
// such as /dev/zero never ends. The file is opened without blocking and checked once open, so a
// FIFO put in its place after a check cannot block either.
std::optional<QByteArray> readAll(const QString& path, QString* why)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT)
            return QByteArray();
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return std::nullopt;
    }
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        *why = file.errorString();
        return std::nullopt;
    }
    struct stat status = {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        *why = QStringLiteral("not a regular file");
        return std::nullopt;
    }
    if (status.st_size > kMaxCatalogBytes) {
        *why = QStringLiteral("larger than %1 bytes").arg(kMaxCatalogBytes);
        return std::nullopt;
    }
    // As much as the file held when it was opened: writers replace it whole, and one that writes
    // in place is read as far as it had got.
    QByteArray content = file.read(status.st_size);
    if (file.error() != QFileDevice::NoError) {
        *why = file.errorString();
        return std::nullopt;
    }
    return content;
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
    const QString path = CatalogPath();
    QString why;
    std::optional<QByteArray> file = readAll(path, &why);
    if (!file) {
        qCWarning(lcCatalog).noquote()
            << QStringLiteral("Cannot read the catalog %1 (%2); it reads as empty").arg(path, why);
        file.emplace();
    }
    const CatalogEncoding encoding(*file);
    const IniFile ini(encoding.toIni(*file));
    QList<QByteArray> keys{kTitleKey, kArtistKey};
    for (int k = 1; k <= namedTracks(disc); ++k)
        keys.append(trackKey(k));
    QList<QByteArray> values = ini.readStrings(sectionOf(id), keys);
    // A key that is present reads as a non-null value, even when it is empty.
    const bool known = std::any_of(values.cbegin(), values.cend(),
                                   [](const QByteArray& value) { return !value.isNull(); });
    for (QByteArray& value : values)
        value = encoding.toCodePage(value);
    disc.Title.assign(values[0]);
    disc.Artist.assign(values[1]);
    for (int k = 1; k <= namedTracks(disc); ++k)
        disc.trackRef(k).Name.assign(values[k + 1]);
    return known;
}

void WriteCatalog(const QString& id, const TDiscRecord& disc)
{
    const QString path = resolvedPath(CatalogPath());
    const auto fail = [&path](const QString& why) {
        qCWarning(lcCatalog).noquote()
            << QStringLiteral("Cannot write the catalog %1 (%2)").arg(path, why);
        throw EIniFileException(QStringLiteral("Unable to write to %1").arg(path));
    };

    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        fail(QStringLiteral("not a regular file"));
    if (!QDir().mkpath(info.absolutePath()))
        fail(QStringLiteral("its folder cannot be made"));

    QLockFile lock(path + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    bool locked = lock.tryLock(0);
    if (!locked && lock.error() == QLockFile::LockFailedError) {
        qCDebug(lcCatalog).noquote() << "Waiting for the lock of another program on" << path;
        locked = lock.tryLock(kLockWaitMs);
    }
    if (!locked) {
        if (lock.error() != QLockFile::LockFailedError)
            fail(QStringLiteral("its lock file %1 cannot be made").arg(lock.fileName()));
        qCWarning(lcCatalog).noquote()
            << QStringLiteral("Cannot write the catalog %1 (another program has held %2 for %3 ms)")
                   .arg(path, lock.fileName())
                   .arg(kLockWaitMs);
        throw EIniFileException(
            QStringLiteral("Unable to write to %1: the catalog is in use by another program")
                .arg(path));
    }

    QString why;
    std::optional<QByteArray> file = readAll(path, &why);
    if (!file)
        fail(why);
    const CatalogEncoding encoding(*file);
    IniFile ini(encoding.toIni(std::move(*file))); // the only copy, so edits need not copy it

    QList<QByteArray> keys{kTitleKey, kArtistKey};
    QList<QByteArray> values{disc.Title.bytes(), disc.Artist.bytes()};
    for (int k = 1; k <= namedTracks(disc); ++k) {
        keys.append(trackKey(k));
        values.append(disc.track(k).Name.bytes());
    }
    // A name the code page cannot show (written in a UTF-16 file by another program) reads as
    // '?'; written back unchanged, it keeps the characters the file had. A code page file holds
    // the record's bytes as they are, so it needs no second look.
    const QList<QByteArray> current =
        encoding.isUtf16() ? ini.readStrings(sectionOf(id), keys) : QList<QByteArray>(keys.size());
    IniFile::Entries entries;
    entries.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const bool unchanged = !current[i].isNull() && encoding.toCodePage(current[i]) == values[i];
        entries.append({keys[i], unchanged ? current[i] : encoding.fromCodePage(values[i])});
    }
    ini.writeStrings(sectionOf(id), entries);

    const QByteArray content = encoding.fromIni(ini.content());
    QSaveFile saved(path);
    if (!saved.open(QIODevice::WriteOnly) || saved.write(content) != content.size() ||
        !saved.commit())
        fail(saved.errorString());
    qCDebug(lcCatalog).noquote() << "Wrote disc" << id << "to" << path
                                 << (encoding.isUtf16() ? "(UTF-16)" : "(code page 1254)");
}
