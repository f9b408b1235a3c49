// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/AudioCd.h"

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>

// A text of at most 80 single-byte characters in the catalog's code page (CP1254). The bytes are
// kept as they came, so a name read from a Windows catalog is written back unchanged.
class TShortText
{
public:
    static constexpr int Capacity = 80;

    TShortText() = default;
    TShortText(const QByteArray& bytes) { assign(bytes); } // NOLINT: stores like an assignment

    // Takes the first 80 bytes.
    void assign(const QByteArray& bytes) { m_bytes = bytes.left(Capacity); }
    const QByteArray& bytes() const { return m_bytes; }
    bool isEmpty() const { return m_bytes.isEmpty(); }
    int length() const { return int(m_bytes.size()); }

    // For the screen: the bytes decoded from CP1254.
    QString toString() const;
    // From the screen, a disc or the network: the text encoded to CP1254 as Windows encodes it
    // (a character the code page lacks becomes its best fit or '?', see Cp1254::encode), then
    // cut to 80 characters; control characters become blanks.
    static TShortText fromString(const QString& text);

    friend bool operator==(const TShortText&, const TShortText&) = default;

private:
    QByteArray m_bytes;
};

struct TTrackEntry
{
    TShortText Name;
    std::int32_t Start = 0;  // ms, absolute on the disc
    std::int32_t Length = 0; // ms

    friend bool operator==(const TTrackEntry&, const TTrackEntry&) = default;
};

struct TDiscRecord
{
    static constexpr int MaxTracks = AudioCd::MaxTracks;

    TShortText Title;
    TShortText Artist;
    std::int32_t TrackCount = 0;
    std::int32_t TotalLength = 0;                // ms
    std::array<TTrackEntry, MaxTracks> Tracks{}; // Tracks[k - 1] is track k; use track(k)

    // Track k for k in 1..99. Track 0 reads as an entry whose start is TrackCount, whose length
    // is TotalLength and whose name is empty: the track-end rule after a stop relies on it.
    // Any other number reads as an empty entry, so no caller can read past the table.
    TTrackEntry track(int k) const;
    TTrackEntry& trackRef(int k); // k in 1..99; for writing

    friend bool operator==(const TDiscRecord&, const TDiscRecord&) = default;
};

QString ZeroPad(int width, const QString& digits);
QString FormatMinSec(std::int32_t ms);
QString MakeDiscId(const TDiscRecord& disc);
