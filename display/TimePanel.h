// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
struct PlayerModel;

// The local time of day, looked up afresh (time zone and all) only once the second has moved
// on: the wall clock shows whole seconds, and the poll asks five times a second.
class SecondClock
{
public:
    QTime operator()();

private:
    qint64 m_second = -1;
    QTime m_time;
};

// The dark panel at the top of the main window: track count and number, minutes and seconds,
// the current track's name, the wall clock and the marquee; it also makes the application title.
class TimePanel
{
public:
    struct Labels
    {
        QLabel* trackCount = nullptr; // "Parça :12 : 03"
        QLabel* time = nullptr;       // "01:05"
        QLabel* trackName = nullptr;
        QLabel* clock = nullptr;
        QLabel* marquee = nullptr;
    };
    using TextSource = std::function<QString()>;
    using Clock = std::function<QTime()>;
    using TitleSink = std::function<void(const QString&)>;

    // listText gives the track list's current text; clock the time of day for the wall clock;
    // title takes the application title ("CD Player:03 01.05 Intro") whenever it changes.
    TimePanel(const PlayerModel& model, const Labels& labels, TextSource listText,
              Clock clock = SecondClock(), TitleSink title = {});

    void ShowTrackTime(std::int32_t seconds, std::int32_t track);
    // Shows the value of the chosen time display mode for the current track.
    void ShowCurrentTime();
    // The disc has gone: the next time shown is built afresh, the title included.
    void Forget() { m_shown.reset(); }

private:
    // What the title and the time fields were last built from.
    struct Shown
    {
        std::int32_t seconds;
        std::int32_t track;
        std::int32_t trackCount;
        QString listText;
    };
    bool showsAlready(std::int32_t seconds, std::int32_t track, const QString& listText) const;

    const PlayerModel& m_model;
    Labels m_labels;
    TextSource m_listText;
    Clock m_clock;
    TitleSink m_title;
    // While playing, four polls in five fall in the second the panel shows already: they
    // rebuild neither the title nor the time fields, and format the clock only when it moves.
    std::optional<Shown> m_shown;
    int m_clockSecond = -1;
};
