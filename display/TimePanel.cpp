// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/TimePanel.h"

#include "display/TimeFormat.h"
#include "shared/PlayerModel.h"

#include <QDateTime>
#include <QLabel>

QTime SecondClock::operator()()
{
    const qint64 second = QDateTime::currentSecsSinceEpoch(); // no time-zone lookup
    if (second != m_second) {
        m_second = second;
        m_time = QTime::currentTime();
    }
    return m_time;
}

TimePanel::TimePanel(const PlayerModel& model, const Labels& labels, TextSource listText,
                     Clock clock, TitleSink title)
    : m_model(model), m_labels(labels), m_listText(std::move(listText)), m_clock(std::move(clock)),
      m_title(std::move(title))
{}

bool TimePanel::showsAlready(std::int32_t seconds, std::int32_t track,
                             const QString& listText) const
{
    return m_shown && m_shown->seconds == seconds && m_shown->track == track &&
           m_shown->trackCount == m_model.Disc.TrackCount && m_shown->listText == listText;
}

void TimePanel::ShowTrackTime(std::int32_t seconds, std::int32_t track)
{
    const QString listText = m_listText();
    if (!showsAlready(seconds, track, listText)) {
        const TimeFields fields = MakeTimeFields(seconds, track);
        const QString title = ApplicationTitleText(fields, listText);
        if (m_title)
            m_title(title);
        m_labels.trackCount->setText(TrackCountText(m_model.Disc.TrackCount, fields));
        m_labels.time->setText(MinSecText(fields));
        m_shown = Shown{seconds, track, m_model.Disc.TrackCount, listText};
    }
    m_labels.trackName->setText(m_model.Disc.track(m_model.CurrentTrack).Name.toString());
    const QTime now = m_clock();
    const int clockSecond = now.isValid() ? now.msecsSinceStartOfDay() / 1000 : -1;
    if (clockSecond != m_clockSecond || clockSecond < 0) {
        m_labels.clock->setText(ClockText(now));
        m_clockSecond = clockSecond;
    }
    m_labels.marquee->setText(NextMarquee(m_labels.marquee->text()));
}

void TimePanel::ShowCurrentTime()
{
    ShowTrackTime(m_model.ShownTimeValue(m_model.TimeDisplay) / 1000, m_model.CurrentTrack);
}
