// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/DiscRecord.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>

class QComboBox;
class QLabel;
struct PlayerModel;

// The panel with the disc's artist and title, and the drop-down list of its tracks.
class DiscPanel
{
public:
    using CaptionSetter = std::function<void(const QString&)>;

    DiscPanel(const PlayerModel& model, QLabel* title, QLabel* artist, QComboBox* trackList,
              CaptionSetter setCaption);

    // show false blanks the panel and empties the list.
    void ShowDiscInfo(const TDiscRecord& disc, bool show);
    // Selects track n's line; when the selection moves, the caption becomes the name of the
    // current track (which during a wrap to track 1 is still the last one).
    void SelectTrack(std::int32_t n);

    static QString TitleText(const TDiscRecord& disc); // "Tanımsız" when the title is empty
    static QString TrackLine(int track, const TTrackEntry& entry); // "3: (04:10) Intro"
    static QStringList TrackLines(const TDiscRecord& disc);

private:
    const PlayerModel& m_model;
    QLabel* m_title;
    QLabel* m_artist;
    QComboBox* m_trackList;
    CaptionSetter m_setCaption;
};
