// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"

#include "catalog/CatalogEncoding.h"
#include "catalog/CatalogLock.h"
#include "catalog/CatalogLog.h"
#include "catalog/CatalogSave.h"
#include "catalog/IniFile.h"
#include "record/LocalPath.h"
#include "record/RegularFile.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A catalog of 10,000 discs is about 5 MB; a file many times that is not a catalog, and reading
// it whole would only eat memory.
constexpr qint64 kMaxCatalogBytes = 64LL << 20;
// A writer holds the lock for a few milliseconds; one that holds it longer is frozen or stuck,
// and the window must not wait on it for long.
constexpr std::chrono::milliseconds kLockWait{1000};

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

// The whole file, or nothing when it is missing. nullopt, with the reasons in `failure`, when it
// exists but cannot be read as a catalog, so a write never replaces a catalog it could not see.
// Only a regular file of a catalog's size is read: a FIFO would hold the window for ever and a
// device such as /dev/zero never ends. The file is opened without blocking and checked once open,
// so a FIFO put in its place after a check cannot block either.
struct ReadFailure
{
    QString why;    // for the log
    QString reason; // for the error box
};

std::optional<QByteArray> readAll(const QString& path, ReadFailure* failure)
{
    RegularFile opened = RegularFile::open(LocalPath::toNative(path));
    switch (opened.problem) {
    case RegularFile::Problem::None:
        break;
    case RegularFile::Problem::Missing:
        return QByteArray();
    case RegularFile::Problem::CannotOpen:
        failure->why = QString::fromLocal8Bit(std::strerror(opened.error));
        failure->reason = opened.error == EACCES ? QStringLiteral("the file cannot be read")
                                                 : CatalogSave::reasonFor(opened.error);
        return std::nullopt;
    case RegularFile::Problem::NotPlain:
        failure->why = QStringLiteral("not a regular file");
        failure->reason = S_ISDIR(opened.status.st_mode)
                              ? QStringLiteral("it is a folder, not a file")
                              : QStringLiteral("it is not a regular file");
        return std::nullopt;
    }
    const struct stat& status = opened.status;
    QFile file;
    if (!file.open(opened.fd.get(), QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        failure->why = failure->reason = file.errorString();
        return std::nullopt;
    }
    opened.fd.release(); // the file closes it
    if (status.st_size > kMaxCatalogBytes) {
        failure->why = QStringLiteral("larger than %1 bytes").arg(kMaxCatalogBytes);
        failure->reason = QStringLiteral("it is too large to be a catalog");
        return std::nullopt;
    }
    // As much as the file held when it was opened: writers replace it whole, and one that writes
    // in place is read as far as it had got.
    QByteArray content = file.read(status.st_size);
    if (file.error() != QFileDevice::NoError) {
        failure->why = failure->reason = file.errorString();
        return std::nullopt;
    }
    return content;
}

// Read-only as the user sees it: no one may write it, or we may not. Such a file is not
// replaced, although its folder would allow it.
bool isReadOnly(const QString& path)
{
    const QByteArray name = LocalPath::toNative(path);
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0)
        return false;
    if ((status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0)
        return true;
    return ::faccessat(AT_FDCWD, name.constData(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM);
}

// The box gives the reason in its own words, the log in the system's.
[[noreturn]] void failWrite(const QString& path, const QString& reason, const QString& why)
{
    qCWarning(lcCatalog).noquote()
        << QStringLiteral("Cannot write the catalog %1 (%2)").arg(LocalPath::readable(path), why);
    throw EIniFileException(QStringLiteral("Unable to write to %1: %2").arg(path, reason));
}

[[noreturn]] void failWrite(const QString& path, int error)
{
    failWrite(path, CatalogSave::reasonFor(error), QString::fromLocal8Bit(std::strerror(error)));
}

// Writes go to the file a symbolic link points at, not over the link.
QString resolvedPath(const QString& path)
{
    const QString target = LocalPath::symLinkTarget(path);
    return target.isEmpty() ? LocalPath::absolute(path) : target;
}

} // namespace

QString CatalogPath()
{
    // Either may lie in a folder named in a code page: the bytes are kept.
    const QByteArray overridePath = qgetenv("ZELTRIX_CATALOG");
    if (!overridePath.isEmpty())
        return LocalPath::absolute(LocalPath::fromNative(overridePath));
    return LocalPath::configFolder() + QStringLiteral("/zeltrix.ini");
}

bool ReadCatalog(const QString& id, TDiscRecord& disc)
{
    const QString path = CatalogPath();
    ReadFailure failure;
    std::optional<QByteArray> file = readAll(path, &failure);
    if (!file) {
        qCWarning(lcCatalog).noquote()
            << QStringLiteral("Cannot read the catalog %1 (%2); it reads as empty")
                   .arg(path, failure.why);
        file.emplace();
    }
    const CatalogEncoding encoding(*file);
    const IniFile ini(encoding.toIni(*file));
    QList<QByteArray> keys{kTitleKey, kArtistKey};
    for (int k = 1; k <= namedTracks(disc); ++k)
        keys.append(trackKey(k));
    QList<QByteArray> values = ini.readStrings(sectionOf(id), keys, encoding.iniValueLimit());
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
    const auto fail = [&path](const QString& reason, const QString& why) {
        failWrite(path, reason, why);
    };

    struct stat status = {};
    if (::stat(LocalPath::toNative(path).constData(), &status) == 0 && !S_ISREG(status.st_mode))
        fail(S_ISDIR(status.st_mode) ? QStringLiteral("it is a folder, not a file")
                                     : QStringLiteral("it is not a regular file"),
             QStringLiteral("not a regular file"));
    if (!LocalPath::makePath(path.section(u'/', 0, -2)))
        fail(QStringLiteral("its folder cannot be made"),
             QStringLiteral("its folder cannot be made"));

    CatalogLock lock;
    const QString lockPath = path + QStringLiteral(".lock");
    switch (lock.lock(lockPath, kLockWait)) {
    case CatalogLock::Status::Locked:
        break;
    case CatalogLock::Status::InUse:
        qCWarning(lcCatalog).noquote()
            << QStringLiteral("Cannot write the catalog %1 (waited %2 ms for its lock %3, held by "
                              "another writer)")
                   .arg(path, QString::number(kLockWait.count()), lockPath);
        throw EIniFileException(
            QStringLiteral("Unable to write to %1: the catalog is in use by another program")
                .arg(path));
    case CatalogLock::Status::Failed:
        if (lock.error() == 0)
            fail(QStringLiteral("its lock file %1 is not a regular file").arg(lockPath),
                 QStringLiteral("its lock file %1 is not a regular file").arg(lockPath));
        fail(CatalogSave::reasonFor(lock.error()),
             QStringLiteral("its lock file %1 cannot be made: %2")
                 .arg(lockPath, QString::fromLocal8Bit(std::strerror(lock.error()))));
        break;
    }
    CatalogSave::removeLeftovers(path);

    ReadFailure failure;
    std::optional<QByteArray> file = readAll(path, &failure);
    if (!file)
        fail(failure.reason, failure.why);
    if (isReadOnly(path))
        fail(QStringLiteral("the file is read-only"), QStringLiteral("it is read-only"));
    const CatalogEncoding encoding(*file);
    IniFile ini(encoding.toIni(std::move(*file))); // the only copy, so edits need not copy it

    QList<QByteArray> keys{kTitleKey, kArtistKey};
    QList<QByteArray> values{disc.Title.bytes(), disc.Artist.bytes()};
    for (int k = 1; k <= namedTracks(disc); ++k) {
        keys.append(trackKey(k));
        values.append(disc.track(k).Name.bytes());
    }
    // A name the code page cannot show (written in a UTF-16 file by another program) reads as
    // its best fit or '?'; written back unchanged, it keeps the characters the file had. A code
    // page file holds the record's bytes as they are, so it needs no second look.
    const QList<QByteArray> current =
        encoding.isUtf16() ? ini.readStrings(sectionOf(id), keys, encoding.iniValueLimit())
                           : QList<QByteArray>(keys.size());
    IniFile::Entries entries;
    entries.reserve(keys.size());
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const bool unchanged = !current[i].isNull() && encoding.toCodePage(current[i]) == values[i];
        entries.append({keys[i], unchanged ? current[i] : encoding.fromCodePage(values[i])});
    }
    ini.writeStrings(sectionOf(id), entries);

    if (const int error = CatalogSave::replace(path, encoding.fromIni(ini.content())))
        failWrite(path, error);
    qCDebug(lcCatalog).noquote() << "Wrote disc" << id << "to" << path
                                 << (encoding.isUtf16() ? "(UTF-16)" : "(code page 1254)");
}
