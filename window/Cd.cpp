// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Cd.h"

#include "desktop/InstanceGuard.h"
#include "display/PanelLabel.h"
#include "player/MediaPlayer.h"
#include "shared/Globals.h"
#include "window/CdTitle.h"
#include "window/FormControls.h"
#include "window/Guarded.h"
#include "window/SpeedButton.h"
#include "window/WindowLog.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QScreen>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWindow>

namespace {

class ScrollingListStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

const QColor kFace(192, 192, 192);
const QColor kYellow(255, 255, 0);
const QColor kTeal(0, 128, 128);
const QColor kLime(0, 255, 0);
const QColor kGray(128, 128, 128);

// The window's fonts carry the names they had on Windows; the desktop gets metric-compatible or
// close sans-serif faces for them.
void InstallFontSubstitutes()
{
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("System"), QStringLiteral("Liberation Sans"));
}

// The dropped-down list's lines are 14 pixels high.
class FixedHeightDelegate : public QStyledItemDelegate
{
public:
    FixedHeightDelegate(int height, QObject* parent) : QStyledItemDelegate(parent), m_height(height)
    {}
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        return QSize(QStyledItemDelegate::sizeHint(option, index).width(), m_height);
    }

private:
    int m_height;
};

QFont pixelFont(const QString& family, int pixels, bool bold = false, bool italic = false)
{
    QFont font(family);
    font.setPixelSize(pixels);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace

TCDForm::TCDForm(std::unique_ptr<CdAudioDriver> driver, const CommandLine& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      m_options(options)
{
    InstallFontSubstitutes();
    setWindowTitle(QStringLiteral("Zeltrix Cd Player"));
    setWindowIcon(WindowIcon());
    setFont(pixelFont(QStringLiteral("System"), 13));
    QPalette face = palette();
    face.setColor(QPalette::Window, kFace);
    face.setColor(QPalette::Button, kFace);
    setPalette(face);
    setAutoFillBackground(true);

    CDPanel = new TMediaPlayer(std::move(driver), this);
    CDPanel->setProperty("Hint", QStringLiteral("CD Control Panel"));
    createControls();
    setUpShell();
    describeForScreenReaders();

    m_loop = std::make_unique<PollLoop>(*CDPanel, *this, *Ticker);
    m_loop->setPlayArgument(options.play);
    setUpNameLookup();
    connectTransport();
    setUpKeys();
    m_timePanel = std::make_unique<TimePanel>(
        TimePanel::Labels{Label3, Label4, Label5, Label6, Label8},
        [this] { return TrackList->currentText(); }, SecondClock(),
        [this](const QString& title) {
            m_applicationTitle = title;
            showApplicationTitle();
        });
    m_discPanel = std::make_unique<DiscPanel>(
        TitleOfCD, Sanatci, TrackList, [this](const QString& text) { SetWindowCaption(text); });

    // Other copies ask for the application title; until a disc has shown it is the program's.
    m_guard->setTitleProvider([this] { return applicationTitle(); });

    CDPanel->Loaded();
    FormCreate();
}

TCDForm::~TCDForm() = default;

TSpeedButton* TCDForm::speedButton(Glyph glyph, const QRect& place, int group, const QString& hint,
                                   bool hintShown)
{
    auto* button = new TSpeedButton(glyph, this);
    button->setGeometry(place);
    button->setGroupIndex(group);
    button->setAllowAllUp(true);
    button->setHint(hint, hintShown);
    return button;
}

QLabel* TCDForm::label(QWidget* parent, const QRect& place, const QString& text, const QFont& font,
                       const QColor& colour)
{
    auto* label = new PanelLabel(text, parent);
    // A fixed size also spares the parent a layout request at every change of text.
    label->move(place.topLeft());
    label->setFixedSize(place.size());
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Window, Qt::black);
    label->setPalette(palette);
    label->setAutoFillBackground(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->installEventFilter(this);
    return label;
}

void TCDForm::createControls()
{
    const QString arial = QStringLiteral("Arial");
    const QString system = QStringLiteral("System");
    const QString msSans = QStringLiteral("MS Sans Serif");

    Panel1 = new TPanel(Qt::black, 3, this);
    Panel1->setGeometry(5, 5, 238, 48);
    Panel1->setCursor(Qt::PointingHandCursor);
    connect(Panel1, &TPanel::clicked, this, &TCDForm::Label4Click);
    Label3 =
        label(Panel1, {7, 4, 84, 19}, QStringLiteral("Song"), pixelFont(arial, 13, true), kYellow);
    Label3->setCursor(Qt::PointingHandCursor);
    // Label5 and Label8 have no cursor of their own: they show the panel's hand.
    Label8 = label(Panel1, {104, 4, 48, 16}, QStringLiteral(">>>>>>"), pixelFont(system, 13, true),
                   kTeal);
    Label6 = label(Panel1, {169, 4, 60, 13}, QStringLiteral("00:00:00"),
                   pixelFont(system, 13, true), kTeal);
    Label6->setCursor(Qt::PointingHandCursor);
    Label4 = label(Panel1, {169, 16, 60, 23}, QStringLiteral("00:00"), pixelFont(arial, 24), kTeal);
    Label4->setCursor(Qt::PointingHandCursor);
    Label5 = label(Panel1, {7, 23, 144, 14}, QStringLiteral("Artist"), pixelFont(arial, 11, true),
                   kLime);

    Bevel1 = new TBevel(TBevel::Shape::Line, this);
    Bevel1->setGeometry(4, 56, 238, 2);
    MMPlay = speedButton(Glyph::Play, {4, 61, 29, 20}, 3, QStringLiteral("Play"), false);
    MMPlay->setEnabled(false);
    MMPause = speedButton(Glyph::Pause, {34, 61, 29, 20}, 3, QStringLiteral("Pause"), false);
    MMStop = speedButton(Glyph::Stop, {63, 61, 29, 20}, 3, QStringLiteral("Stop"), false);
    MMPrev =
        speedButton(Glyph::Previous, {93, 61, 29, 20}, 3, QStringLiteral("Önceki Parça"), false);
    MMRewind = speedButton(Glyph::Rewind, {123, 61, 29, 20}, 3, QStringLiteral("Geri Sar"), false);
    MMForward =
        speedButton(Glyph::Forward, {153, 61, 29, 20}, 3, QStringLiteral("İleri Sar"), false);
    MMNext = speedButton(Glyph::Next, {182, 61, 29, 20}, 3, QStringLiteral("Sonraki Parça"), false);
    MMEject = speedButton(Glyph::Eject, {212, 61, 29, 20}, 3,
                          QStringLiteral("CD yi Çıkart/Yerleştir"), false);
    Bevel2 = new TBevel(TBevel::Shape::Line, this);
    Bevel2->setGeometry(4, 83, 238, 2);

    TimerMethod1 = speedButton(Glyph::TrackElapsed, {8, 97, 28, 20}, 1,
                               QStringLiteral("Parça süresini ileri say"), false);
    TimerMethod1->setDown(true);
    TimerMethod2 = speedButton(Glyph::TrackRemaining, {37, 97, 28, 20}, 1,
                               QStringLiteral("Parça süresini geri say"), false);
    TrackOnce = speedButton(Glyph::TrackOnce, {66, 97, 28, 20}, 2,
                            QStringLiteral("Parçaları sıra ile çal"), false);
    TrackRepeat = speedButton(Glyph::TrackRepeat, {95, 97, 28, 20}, 2,
                              QStringLiteral("Parçayı sürekli çal"), false);
    TimerMethod3 = speedButton(Glyph::DiscElapsed, {124, 97, 28, 20}, 1,
                               QStringLiteral("CD süresini ileri say"), false);
    TimerMethod4 = speedButton(Glyph::DiscRemaining, {153, 97, 28, 20}, 1,
                               QStringLiteral("CD süresini geriye say"), false);
    CDOnce = speedButton(Glyph::CDOnce, {182, 97, 28, 20}, 2, QStringLiteral("CD yi bir kez çal"),
                         false);
    CDOnce->setDown(true);
    CDRepeat = speedButton(Glyph::CDRepeat, {211, 97, 28, 20}, 2,
                           QStringLiteral("CD yi sürekli Çal"), false);
    Bevel3 = new TBevel(TBevel::Shape::Line, this);
    Bevel3->setGeometry(4, 120, 238, 2);

    TrackList = new QComboBox(this);
    TrackList->setGeometry(10, 125, 229, 22);
    TrackList->setToolTip(QStringLiteral("Parça listesi"));
    TrackList->setAccessibleName(TrackList->toolTip());
    TrackList->setMaxVisibleItems(10);
    TrackList->setFont(pixelFont(arial, 11));
    TrackList->setFocusPolicy(Qt::StrongFocus);
    TrackList->setEnabled(false);
    // A style that paints from the palette, so the list is black and lime on every desktop, and
    // opens a scrolling list of 10 lines rather than a menu of every track.
    // Owned by the window and made after the list, so it goes after the list does.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) {
        auto* style = new ScrollingListStyle(fusion);
        style->setParent(this);
        TrackList->setStyle(style);
        TrackList->view()->setStyle(style);
    }
    TrackList->setItemDelegate(new FixedHeightDelegate(14, TrackList));
    // A long line is cut at the list's edge, as every text here; more than 10 tracks scroll.
    TrackList->view()->setTextElideMode(Qt::ElideNone);
    TrackList->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Bevel4 = new TBevel(TBevel::Shape::Line, this);
    Bevel4->setGeometry(4, 150, 238, 2);

    Panel2 = new TPanel(Qt::black, 3, this);
    Panel2->setGeometry(9, 154, 232, 41);
    Sanatci = label(Panel2, {5, 4, 220, 13}, QStringLiteral("Artist"), pixelFont(msSans, 11, true),
                    kLime);
    Sanatci->setToolTip(QStringLiteral("Sanatcı"));
    TitleOfCD =
        label(Panel2, {5, 20, 220, 13}, QStringLiteral("Cd"), pixelFont(msSans, 11, true), kLime);
    TitleOfCD->setToolTip(QStringLiteral("CD Başlığı"));

    Bevel5 = new TBevel(TBevel::Shape::Frame, this);
    Bevel5->setGeometry(11, 199, 230, 38);
    Label7 = new QLabel(QStringLiteral("Zeltrix"), this);
    Label7->setGeometry(19, 203, 76, 28);
    Label7->setFont(pixelFont(arial, 24, true, true));
    QPalette gray = Label7->palette();
    gray.setColor(QPalette::WindowText, kGray);
    Label7->setPalette(gray);
    Label7->installEventFilter(this);
    detay = speedButton(Glyph::Catalog, {155, 203, 28, 30}, 3, QStringLiteral("Cd Kataloğu"), true);
    detay->setEnabled(false);
    Volume =
        speedButton(Glyph::Volume, {183, 203, 28, 30}, 3, QStringLiteral("Ses Ayarları"), true);
    power = speedButton(Glyph::Power, {212, 203, 28, 30}, 4, QStringLiteral("Çıkış"), true);
    power->setMargin(4);
    for (TSpeedButton* flat : {detay, Volume, power}) {
        flat->setFlat(true);
        flat->setCursor(Qt::PointingHandCursor);
    }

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
    PlayerState = psInitial;
    TimeDisplay = tdTrackElapsed;
    PlayMode = pmCDOnce;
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

void TCDForm::SetPanelColours()
{
    for (QLabel* label : {TitleOfCD, Sanatci}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::Window, Qt::black);
        palette.setColor(QPalette::WindowText, kLime);
        label->setPalette(palette);
    }
    QPalette list = TrackList->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        for (auto role : {QPalette::Base, QPalette::Button, QPalette::Window})
            list.setColor(group, role, Qt::black);
        const QColor text = group == QPalette::Disabled ? kLime.darker(200) : kLime;
        for (auto role : {QPalette::Text, QPalette::ButtonText, QPalette::WindowText})
            list.setColor(group, role, text);
        list.setColor(group, QPalette::Highlight, QColor(0, 0, 128));
        list.setColor(group, QPalette::HighlightedText, kLime);
    }
    TrackList->setPalette(list);
}

void TCDForm::LayOutTransportButtons(TPlayerState state)
{
    // Enabled per state: initial/no disc, playing, stopped, paused.
    struct Row
    {
        TSpeedButton* button;
        bool enabled[4];
    };
    const Row rows[] = {
        {MMPlay, {false, true, true, true}},    {MMPause, {false, true, false, true}},
        {MMStop, {false, true, false, true}},   {MMForward, {false, true, false, true}},
        {MMRewind, {false, true, false, true}}, {MMNext, {false, true, false, false}},
        {MMPrev, {false, true, false, false}},  {MMEject, {true, true, true, true}},
    };
    int column = 0;
    switch (state) {
    case psPlaying:
        column = 1;
        break;
    case psStopped:
        column = 2;
        break;
    case psPaused:
        column = 3;
        break;
    default:
        break;
    }
    for (const Row& row : rows) {
        row.button->setEnabled(row.enabled[column]);
        if ((state == psPlaying && row.button == MMPlay) ||
            (state == psPaused && row.button == MMPause))
            row.button->setDown(true);
    }
    followLayoutWithFocus();
}

void TCDForm::ClearDisc()
{
    // The no-disc layout sends nothing to the device, so the window lays it out itself.
    LayOutTransportButtons(psInitial);
    ShowDiscInfo(Disc, false);
    TrackList->setEnabled(false);
    detay->setEnabled(false);
    SetWindowCaption(QString());
}

void TCDForm::ShowDiscInfo(const TDiscRecord& disc, bool show)
{
    m_discPanel->ShowDiscInfo(disc, show);
}

void TCDForm::SelectTrack(std::int32_t track)
{
    m_discPanel->SelectTrack(track);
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
}

void TCDForm::chooseTimeDisplay(TSpeedButton* button, TTimeDisplay mode)
{
    // The group allows all buttons up, so a click on the down button raised it: press it again.
    if (!button->Down())
        button->setDown(true);
    for (TSpeedButton* other : {TimerMethod1, TimerMethod2, TimerMethod3, TimerMethod4})
        if (other != button)
            other->setDown(false);
    TimeDisplay = mode;
}

void TCDForm::choosePlayMode(TSpeedButton* button, TPlayMode mode)
{
    if (!button->Down())
        button->setDown(true);
    for (TSpeedButton* other : {TrackOnce, TrackRepeat, CDOnce, CDRepeat})
        if (other != button)
            other->setDown(false);
    PlayMode = mode;
}

void TCDForm::TimerMethod1Click()
{
    chooseTimeDisplay(TimerMethod1, tdTrackElapsed);
}

void TCDForm::TimerMethod2Click()
{
    chooseTimeDisplay(TimerMethod2, tdTrackRemaining);
}

void TCDForm::TimerMethod3Click()
{
    chooseTimeDisplay(TimerMethod3, tdDiscElapsed);
}

void TCDForm::TimerMethod4Click()
{
    chooseTimeDisplay(TimerMethod4, tdDiscRemaining);
}

void TCDForm::TrackOnceClick()
{
    choosePlayMode(TrackOnce, pmTrackOnce);
}

void TCDForm::TrackRepeatClick()
{
    choosePlayMode(TrackRepeat, pmTrackRepeat);
}

void TCDForm::CDOnceClick()
{
    choosePlayMode(CDOnce, pmCDOnce);
}

void TCDForm::CDRepeatClick()
{
    choosePlayMode(CDRepeat, pmCDRepeat);
}
