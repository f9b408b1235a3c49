// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiscText.h"

#include "Cp1254.h"
#include "DiscRecord.h"

#include <QStringDecoder>
#include <algorithm>

namespace {

// A name is one line of plain text, whatever the disc carries: control characters (C0 with the
// line breaks, DEL, C1) and the Unicode line and paragraph separators become blanks, so a disc
// cannot put escape sequences into the window title. The names from MusicBrainz get the same.
TShortText plainText(QString text)
{
    for (QChar& c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f) || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    return TShortText::fromString(text);
}

} // namespace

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
    disc.Title = plainText(title);
    disc.Artist = plainText(performer);
    const int tracks = std::clamp(disc.TrackCount, 0, int(TDiscRecord::MaxTracks));
    for (int k = 1; k <= tracks; ++k)
        disc.trackRef(k).Name = plainText(trackTitles.value(k - 1));
    return true;
}

QString DiscText::decode(const QByteArray& bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = utf8.decode(bytes);
    return utf8.hasError() ? Cp1254::decode(bytes) : decoded;
}
