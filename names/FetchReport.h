// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "names/DiscNames.h"
#include "record/AudioCd.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>

// What the fetcher (zeltrix-fetch) tells the player about one HTTP request, on its standard
// output. The fetcher reads the answer itself, so the long-running player never parses what a
// server sent: it gets the status (0 when no answer came), when the request went out (on the
// steady clock, in milliseconds; empty when it did not), the Retry-After and Location values,
// the error text and the names found, one "key value" line each, in a fixed order:
//
//   status 200
//   sent 81234567
//   retry-after
//   location
//   error
//   title Anadolu Rock        (these only when the answer named the disc)
//   artist Barış Manço
//   release 0b0b0b0b-...      (the release's MusicBrainz ID, or nothing)
//   track Dağlar Dağlar       (one line per track)
//
// Every value is UTF-8 plain text (see plainName()) of a bounded length. The lookup runs in
// that short-lived process so that the network and TLS libraries never load into the player.
struct FetchReport
{
    int status = 0;
    std::optional<std::chrono::milliseconds> sentAt;
    QString retryAfter;
    QString location; // where a redirect points, as the server wrote it
    QString error;
    std::optional<DiscNames> names;
};

// The longest value of each kind; the writer cuts longer ones (a location it drops, as a cut
// address would point elsewhere).
inline constexpr qsizetype kMaxReportHeaderChars = 2000;
inline constexpr qsizetype kMaxReportNameChars = 1000;
inline constexpr int kMaxReportTracks = AudioCd::MaxTracks;
inline constexpr qsizetype kMaxReportIdChars = 36;
// Each line at most its key, a blank, 3 bytes a character and the line end.
inline constexpr qsizetype kMaxFetchReportBytes =
    5 * (16 + 3 * kMaxReportHeaderChars) + (16 + kMaxReportIdChars) +
    (kMaxReportTracks + 2) * (16 + 3 * kMaxReportNameChars);

QByteArray writeFetchReport(const FetchReport& report);
// Nothing unless the text is a whole report exactly as writeFetchReport() writes one: the keys
// in order, a canonical status and time, a release ID of MusicBrainz's form or none, valid UTF-8,
// no control characters, every value within its limit and 1 to 99 tracks.
std::optional<FetchReport> readFetchReport(const QByteArray& text);
