// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/LocalPath.h"

#include "record/Cp1254.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr char16_t kFirstKept = 0xdc80;
constexpr char16_t kLastKept = 0xdcff;

bool isKept(char16_t unit)
{
    return unit >= kFirstKept && unit <= kLastKept;
}

// The length of the well-formed UTF-8 sequence at `at` (RFC 3629: no overlong forms, no
// surrogates, nothing beyond U+10FFFF), 0 when there is none; its code point in `codePoint`.
int utf8Sequence(QByteArrayView bytes, qsizetype at, char32_t* codePoint)
{
    const auto byte = [&](qsizetype i) { return uchar(bytes[i]); };
    const uchar lead = byte(at);
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    }
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2, value = lead & 0x1f, smallest = 0x80;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3, value = lead & 0x0f, smallest = 0x800;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        return 0;
    }
    if (at + length > bytes.size())
        return 0;
    for (int i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80)
            return 0;
        value = (value << 6) | (byte(at + i) & 0x3f);
    }
    if (value < smallest || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
        return 0;
    *codePoint = value;
    return length;
}

} // namespace

namespace LocalPath {

QString fromNative(QByteArrayView bytes)
{
    QString path;
    path.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        char32_t codePoint = 0;
        if (const int length = utf8Sequence(bytes, at, &codePoint)) {
            path.append(QChar::fromUcs4(codePoint));
            at += length;
        } else {
            path.append(QChar(char16_t(0xdc00 | uchar(bytes[at]))));
            ++at;
        }
    }
    return path;
}

QByteArray toNative(QStringView path)
{
    QByteArray bytes;
    bytes.reserve(path.size());
    qsizetype plainFrom = 0;
    auto flushPlain = [&](qsizetype upTo) {
        bytes += path.mid(plainFrom, upTo - plainFrom).toUtf8();
    };
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (!isKept(path[i].unicode()))
            continue;
        // A kept byte is a lone low surrogate: never the second half of a pair.
        if (i > 0 && path[i - 1].isHighSurrogate())
            continue;
        flushPlain(i);
        bytes += char(path[i].unicode() & 0xff);
        plainFrom = i + 1;
    }
    flushPlain(path.size());
    return bytes;
}

bool keepsBytes(QStringView path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isKept(path[i].unicode()) && (i == 0 || !path[i - 1].isHighSurrogate()))
            return true;
    }
    return false;
}

QString fromFileUrl(const QUrl& url)
{
    if (!url.isLocalFile())
        return {};
    // toLocalFile() decodes as UTF-8 and loses the bytes that are not.
    const QString host = url.host();
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toUtf8());
    return host.isEmpty() ? fromNative(path) : QStringLiteral("//") + host + fromNative(path);
}

QString readable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        const bool paired = i > 0 && text[i - 1].isHighSurrogate();
        if (!isKept(unit) || paired) {
            shown.append(text[i]);
            continue;
        }
        const QString decoded = Cp1254::decode(QByteArray(1, char(unit & 0xff)));
        const bool control = decoded.isEmpty() || decoded[0].category() == QChar::Other_Control;
        shown.append(control ? QChar(QChar::ReplacementCharacter) : decoded[0]);
    }
    return shown;
}

QString absolute(const QString& path)
{
    if (path.isEmpty() || path.startsWith(u'/'))
        return path.isEmpty() ? path : QDir::cleanPath(path);
    // QDir::currentPath() decodes the working folder as Qt does, losing its kept bytes.
    QByteArray folder(PATH_MAX, '\0');
    if (!::getcwd(folder.data(), size_t(folder.size())))
        return QDir::cleanPath(QDir::currentPath() + u'/' + path);
    folder.truncate(qsizetype(qstrlen(folder.constData())));
    return QDir::cleanPath(fromNative(folder) + u'/' + path);
}

bool exists(const QString& path)
{
    struct stat status = {};
    return !path.isEmpty() && ::stat(toNative(path).constData(), &status) == 0;
}

bool isFile(const QString& path)
{
    struct stat status = {};
    return !path.isEmpty() && ::stat(toNative(path).constData(), &status) == 0 &&
           S_ISREG(status.st_mode);
}

namespace {

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};

} // namespace

QStringList entries(const QString& folder)
{
    QStringList names;
    const std::unique_ptr<DIR, DirCloser> dir(::opendir(toNative(folder).constData()));
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArrayView name(entry->d_name);
        if (name != "." && name != "..")
            names << fromNative(name);
    }
    return names;
}

bool makePath(const QString& folder)
{
    const QByteArray path = toNative(absolute(folder));
    for (qsizetype slash = path.indexOf('/', 1);; slash = path.indexOf('/', slash + 1)) {
        const QByteArray part = slash < 0 ? path : path.left(slash);
        if (::mkdir(part.constData(), 0777) != 0 && errno != EEXIST)
            return false;
        if (slash < 0)
            break;
    }
    struct stat status = {};
    return ::stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

QString symLinkTarget(const QString& path)
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length =
        ::readlink(toNative(path).constData(), target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return {};
    target.truncate(length);
    const QString linkFolder = absolute(path).section(u'/', 0, -2);
    const QString kept = fromNative(target);
    return QDir::cleanPath(kept.startsWith(u'/') ? kept : linkFolder + u'/' + kept);
}

QString configFolder()
{
    const QString found = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Only a folder Qt took from one of these is given back with its bytes; any other (the
    // tests' folder of QStandardPaths' test mode) stays as Qt gives it.
    for (const QByteArray& source : {qgetenv("XDG_CONFIG_HOME"), qgetenv("HOME") + "/.config"}) {
        if (source.startsWith('/') && QDir::cleanPath(QFile::decodeName(source)) == found)
            return QDir::cleanPath(fromNative(source));
    }
    return found;
}

QString programFile()
{
    QByteArray target(PATH_MAX, '\0');
    const ssize_t length = ::readlink("/proc/self/exe", target.data(), size_t(target.size()));
    if (length <= 0 || length >= target.size())
        return {};
    target.truncate(length);
    // A program replaced while it runs is still this program; the kernel marks the name.
    if (target.endsWith(" (deleted)") && !exists(fromNative(target)))
        target.chop(10);
    return fromNative(target);
}

QString programFolder()
{
    const QString file = programFile();
    return file.left(file.lastIndexOf(u'/'));
}

void start(QProcess& process, const QString& program, const QStringList& arguments)
{
    const bool kept = keepsBytes(program) ||
                      std::any_of(arguments.begin(), arguments.end(),
                                  [](const QString& argument) { return keepsBytes(argument); });
    if (!kept) {
        process.start(program, arguments);
        return;
    }
    // Everything the child needs is made here: the child of a program with threads must not
    // allocate before exec.
    struct Exec
    {
        QByteArrayList strings;
        std::vector<char*> argv;
        std::vector<char*> envp;
    };
    auto exec = std::make_shared<Exec>();
    exec->strings << toNative(program);
    for (const QString& argument : arguments)
        exec->strings << toNative(argument);
    // QProcess gives the child an environment of its own only when one was set; so does this.
    const QStringList environment = process.processEnvironment().toStringList();
    for (const QString& variable : environment)
        exec->strings << toNative(variable);
    const qsizetype argc = 1 + arguments.size();
    for (qsizetype i = 0; i < exec->strings.size(); ++i)
        (i < argc ? exec->argv : exec->envp).push_back(exec->strings[i].data());
    exec->argv.push_back(nullptr);
    exec->envp.push_back(nullptr);
    const bool ownEnvironment = !environment.isEmpty();
    // Runs in the child once QProcess has set up its channels, just before it would exec the
    // mangled name itself; that exec, when this one fails, reports the failure as any would.
    process.setChildProcessModifier([exec, ownEnvironment] {
        if (ownEnvironment)
            ::execve(exec->argv.front(), exec->argv.data(), exec->envp.data());
        else
            ::execv(exec->argv.front(), exec->argv.data());
    });
    process.start(program, arguments);
    process.setChildProcessModifier({});
}

} // namespace LocalPath
