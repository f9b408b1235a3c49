#include "TimePanel.h"

#include "Globals.h"
#include "TimeFormat.h"

#include <QDateTime>
#include <QGuiApplication>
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

TimePanel::TimePanel(const Labels& labels, TextSource listText, Clock clock)
    : m_labels(labels), m_listText(std::move(listText)), m_clock(std::move(clock))
{}

bool TimePanel::showsAlready(std::int32_t seconds, std::int32_t track,
                             const QString& listText) const
{
    // Another part of the program may have set the title since (a second copy's hand-over
    // looks for it), so the title itself is compared too.
    return m_shown && m_shown->seconds == seconds && m_shown->track == track &&
           m_shown->trackCount == Disc.TrackCount && m_shown->listText == listText &&
           QGuiApplication::applicationDisplayName() == m_shown->title;
}

void TimePanel::ShowTrackTime(std::int32_t seconds, std::int32_t track)
{
    const QString listText = m_listText();
    if (!showsAlready(seconds, track, listText)) {
        const TimeFields fields = MakeTimeFields(seconds, track);
        const QString title = ApplicationTitleText(fields, listText);
        // The desktop shows the display name as the program's title.
        QGuiApplication::setApplicationDisplayName(title);
        m_labels.trackCount->setText(TrackCountText(Disc.TrackCount, fields));
        m_labels.time->setText(MinSecText(fields));
        m_shown = Shown{seconds, track, Disc.TrackCount, listText, title};
    }
    m_labels.trackName->setText(Disc.track(CurrentTrack).Name.toString());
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
    ShowTrackTime(ShownTimeValue(TimeDisplay) / 1000, CurrentTrack);
}

QString TimePanel::ClockText(const QTime& time)
{
    return time.toString(QStringLiteral("HH:mm:ss"));
}
