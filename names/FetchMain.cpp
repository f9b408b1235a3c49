// SPDX-License-Identifier: GPL-3.0-or-later
// zeltrix-fetch URL USER-AGENT TIMEOUT-MS MAX-BYTES DISC-ID TRACK-COUNT
// zeltrix-fetch --image FILE URL USER-AGENT TIMEOUT-MS MAX-BYTES
// One GET for the player's name lookup. The answer is read here, up to MAX-BYTES, and what the
// player needs of it goes to standard output as a FetchReport: the names for the disc with that
// MusicBrainz disc ID (empty: the answer to a lookup by table of contents) and that many tracks.
// With --image the answer is a disc's cover: a JPEG image is written to FILE, atomically, and
// anything else is refused, so the desktop that shows the file only ever gets a picture.
// Redirects are reported, not followed: the player decides where to go and when, so that every
// request counts against the service's one request a second. The report says when the request
// went out, which is when the player counts that second from.
#include "names/FetchReport.h"
#include "names/HttpGet.h"
#include "names/MusicBrainzAnswer.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>
#include <QUrl>
#include <csignal>
#include <cstdio>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

bool writeAll(const QByteArray& data)
{
    return std::fwrite(data.constData(), 1, size_t(data.size()), stdout) == size_t(data.size()) &&
           std::fflush(stdout) == 0;
}

int usage()
{
    std::fputs("usage: zeltrix-fetch URL USER-AGENT TIMEOUT-MS MAX-BYTES DISC-ID TRACK-COUNT\n"
               "       zeltrix-fetch --image FILE URL USER-AGENT TIMEOUT-MS MAX-BYTES\n",
               stderr);
    return 2;
}

// A JPEG file starts with a start-of-image marker and another marker.
bool isJpeg(const QByteArray& data)
{
    return data.size() > 4 && data.startsWith("\xff\xd8\xff");
}

// Empty when the image is in place, else why not. The folder is made when missing; a file of
// that name already there is replaced only once the whole new one is written.
QString saveImage(const QString& file, const QByteArray& image)
{
    if (!isJpeg(image))
        return QStringLiteral("the answer is not a JPEG image");
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return QStringLiteral("cannot make the folder of %1").arg(file);
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit())
        return QStringLiteral("cannot write %1: %2").arg(file, out.errorString());
    return {};
}

} // namespace

int main(int argc, char* argv[])
{
    // A lookup nobody waits for any more is not finished.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return 1;

    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    QString imageFile;
    if (args.value(0) == u"--image") {
        imageFile = args.value(1);
        if (args.size() != 6 || imageFile.isEmpty())
            return usage();
        args = args.mid(2);
    } else if (args.size() != 6) {
        return usage();
    }
    bool timeoutRead = false;
    bool maxRead = false;
    bool tracksRead = !imageFile.isEmpty();
    const int timeoutMs = args.value(2).toInt(&timeoutRead);
    const qint64 maxBytes = args.value(3).toLongLong(&maxRead);
    const QString discId = args.value(4);
    const int trackCount = imageFile.isEmpty() ? args.value(5).toInt(&tracksRead) : 0;
    const QUrl url(args.value(0), QUrl::StrictMode);
    if (!timeoutRead || !maxRead || !tracksRead || timeoutMs <= 0 || maxBytes <= 0 ||
        !url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http"))
        return usage();

    // Credentials in the address are not sent: the disc is all a lookup tells the service.
    const QByteArray accept = imageFile.isEmpty() ? "application/json" : "image/jpeg";
    const HttpAnswer answer =
        httpGet(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded(),
                args.at(1).toUtf8(), accept, std::chrono::milliseconds(timeoutMs), maxBytes);

    FetchReport report{answer.status,   answer.sentAt, answer.retryAfter,
                       answer.location, answer.error,  {}};
    if (report.status == 200 && report.error.isEmpty()) {
        if (!imageFile.isEmpty())
            report.error = saveImage(imageFile, answer.body);
        else
            report.names = parseMusicBrainzAnswer(answer.body, discId, trackCount);
    }
    return writeAll(writeFetchReport(report)) ? 0 : 1;
}
