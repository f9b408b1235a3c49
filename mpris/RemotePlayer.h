// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstdint>

// What the desktop is shown of the player at one moment. The player fills it afresh whenever
// asked; nothing here knows how the desktop is reached.
struct RemoteState
{
    enum class Playback
    {
        Stopped,
        Playing,
        Paused,
    };
    enum class Loop
    {
        None,     // the disc or the track plays once
        Track,    // the track repeats
        Playlist, // the disc repeats
    };

    Playback playback = Playback::Stopped;
    Loop loop = Loop::None;

    // The current track of the loaded disc; track 0 while no disc is loaded.
    QString discId;
    int track = 0;
    std::int64_t trackLengthMs = 0;
    QString title;  // the track's name, empty when it has none
    QString album;  // the disc's title
    QString artist; // the disc's artist
    QString url;    // where the track is read from: a cdda:// or file:// URL
    QString artUrl; // a file:// URL of the disc's cover, empty when there is none

    // What the player's own controls allow now.
    bool canPlay = false;
    bool canPause = false;
    bool canStop = false;
    bool canGoNext = false;
    bool canGoPrevious = false;
    bool canSeek = false;

    // The loudness of the sound, 1.0 as the disc holds it; fixed at 1.0 when the player cannot
    // change it (a drive playing through its own output).
    double volume = 1.0;
    bool volumeSettable = false;

    bool operator==(const RemoteState&) const = default;
};

// The player as a remote control steers it. Commands are the player's own button commands and
// run only when the state says the button could be pressed; the caller checks that.
class RemotePlayer
{
public:
    virtual ~RemotePlayer() = default;

    virtual RemoteState state() const = 0;
    // Where the current track stands now, in ms from its start, read afresh from the device.
    virtual std::int64_t positionMs() const = 0;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual void next() = 0;
    virtual void previous() = 0;
    // To `ms` from the start of the current track, 0 <= ms <= its length.
    virtual void seek(std::int64_t ms) = 0;
    virtual void setLoop(RemoteState::Loop loop) = 0;
    virtual void setVolume(double volume) = 0;
    // The window to the front, as when a second copy hands over.
    virtual void raise() = 0;
    // Ends the program as when the user closes the window and lets nothing play on.
    virtual void quit() = 0;
};
