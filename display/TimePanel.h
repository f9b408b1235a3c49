#pragma once

#include <QString>
#include <QTime>
#include <cstdint>
#include <functional>

class QLabel;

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
    // title takes the application title ("CD Player:03 01.05 Intro") whenever it is set.
    TimePanel(const Labels& labels, TextSource listText, Clock clock = &QTime::currentTime,
              TitleSink title = {});

    void ShowTrackTime(std::int32_t seconds, std::int32_t track);
    // Shows the value of the chosen time display mode for the current track.
    void ShowCurrentTime();

private:
    Labels m_labels;
    TextSource m_listText;
    Clock m_clock;
    TitleSink m_title;
};
