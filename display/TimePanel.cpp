#include "TimePanel.h"

#include "Globals.h"
#include "TimeFormat.h"

#include <QGuiApplication>
#include <QLabel>

TimePanel::TimePanel(const Labels& labels, TextSource listText, Clock clock)
    : m_labels(labels), m_listText(std::move(listText)), m_clock(std::move(clock))
{}

void TimePanel::ShowTrackTime(std::int32_t seconds, std::int32_t track)
{
    const TimeFields fields = MakeTimeFields(seconds, track);
    // The desktop shows the display name as the program's title.
    QGuiApplication::setApplicationDisplayName(ApplicationTitleText(fields, m_listText()));
    m_labels.trackCount->setText(TrackCountText(Disc.TrackCount, fields));
    m_labels.time->setText(MinSecText(fields));
    m_labels.trackName->setText(Disc.track(CurrentTrack).Name.toString());
    m_labels.clock->setText(ClockText(m_clock()));
    m_labels.marquee->setText(NextMarquee(m_labels.marquee->text()));
}

void TimePanel::ShowCurrentTime()
{
    ShowTrackTime(ShownTimeValue(TimeDisplay) / 1000, CurrentTrack);
}
