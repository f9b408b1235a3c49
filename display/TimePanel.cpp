#include "TimePanel.h"

#include "Globals.h"
#include "TimeFormat.h"

#include <QLabel>

TimePanel::TimePanel(const Labels& labels, TextSource listText, Clock clock, TitleSink title)
    : m_labels(labels), m_listText(std::move(listText)), m_clock(std::move(clock)),
      m_title(std::move(title))
{}

void TimePanel::ShowTrackTime(std::int32_t seconds, std::int32_t track)
{
    const TimeFields fields = MakeTimeFields(seconds, track);
    if (m_title)
        m_title(ApplicationTitleText(fields, m_listText()));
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
