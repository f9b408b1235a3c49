// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

// What came of one GET: the status (0 when no answer came), when the request went out, the two
// header values the lookup acts on, the body, and why the request failed or was cut off, if it
// was.
struct HttpAnswer
{
    int status = 0;
    // When the request had been handed to the connection, on the steady clock (CLOCK_MONOTONIC,
    // which every process of the machine shares), rounded up to the millisecond; nothing when it
    // never went out.
    std::optional<std::chrono::milliseconds> sentAt;
    QString retryAfter;
    QString location; // as the server wrote it; the lookup resolves and judges it
    QByteArray body;
    QString error;
};

// One HTTP GET through libcurl, for the fetcher. Qt's network access manager sends a request
// again by itself when a server hangs up before answering, a request the lookup could neither
// see nor pace; a fresh libcurl handle over HTTP/1.1 sends it once (over HTTP/2 libcurl would
// resend a stream the server refused). No redirect is followed: the lookup follows them in its
// own turn. Certificates are checked against the system's authorities, or the file named by
// $CURL_CA_BUNDLE or $SSL_CERT_FILE as for the curl program; the proxy variables apply as
// libcurl reads them. The header is read up to 64 KiB, the body up to `maxBody` bytes, and the
// whole request ends after `timeout`. `accept` is the Accept header's value.
HttpAnswer httpGet(const QByteArray& url, const QByteArray& userAgent, const QByteArray& accept,
                   std::chrono::milliseconds timeout, qint64 maxBody);
