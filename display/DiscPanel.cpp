// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/DiscPanel.h"

#include "shared/PlayerModel.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>

// Fills the title, artist and track list widgets handed in by the caller, and keeps the list's
// selection on a given track. ShowDiscInfo refills them and leaves no line selected; SelectTrack
// then picks a line and passes on a caption. Tracks count from 1 and rows from 0, so track 3 is
// row 2.
DiscPanel::DiscPanel(const PlayerModel& model, QLabel* title, QLabel* artist, QComboBox* trackList,
                     CaptionSetter setCaption)
    : m_model(model), m_title(title), m_artist(artist), m_trackList(trackList),
      m_setCaption(std::move(setCaption))
{}

void DiscPanel::ShowDiscInfo(const TDiscRecord& disc, bool show)
{
    m_title->setText(show ? TitleText(disc) : QString());
    m_artist->setText(show ? disc.Artist.toString() : QString());
    m_trackList->clear();
    if (show)
        m_trackList->addItems(TrackLines(disc));
    // Adding lines to an empty combo box selects row 0; left so, SelectTrack(1) would return early
    // without setting the caption.
    m_trackList->setCurrentIndex(-1);
}

void DiscPanel::SelectTrack(std::int32_t n)
{
    if (m_trackList->currentIndex() == n - 1)
        return;
    m_trackList->setCurrentIndex(n - 1);
    // A list the user has dropped down moves its highlight along with the track.
    if (QAbstractItemView* view = m_trackList->view(); view->isVisible())
        view->setCurrentIndex(m_trackList->model()->index(n - 1, 0));
    m_setCaption(m_model.Disc.track(m_model.CurrentTrack).Name.toString());
}

QString DiscPanel::TitleText(const TDiscRecord& disc)
{
    return disc.Title.isEmpty() ? QStringLiteral("Tanımsız") : disc.Title.toString();
}

QString DiscPanel::TrackLine(int track, const TTrackEntry& entry)
{
    return QString::number(track) + QStringLiteral(": (") + FormatMinSec(entry.Length) +
           QStringLiteral(") ") + entry.Name.toString();
}

QStringList DiscPanel::TrackLines(const TDiscRecord& disc)
{
    QStringList lines;
    // A negative count gives an empty list, and one above MaxTracks is cut to it.
    const int count = qBound(0, disc.TrackCount, TDiscRecord::MaxTracks);
    for (int i = 1; i <= count; ++i)
        lines << TrackLine(i, disc.track(i));
    return lines;
}
