// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/DiscText.h"

#include "record/Cp1254.h"
#include "record/DiscRecord.h"

#include <QStringDecoder>
#include <algorithm>

bool DiscText::isEmpty() const
{
    return title.isEmpty() && performer.isEmpty() &&
           std::all_of(trackTitles.cbegin(), trackTitles.cend(),
                       [](const QString& name) { return name.isEmpty(); });
}

bool DiscText::fillNames(TDiscRecord& disc) const
{
    if (isEmpty())
        return false;
    disc.Title = TShortText::fromString(title);
    disc.Artist = TShortText::fromString(performer);
    const int tracks = std::clamp(disc.TrackCount, 0, int(TDiscRecord::MaxTracks));
    for (int k = 1; k <= tracks; ++k)
        disc.trackRef(k).Name = TShortText::fromString(trackTitles.value(k - 1));
    return true;
}

QString DiscText::decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? Cp1254::decode(bytes) : decoded;
}
