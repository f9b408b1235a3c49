// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Cd.h"

#include "desktop/InstanceGuard.h"
#include "player/MediaPlayer.h"
#include "shared/PlayerModel.h"
#include "window/CdTitle.h"
#include "window/FormControls.h"
#include "window/Guarded.h"
#include "window/SpeedButton.h"
#include "window/WindowLog.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QWindow>

TCDForm::TCDForm(std::unique_ptr<CdAudioDriver> driver, const CommandLine& options, QWidget* parent)
    : QWidget(parent, kWindowFlags), m_options(options)
{
    CDPanel = new TMediaPlayer(std::move(driver), this);
    CDPanel->setProperty("Hint", QStringLiteral("CD Control Panel"));
    createControls();
    setUpShell();
    describeForScreenReaders();

    m_loop = std::make_unique<PollLoop>(*CDPanel, m_model, *this, *Ticker);
    m_loop->setPlayArgument(options.play);
    setUpNameLookup();
    connectTransport();
    setUpKeys();
    setUpOpening();
    m_timePanel = std::make_unique<TimePanel>(
        m_model, TimePanel::Labels{Label3, Label4, Label5, Label6, Label8},
        [this] { return TrackList->currentText(); }, SecondClock(),
        [this](const QString& title) {
            m_applicationTitle = title;
            showApplicationTitle();
        });
    m_discPanel =
        std::make_unique<DiscPanel>(m_model, TitleOfCD, Sanatci, TrackList,
                                    [this](const QString& text) { SetWindowCaption(text); });

    // Other copies ask for the application title; until a disc has shown it is the program's.
    m_guard->setTitleProvider([this] { return applicationTitle(); });

    CDPanel->Loaded();
    FormCreate();
}

TCDForm::~TCDForm()
{
    // The controls go after the window's own parts: a button let go of as it goes (Return held
    // on İleri Sar at exit) must not reach a scan that is gone.
    for (TSpeedButton* button : findChildren<TSpeedButton*>())
        button->disconnect(this);
}

void TCDForm::createControls()
{
    buildFace(this, this);
    connect(Panel1, &TPanel::clicked, this, &TCDForm::Label4Click);

    Ticker = new QTimer(this);
    Ticker->setInterval(1000);
    connect(Ticker, &QTimer::timeout, this, Guarded(this, &TCDForm::TickerTimer));
    Ticker->start();
    MoveTimer = new QTimer(this);
    MoveTimer->setInterval(1000);
    gosteri = new QTimer(this);
    gosteri->setInterval(100);
    connect(gosteri, &QTimer::timeout, this, &TCDForm::gosteriTimer);

    connect(TimerMethod1, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::TimerMethod1Click));
    connect(TimerMethod2, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::TimerMethod2Click));
    connect(TimerMethod3, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::TimerMethod3Click));
    connect(TimerMethod4, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::TimerMethod4Click));
    connect(TrackOnce, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::TrackOnceClick));
    connect(TrackRepeat, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::TrackRepeatClick));
    connect(CDOnce, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::CDOnceClick));
    connect(CDRepeat, &TSpeedButton::clicked, this, Guarded(this, &TCDForm::CDRepeatClick));
}

int TCDForm::Height() const
{
    // Minimised, the height the window has grown to and shows once it is restored.
    return isMaximized() ? height() + kFrameHeight : m_height;
}

void TCDForm::setHeight(int height)
{
    m_height = height;
    applySize();
}

void TCDForm::applySize()
{
    // A minimised window is left as it is: resizing it would restore it under X11 desktops.
    if (windowState() & Qt::WindowMinimized)
        return;
    if (windowState() & Qt::WindowMaximized) {
        // Maximised, the window takes the screen; its own height returns when it is restored.
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        return;
    }
    // Fixed size: the user cannot resize the window, only the program folds and grows it.
    setFixedSize(kWidth - kFrameWidth, m_height - kFrameHeight);
}

void TCDForm::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        applySize();
        followVisibility();
    } else if (event->type() == QEvent::WindowTitleChange)
        showApplicationTitle();
    else if (event->type() == QEvent::ActivationChange)
        focusOnActivation();
}

void TCDForm::FormCreate()
{
    setHeight(kStartHeight);
    startInstanceGuard();
    StartShowCommand = m_options.showCommand;
    if (StartShowCommand == SW_SHOWMAXIMIZED)
        setWindowState(windowState() | Qt::WindowMaximized);
    applySize();
    SetPanelColours();
    // The drive is the one the driver was made for.
    if (CDPanel->FileName.isEmpty())
        CDPanel->FileName = CDPanel->driver().deviceName();
    m_loop->ClearDisc();
    m_model.PlayerState = psInitial;
    m_model.TimeDisplay = tdTrackElapsed;
    m_model.PlayMode = pmCDOnce;
}

void TCDForm::ShowAtStart()
{
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint centre = screen->availableGeometry().center();
        move(centre - QPoint(kWidth / 2, Height() / 2));
    }
    switch (StartShowCommand) {
    case SW_SHOWMAXIMIZED:
        showMaximized();
        break;
    case SW_SHOWMINNOACTIVE:
        showMinimized();
        break;
    default:
        show();
        break;
    }
}

void TCDForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showApplicationTitle();
    followVisibility();
    if (!m_shown) {
        m_shown = true;
        Guarded(this, &TCDForm::FormShow)();
    }
}

void TCDForm::FormShow()
{
    if (m_loop->QueryPlayerState() != psNoDisc) {
        gosteri->start();
        CDPanel->Play();
    }
}

void TCDForm::gosteriTimer()
{
    if (Height() < kFullHeight)
        setHeight(Height() + 3);
    if (Height() == kFullHeight) {
        gosteri->stop();
        qCDebug(lcWindow) << "The window has grown to its full height";
    }
}

void TCDForm::Label4Click()
{
    setHeight(Height() > 200 ? kFoldedHeight : kFullHeight);
}

bool TCDForm::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* widget = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && widget &&
            widget->rect().contains(mouse->position().toPoint())) {
            // Handled here, so the click does not reach the panel under the label as well.
            if (watched == Label3 || watched == Label4 || watched == Label5 || watched == Label6) {
                Label4Click();
                return true;
            }
            if (watched == Label7 || watched == TitleOfCD) {
                FormClick();
                return true;
            }
            if (watched == Label8)
                return true; // the marquee takes no clicks, not even the panel's
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TCDForm::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        FormClick();
}

void TCDForm::TickerTimer()
{
    m_loop->TickerTimer();
}

void TCDForm::SetWindowCaption(const QString& text)
{
    setWindowTitle(text.isEmpty() ? QStringLiteral("Zeltrix CD Player") : text);
}

void TCDForm::LayOutTransportButtons(TPlayerState state)
{
    for (const TransportCommand command : kTransportCommands)
        transportButton(command)->setEnabled(TransportAllows(state, command));
    if (state == psPlaying)
        MMPlay->setDown(true);
    if (state == psPaused)
        MMPause->setDown(true);
    followLayoutWithFocus();
}

void TCDForm::ClearDisc()
{
    // The no-disc layout sends nothing to the device, so the window lays it out itself.
    LayOutTransportButtons(psInitial);
    ShowDiscInfo(m_model.Disc, false);
    TrackList->setEnabled(false);
    detay->setEnabled(false);
    showNoDiscHint(true);
    SetWindowCaption(QString());
    // The desktop's title tells of no gone disc either; the application title, which other
    // copies ask for, stays as the last disc left it.
    m_timePanel->Forget();
    showApplicationTitle();
}

void TCDForm::ShowDiscInfo(const TDiscRecord& disc, bool show)
{
    m_discPanel->ShowDiscInfo(disc, show);
}

void TCDForm::SelectTrack(std::int32_t track)
{
    const int before = TrackList->currentIndex();
    m_discPanel->SelectTrack(track);
    if (TrackList->currentIndex() != before)
        announceTrack();
}

void TCDForm::ShowTrackTime(std::int32_t seconds, std::int32_t track)
{
    m_timePanel->ShowTrackTime(seconds, track);
}

void TCDForm::ShowCurrentTime()
{
    m_timePanel->ShowCurrentTime();
}

void TCDForm::EnableDiscControls()
{
    TrackList->setEnabled(true);
    detay->setEnabled(true);
    showNoDiscHint(false);
}

void TCDForm::ShowTimeDisplay(TTimeDisplay mode)
{
    TSpeedButton* const buttons[] = {TimerMethod1, TimerMethod2, TimerMethod3, TimerMethod4};
    for (int i = 0; i < 4; ++i)
        buttons[i]->setDown(i == int(mode));
}

void TCDForm::ShowPlayMode(TPlayMode mode)
{
    TSpeedButton* const buttons[] = {TrackOnce, TrackRepeat, CDOnce, CDRepeat};
    for (int i = 0; i < 4; ++i)
        buttons[i]->setDown(i == int(mode));
}

void TCDForm::TimerMethod1Click()
{
    m_transport->ChooseTimeDisplay(tdTrackElapsed);
}

void TCDForm::TimerMethod2Click()
{
    m_transport->ChooseTimeDisplay(tdTrackRemaining);
}

void TCDForm::TimerMethod3Click()
{
    m_transport->ChooseTimeDisplay(tdDiscElapsed);
}

void TCDForm::TimerMethod4Click()
{
    m_transport->ChooseTimeDisplay(tdDiscRemaining);
}

void TCDForm::TrackOnceClick()
{
    m_transport->ChoosePlayMode(pmTrackOnce);
}

void TCDForm::TrackRepeatClick()
{
    m_transport->ChoosePlayMode(pmTrackRepeat);
}

void TCDForm::CDOnceClick()
{
    m_transport->ChoosePlayMode(pmCDOnce);
}

void TCDForm::CDRepeatClick()
{
    m_transport->ChoosePlayMode(pmCDRepeat);
}
