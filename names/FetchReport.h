#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// What the fetcher (zeltrix-fetch) tells the player about one HTTP request, on its standard
// output: the status (0 when no answer came), the raw Retry-After value and the error text, a
// line each, then the body. The lookup runs in that short-lived process so that the network
// and TLS libraries never load into the player, which would keep them for the rest of its life.
struct FetchReport
{
    int status = 0;
    QByteArray retryAfter;
    QString error;
    QByteArray body;
};

QByteArray writeFetchReport(const FetchReport& report);
// Nothing when the text is not a whole report.
std::optional<FetchReport> readFetchReport(const QByteArray& text);
