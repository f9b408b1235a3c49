// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QStringList>

struct TDiscRecord;

// The names a disc carries itself (CD-Text): from a cue sheet's TITLE and PERFORMER, or from the
// drive. Empty where the disc has none.
struct DiscText
{
    QString title;
    QString performer;
    QStringList trackTitles; // trackTitles[0] is track 1

    bool isEmpty() const;
    // Puts the names into the record as the catalog would hold them (code page 1254, at most 80
    // characters each, control characters as blanks). Returns false, leaving the record alone,
    // when there is no name at all.
    bool fillNames(TDiscRecord& disc) const;

    // Disc texts come from Windows programs as often as from Linux ones: UTF-8 when the bytes are
    // valid UTF-8, the Turkish Windows code page otherwise.
    static QString decode(const QByteArray& bytes);

    friend bool operator==(const DiscText&, const DiscText&) = default;
};
