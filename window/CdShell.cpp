// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's way out and its ties to the desktop: the catalog button, the volume mixer
// (or the player's own slider), the power button, closing (with music left playing in the
// background), the hand-over from a second copy, and the poll's rest while the window cannot
// be seen.
#include "catalog/Cdedit.h"
#include "desktop/AudioCdRegistration.h"
#include "desktop/BackgroundPlay.h"
#include "desktop/InstanceGuard.h"
#include "desktop/VolumeMixer.h"
#include "mpris/MprisControl.h"
#include "player/MediaPlayer.h"
#include "player/PollLoop.h"
#include "record/LocalPath.h"
#include "shared/PlayerModel.h"
#include "window/Cd.h"
#include "window/Guarded.h"
#include "window/SpeedButton.h"
#include "window/VolumeSlider.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMessageBox>
#include <QTimer>
#include <utility>

namespace {

bool askBackgroundPlay(QWidget* parent)
{
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Fon müziği"),
                    QStringLiteral("Müzik fonda çalmaya devam etsinmi"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::Yes);
    return box.exec() == QMessageBox::Yes;
}

// Written at every exit, so the desktop keeps starting this copy of the program for audio CDs
// even after it has been moved. Nothing is shown when it cannot be written.
void registerAtExit()
{
    // Qt's own idea of the path loses the bytes of a folder named in a code page.
    registerAsAudioCdPlayer(LocalPath::programFile());
}

bool deviceMakesMusic(const TMediaPlayer& player)
{
    const auto mode = DeviceMode(player.Mode() & 0x7F);
    return mode == DeviceMode::Playing || mode == DeviceMode::Paused;
}

} // namespace

void TCDForm::setUpShell()
{
    m_askBackgroundPlay = [this] { return askBackgroundPlay(this); };
    m_guard = new InstanceGuard(this);
    connect(m_guard, &InstanceGuard::raiseRequested, this, &TCDForm::bringToFront);
    m_backgroundPlay = new BackgroundPlay([this] { return deviceMakesMusic(*CDPanel); }, this);
    connect(m_backgroundPlay, &BackgroundPlay::ended, this, &TCDForm::endBackgroundPlay);

    connect(detay, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::detayClick));
    connect(Volume, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::VolumeClick));
    connect(power, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::powerClick));
}

void TCDForm::startInstanceGuard()
{
    // A copy that cannot listen simply runs unguarded.
    m_guard->listen();
}

void TCDForm::setBackgroundPlayQuestion(BackgroundPlayQuestion question)
{
    m_askBackgroundPlay = std::move(question);
}

void TCDForm::detayClick()
{
    // The poll goes on while the dialog is open and may forget this disc or load another.
    detay->setDown(false);
    if (EditCatalog(m_model, this)) {
        ShowDiscInfo(m_model.Disc, true);
        SelectTrack(m_model.CurrentTrack);
    }
}

void TCDForm::VolumeClick()
{
    // The desktop's mixer when one is installed, the player's own slider otherwise: the button
    // always answers.
    if (!startVolumeMixer())
        showVolumeSlider();
    Volume->setDown(false);
}

void TCDForm::showVolumeSlider()
{
    if (!m_volumeSlider) {
        m_volumeSlider = new VolumeSlider(this);
        // As the desktop's remote control sets it: the player's stream, up to 100 %.
        connect(m_volumeSlider, &VolumeSlider::volumeChosen, m_control, &MprisControl::setVolume);
    }
    const RemoteState state = m_remote->state();
    m_volumeSlider->setSettable(state.volumeSettable);
    m_volumeSlider->setVolume(state.volume);
    m_volumeSlider->popUpOver(Volume);
}

void TCDForm::powerClick()
{
    close();
}

void TCDForm::closeEvent(QCloseEvent* event)
{
    Guarded(this, &TCDForm::FormClose)();
    event->accept();
}

void TCDForm::FormClose()
{
    bool playOn = false;
    if (m_loop->QueryPlayerState() == psPlaying) {
        playOn = m_askBackgroundPlay();
        if (!playOn)
            CDPanel->Stop();
    }
    // A drive with its own audio output plays on by itself; music this process makes lasts
    // only as long as the process, so the process stays, without its window, until it ends.
    if (playOn && !CDPanel->driver().playsWithoutProgram())
        playInBackground();
    else
        QCoreApplication::quit();
    registerAtExit();
}

void TCDForm::playInBackground()
{
    QApplication::setQuitOnLastWindowClosed(false);
    // The disc plays through to its end as a drive would after the program has gone: no track
    // advance by play mode while nobody sees the window.
    Ticker->stop();
    m_backgroundPlay->start();
}

void TCDForm::endBackgroundPlay()
{
    registerAtExit();
    QCoreApplication::quit();
}

void TCDForm::quitWithoutQuestion()
{
    if (playingInBackground()) {
        m_backgroundPlay->stop();
        CDPanel->Stop();
        endBackgroundPlay();
        return;
    }
    BackgroundPlayQuestion ask = std::exchange(m_askBackgroundPlay, [] { return false; });
    close();
    m_askBackgroundPlay = std::move(ask);
}

bool TCDForm::playingInBackground() const
{
    return m_backgroundPlay->isActive();
}

void TCDForm::bringToFront()
{
    if (playingInBackground()) {
        m_backgroundPlay->stop();
        QApplication::setQuitOnLastWindowClosed(true);
        // Tracks may have passed meanwhile: the next poll finds the current track's end afresh.
        m_model.TrackEndMark = 0;
        Ticker->start();
        power->setDown(false); // left down by the click that closed the window
    }
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TCDForm::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    followVisibility();
}

// The poll spares its wake-ups while nobody can see the window.
void TCDForm::followVisibility()
{
    m_loop->setHidden(isMinimized() || !isVisible());
}
