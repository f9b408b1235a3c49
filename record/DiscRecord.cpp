// SPDX-License-Identifier: GPL-3.0-or-later
#include "record/DiscRecord.h"

#include "record/Cp1254.h"
#include "record/PlainName.h"

#include <QtGlobal>

QString TShortText::toString() const
{
    return Cp1254::decode(m_bytes);
}

// A name is one line of plain text, wherever it comes from (plainName()).
TShortText TShortText::fromString(const QString& text)
{
    return TShortText(Cp1254::encode(plainName(text)));
}

TTrackEntry TDiscRecord::track(int k) const
{
    if (k == 0)
        return TTrackEntry{TShortText(), TrackCount, TotalLength};
    if (k < 1 || k > MaxTracks)
        return TTrackEntry();
    return Tracks[size_t(k - 1)];
}

TTrackEntry& TDiscRecord::trackRef(int k)
{
    Q_ASSERT(k >= 1 && k <= MaxTracks);
    return Tracks[size_t(k - 1)];
}

QString ZeroPad(int width, const QString& digits)
{
    if (digits.size() >= width)
        return digits;
    return QString(width - digits.size(), QLatin1Char('0')) + digits;
}

QString FormatMinSec(std::int32_t ms)
{
    const std::int32_t s = ms / 1000; // C++ division truncates toward zero, as the format wants
    return ZeroPad(2, QString::number(s / 60)) + QLatin1Char(':') +
           ZeroPad(2, QString::number(s % 60));
}

QString MakeDiscId(const TDiscRecord& disc)
{
    QString id;
    const int n = qMin(disc.TrackCount, 60);
    for (int k = 1; k <= n; ++k) {
        const QString t = FormatMinSec(disc.track(k).Length).left(5);
        // minute digits and second digits, without the colon
        for (int i : {0, 1, 3, 4})
            if (i < t.size())
                id += t[i];
    }
    return id;
}
