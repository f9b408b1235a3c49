// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/CommandLine.h"
#include "display/DiscPanel.h"
#include "display/TimePanel.h"
#include "player/PlayerView.h"
#include "player/PollLoop.h"
#include "player/Scan.h"
#include "player/Transport.h"
#include "player/TransportView.h"
#include "window/CdFace.h"

#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>

class BackgroundPlay;
class CdAudioDriver;
class DiscNameLookup;
struct DiscNames;
class InstanceGuard;
class MprisControl;
class QTimer;
class RemotePlayer;
class ScreenReaderNotice;
class VolumeSlider;
class TMediaPlayer;
class TSpeedButton;

// The main window: the dark display panel, the transport, time-display and play-mode buttons,
// the track list, the disc panel and the flat buttons. Their looks and sizes are the face's
// (CdFace); their work is the window's.
class TCDForm : public QWidget, public CdFace, public PlayerView, public TransportView
{
    Q_OBJECT
public:
    // Opens the device (an error there ends the construction) and runs FormCreate.
    TCDForm(std::unique_ptr<CdAudioDriver> driver, const CommandLine& options,
            QWidget* parent = nullptr);
    ~TCDForm() override;

    // Shows the window as the start show command says.
    void ShowAtStart();

    int Height() const;
    void setHeight(int height);

    // Controls beside the face's, in the form's order.
    TMediaPlayer* CDPanel = nullptr;
    QTimer* Ticker = nullptr;
    QTimer* MoveTimer = nullptr;
    QTimer* gosteri = nullptr;

    PollLoop& Loop() { return *m_loop; }
    Transport& transport() { return *m_transport; }
    // The player's state: the window reads it; tests may also set it up.
    const PlayerModel& model() const { return m_model; }
    PlayerModel& model() { return m_model; }
    std::uint16_t StartShowCommandValue() const { return StartShowCommand; }

    // Handlers.
    void FormCreate();
    void FormShow();
    void FormClick() {}
    void Label4Click();
    void gosteriTimer();
    void TickerTimer();
    void TimerMethod1Click();
    void TimerMethod2Click();
    void TimerMethod3Click();
    void TimerMethod4Click();
    void TrackOnceClick();
    void TrackRepeatClick();
    void CDOnceClick();
    void CDRepeatClick();
    // The track list and the scan (CdTransport.cpp); the buttons' clicks go to the transport.
    void TrackListClick();
    void MMForwardMouseDown();
    void MMRewindMouseDown();
    void MMForwardMouseUp();
    void MMRewindMouseUp();
    void MoveTimerTimer();

    // The flat buttons and the window's close (CdShell.cpp).
    void detayClick();
    void VolumeClick();
    void powerClick();
    void FormClose();

    // Asks whether the music should play on in the background; true for Yes. A message box
    // unless a test answers in its place.
    using BackgroundPlayQuestion = std::function<bool()>;
    void setBackgroundPlayQuestion(BackgroundPlayQuestion question);
    // Another copy handed over: the window comes to the front, restored if minimised, and
    // back from background play if it was closed into it.
    void bringToFront();
    // The desktop asked the player to end: as a No to the background-play question, which
    // nobody is there to answer. Also ends background play.
    void quitWithoutQuestion();
    bool playingInBackground() const;
    BackgroundPlay& backgroundPlay() { return *m_backgroundPlay; }
    InstanceGuard& instanceGuard() { return *m_guard; }
    // "CD Player:" with the track, time and name once a disc has shown; the program's name
    // before. The desktop shows it beside this window's caption.
    QString applicationTitle() const;
    // Names for discs that neither the catalog nor the disc names (CdNames.cpp).
    DiscNameLookup& nameLookup() { return *m_nameLookup; }
    // The loaded disc's front cover as a JPEG file, when MusicBrainz named it by its disc ID
    // in this run and the cover came; empty otherwise.
    QString coverArtFile() const;

    // Makes the driver for a disc image dropped on the window, chosen with Ctrl+O or handed
    // over by another start (CdDrop.cpp); without one the window takes no drops and opens
    // nothing.
    using DriverMaker = std::function<std::unique_ptr<CdAudioDriver>(const QString& device)>;
    void setDriverMaker(DriverMaker maker);
    // The disc image whose cue sheet is at `path`, or the drive there, becomes the disc, as
    // --device would make it. The new disc opens first: one that cannot be opened throws and
    // leaves the disc in use as it was.
    void LoadDisc(const QString& path);
    // Another start of the player was given this disc (CdOpen.cpp): it opens as a drop does,
    // and plays when `play`; the disc in use is only played, not opened afresh.
    void openHandedOverDisc(const QString& path, bool play);

    void SetWindowCaption(const QString& text) override;

    // PlayerView
    void LayOutTransportButtons(TPlayerState state) override;
    void ClearDisc() override;
    void ShowDiscInfo(const TDiscRecord& disc, bool show) override;
    void SelectTrack(std::int32_t track) override;
    void ShowTrackTime(std::int32_t seconds, std::int32_t track) override;
    void ShowCurrentTime() override;
    void EnableDiscControls() override;

    // TransportView
    void RaiseButton(Button button) override;
    void ShowGiven(TransportCommand command) override;
    void ShowPlayMode(TPlayMode mode) override;
    void ShowTimeDisplay(TTimeDisplay mode) override;

signals:
    // A scan has ended where the user let go of the button.
    void scanned();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void createControls();
    void applySize();
    // The button of a transport command.
    TSpeedButton* transportButton(TransportCommand command) const;
    void showApplicationTitle();
    void followVisibility();
    void connectTransport();

    // Keys and screen readers (CdKeys.cpp, CdAccessibility.cpp).
    void setUpKeys();
    void focusOnActivation();
    void followLayoutWithFocus();
    void describeForScreenReaders();
    void announceTrack();

    void setUpShell();
    void showVolumeSlider();
    // Ctrl+O, the hand-over of a disc and the no-disc hint (CdOpen.cpp).
    void setUpOpening();
    void chooseDiscImage();
    void showNoDiscHint(bool show);
    // Opens the disc at `path` once the event under way has ended, then runs `opened`; an error
    // goes to the error box.
    void loadSoon(const QString& path, std::function<void()> opened);
    void startInstanceGuard();
    void playInBackground();
    void endBackgroundPlay();

    void setUpNameLookup();
    void showFoundNames(const QString& id, const DiscNames& names);
    void takeCoverArt(const QString& id, const QString& file);

    PlayerModel m_model;
    std::uint16_t StartShowCommand = SW_SHOWNORMAL;
    CommandLine m_options;
    std::unique_ptr<PollLoop> m_loop;
    std::unique_ptr<Transport> m_transport;
    std::unique_ptr<Scan> m_scan;
    std::unique_ptr<TimePanel> m_timePanel;
    std::unique_ptr<DiscPanel> m_discPanel;
    int m_height = kStartHeight; // the whole window's height when it is not maximised
    bool m_shown = false;
    QString m_applicationTitle;
    BackgroundPlayQuestion m_askBackgroundPlay;
    InstanceGuard* m_guard = nullptr;
    BackgroundPlay* m_backgroundPlay = nullptr;
    DiscNameLookup* m_nameLookup = nullptr;
    QString m_coverDiscId; // the disc whose cover m_coverFile is
    QString m_coverFile;
    bool m_focusPlaced = false; // the program put the focus where it is, not the user
    ScreenReaderNotice* m_notice = nullptr;
    // The player as the desktop's remote control and the window's keys steer it.
    RemotePlayer* m_remote = nullptr;
    MprisControl* m_control = nullptr;
    VolumeSlider* m_volumeSlider = nullptr;
    DriverMaker m_makeDriver;
};
