// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "player/PlayerView.h"
#include "player/PollLoop.h"

#include <QtGlobal>
#include <algorithm>

void PollLoop::CheckDisc()
{
    // The drive holds an audio disc when it has an audio track.
    if (m_player.HasAudioTrack()) {
        LoadDisc();
        EnableDiscControls();
        SetTransportButtons(m_model.PlayerState);
    } else {
        m_model.PlayerState = psNoDisc;
    }
}

void PollLoop::LoadDisc()
{
    m_player.setTimeFormat(MCI_FORMAT_MILLISECONDS);
    // An audio disc has at most 99 tracks; a device that reports more gets its first 99 played.
    m_model.Disc.TrackCount = qBound(0, m_player.Tracks(), int(TDiscRecord::MaxTracks));
    m_model.Disc.TotalLength = m_player.Length();
    // The identifier is built from the lengths as the table lists them, as the Windows program
    // sees the disc, so the catalog names one disc the same on both: an Enhanced CD's last audio
    // track counts with the gap before its data session, which the player itself never plays.
    TDiscRecord listed = m_model.Disc;
    m_model.DataTracks.reset();
    for (int i = 1; i <= m_model.Disc.TrackCount; ++i) {
        TTrackEntry& entry = m_model.Disc.trackRef(i);
        entry.Start = m_player.TrackPosition(i);
        entry.Length = m_player.TrackLength(i);
        entry.Name = TShortText();
        listed.trackRef(i) = entry;
        listed.trackRef(i).Length = m_player.ListedTrackLength(i);
        m_model.DataTracks[std::size_t(i)] = !m_player.TrackIsAudio(i);
    }
    m_model.DiscId = MakeDiscId(listed);
    // What the user typed wins, even an empty name; then what the disc carries. The disc's own
    // names are not written to the catalog: the disc brings them every time.
    const bool inCatalog = m_readCatalog && m_readCatalog(m_model.DiscId, m_model.Disc);
    const bool named = inCatalog || m_player.discText().fillNames(m_model.Disc);
    m_view.ShowDiscInfo(m_model.Disc, true);
    m_view.ShowTrackTime(m_model.Disc.TotalLength / 1000, m_model.Disc.TrackCount);
    // A disc that starts with a data track starts with its first audio track.
    m_model.CurrentTrack = std::max(m_model.NextAudioTrack(0), 1);
    m_model.TrackEndMark = 0;
    m_view.SelectTrack(m_model.CurrentTrack);
    if (!named && m_unnamedDisc)
        m_unnamedDisc(m_model.DiscId, m_player.driver().toc());
}

void PollLoop::EnableDiscControls()
{
    m_player.Enabled = true;
    m_view.EnableDiscControls();
}
