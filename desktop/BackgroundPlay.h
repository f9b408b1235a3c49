// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

class QTimer;

// Keeps a program without a window alive while music it makes itself plays on. When the user
// closes the window and lets the disc play in the background, the sound still comes from this
// process, so it may only end once the music has: this watches the device once a second and
// reports when it has run out (at the end of the disc, or when the disc was taken out).
class BackgroundPlay : public QObject
{
    Q_OBJECT
public:
    static constexpr int CheckIntervalMs = 1000;

    // True while the device still plays or stands paused.
    using MusicGoesOn = std::function<bool()>;

    explicit BackgroundPlay(MusicGoesOn musicGoesOn, QObject* parent = nullptr);

    void start();
    // The window came back: the program follows the device itself again.
    void stop();
    bool isActive() const;

    // One look at the device; ends the watch with ended() once the music has stopped.
    void check();

signals:
    void ended();

private:
    MusicGoesOn m_musicGoesOn;
    QTimer* m_timer;
};
