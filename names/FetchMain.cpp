// SPDX-License-Identifier: GPL-3.0-or-later
// zeltrix-fetch URL USER-AGENT TIMEOUT-MS MAX-BYTES DISC-ID TRACK-COUNT
// One GET for the player's name lookup. The answer is read here, up to MAX-BYTES, and what the
// player needs of it goes to standard output as a FetchReport: the names for the disc with that
// MusicBrainz disc ID (empty: the answer to a lookup by table of contents) and that many tracks.
// Redirects are reported, not followed: the player decides where to go and when, so that every
// request counts against the service's one request a second. The report says when the request
// went out, which is when the player counts that second from.
#include "names/FetchReport.h"
#include "names/HttpGet.h"
#include "names/MusicBrainzAnswer.h"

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

} // namespace

int main(int argc, char* argv[])
{
    // A lookup nobody waits for any more is not finished.
    const pid_t parent = ::getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent)
        return 1;

    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    bool timeoutRead = false;
    bool maxRead = false;
    bool tracksRead = false;
    const int timeoutMs = args.value(3).toInt(&timeoutRead);
    const qint64 maxBytes = args.value(4).toLongLong(&maxRead);
    const QString discId = args.value(5);
    const int trackCount = args.value(6).toInt(&tracksRead);
    const QUrl url(args.value(1), QUrl::StrictMode);
    if (args.size() != 7 || !timeoutRead || !maxRead || !tracksRead || timeoutMs <= 0 ||
        maxBytes <= 0 || !url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        std::fputs("usage: zeltrix-fetch URL USER-AGENT TIMEOUT-MS MAX-BYTES DISC-ID TRACK-COUNT\n",
                   stderr);
        return 2;
    }

    // Credentials in the address are not sent: the disc is all a lookup tells the service.
    const HttpAnswer answer =
        httpGet(url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment).toEncoded(),
                args.at(2).toUtf8(), std::chrono::milliseconds(timeoutMs), maxBytes);

    FetchReport report{answer.status,   answer.sentAt, answer.retryAfter,
                       answer.location, answer.error,  {}};
    if (report.status == 200 && report.error.isEmpty())
        report.names = parseMusicBrainzAnswer(answer.body, discId, trackCount);
    return writeAll(writeFetchReport(report)) ? 0 : 1;
}
