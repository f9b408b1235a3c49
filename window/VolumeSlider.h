// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QFrame>

class QLabel;
class QSlider;

// The player's own volume control, for a desktop without a mixer program: a small popup with a
// slider for the player's sound stream, 0 to 100 %. Passive: setVolume() and setSettable() in,
// volumeChosen() out. It closes as popups do, on Esc or a click elsewhere.
class VolumeSlider : public QFrame
{
    Q_OBJECT
public:
    explicit VolumeSlider(QWidget* parent);

    // 1.0 is 100 %; a mixer may have set more, which shows as 100 %.
    void setVolume(double volume);
    // A drive's own audio output is out of the player's reach: the slider is shown but still.
    void setSettable(bool settable);
    // Shows it above `button`, with the keyboard on the slider.
    void popUpOver(const QWidget* button);

    QSlider* slider() const { return m_slider; }

signals:
    void volumeChosen(double volume);

private:
    QSlider* m_slider;
    QLabel* m_note;
};
