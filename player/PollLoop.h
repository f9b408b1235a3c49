// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"
#include "shared/PlayerModel.h"

#include <QString>
#include <cstdint>
#include <functional>

class PlayerView;
class QTimer;
class TMediaPlayer;

// Follows the device by polling it: each tick runs the step of the current PlayerState, loads a
// disc that appeared, forgets one that went, and moves from track to track by PlayMode.
// Also the rules the transport commands share: track ends, the next track, seeking.
class PollLoop
{
public:
    // Fills the names from the catalog; true when the catalog knows the disc.
    using CatalogReader = std::function<bool(const QString& id, TDiscRecord& disc)>;
    // Told about a loaded disc that neither the catalog nor the disc itself names.
    using UnnamedDisc = std::function<void(const QString& id, const DiscToc& toc)>;

    PollLoop(TMediaPlayer& player, PlayerModel& model, PlayerView& view, QTimer& ticker);

    PlayerModel& model() { return m_model; }
    const PlayerModel& model() const { return m_model; }

    // "/play" on the command line: the first poll sends Play.
    void setPlayArgument(bool play) { m_playArgument = play; }
    // Fills the names of a loaded disc; the catalog file unless a test puts another reader here.
    void setCatalogReader(CatalogReader reader) { m_readCatalog = std::move(reader); }
    void setUnnamedDiscHandler(UnnamedDisc handler) { m_unnamedDisc = std::move(handler); }

    void TickerTimer();
    void PollInitial();
    void PollPlaying();
    void PollStopped();
    void PollNoDisc();
    void PollPaused();

    TPlayerState QueryPlayerState() const;
    // Lays the buttons out; the stopped layout also sends Play, unless the disc is at its end.
    void SetTransportButtons(TPlayerState state);
    // Writes the poll timer's interval only when it changes.
    void SetPollRate(TPlayerState state);
    // While the window cannot be seen, a playing disc is polled only at the ticks at which the
    // poll every 200 ms would find a change that the desktop shows or the listener hears: the
    // next second of the time display, which the application title shows, the next track's
    // start and the track's end mark. A command is followed within a tick, as when shown; a
    // window shown again is polled at once and then as usual.
    void setHidden(bool hidden);
    // Forgets the disc: the window shows no disc and DiscId becomes empty. Sends nothing.
    void ClearDisc();

    std::int32_t TrackEndPosition(std::int32_t track) const;
    std::int32_t NextTrackFor(std::int32_t track) const;
    void SeekToTrack(std::int32_t track);
    void SeekTo(std::int32_t position);

    void CheckDisc();
    void LoadDisc();
    void EnableDiscControls();

private:
    // The stopped and the paused step: playing again, or the disc gone.
    void followStandingDevice();
    int quietPlayingInterval() const;
    std::int32_t freshPosition() const;
    void pollSoonWhileHidden();

    TMediaPlayer& m_player;
    PlayerModel& m_model;
    PlayerView& m_view;
    QTimer& m_ticker;
    bool m_playArgument = false;
    bool m_hidden = false;
    CatalogReader m_readCatalog;
    UnnamedDisc m_unnamedDisc;
};
