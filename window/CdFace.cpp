// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/CdFace.h"

#include "display/PanelLabel.h"
#include "window/FormControls.h"
#include "window/Glyphs.h"
#include "window/SpeedButton.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>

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

    // Fusion marks the focus with a dark blue border that cannot be seen on the black list: the
    // list is drawn as without the focus, with a dotted frame in its text colour inside the
    // border, as the buttons have theirs in black on grey.
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override
    {
        const auto* combo = qstyleoption_cast<const QStyleOptionComboBox*>(option);
        if (control != CC_ComboBox || !combo || !(option->state & State_HasFocus)) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        QStyleOptionComboBox unfocused(*combo);
        unfocused.state &= ~(State_HasFocus | State_KeyboardFocusChange);
        QProxyStyle::drawComplexControl(control, &unfocused, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->setPen(QPen(option->palette.color(QPalette::Text), 1, Qt::DotLine));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(option->rect.adjusted(2, 2, -3, -3));
        painter->restore();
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

TSpeedButton* speedButton(QWidget* window, Glyph glyph, const QRect& place, int group,
                          const QString& hint, bool hintShown)
{
    auto* button = new TSpeedButton(glyph, window);
    button->setGeometry(place);
    button->setGroupIndex(group);
    button->setAllowAllUp(true);
    button->setHint(hint, hintShown);
    return button;
}

QLabel* label(QWidget* parent, const QRect& place, const QString& text, const QFont& font,
              const QColor& colour, QObject* clicks)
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
    label->installEventFilter(clicks);
    return label;
}

} // namespace

void CdFace::buildFace(QWidget* window, QObject* clicks)
{
    InstallFontSubstitutes();
    window->setWindowTitle(QStringLiteral("Zeltrix Cd Player"));
    window->setWindowIcon(WindowIcon());
    window->setFont(pixelFont(QStringLiteral("System"), 13));
    QPalette face = window->palette();
    face.setColor(QPalette::Window, kFace);
    face.setColor(QPalette::Button, kFace);
    window->setPalette(face);
    window->setAutoFillBackground(true);

    const QString arial = QStringLiteral("Arial");
    const QString system = QStringLiteral("System");
    const QString msSans = QStringLiteral("MS Sans Serif");

    Panel1 = new TPanel(Qt::black, 3, window);
    Panel1->setGeometry(5, 5, 238, 48);
    Panel1->setCursor(Qt::PointingHandCursor);
    Label3 = label(Panel1, {7, 4, 84, 19}, QStringLiteral("Song"), pixelFont(arial, 13, true),
                   kYellow, clicks);
    Label3->setCursor(Qt::PointingHandCursor);
    // Label5 and Label8 have no cursor of their own: they show the panel's hand.
    Label8 = label(Panel1, {104, 4, 48, 16}, QStringLiteral(">>>>>>"), pixelFont(system, 13, true),
                   kTeal, clicks);
    Label6 = label(Panel1, {169, 4, 60, 13}, QStringLiteral("00:00:00"),
                   pixelFont(system, 13, true), kTeal, clicks);
    Label6->setCursor(Qt::PointingHandCursor);
    Label4 = label(Panel1, {169, 16, 60, 23}, QStringLiteral("00:00"), pixelFont(arial, 24), kTeal,
                   clicks);
    Label4->setCursor(Qt::PointingHandCursor);
    Label5 = label(Panel1, {7, 23, 144, 14}, QStringLiteral("Artist"), pixelFont(arial, 11, true),
                   kLime, clicks);

    Bevel1 = new TBevel(TBevel::Shape::Line, window);
    Bevel1->setGeometry(4, 56, 238, 2);
    MMPlay = speedButton(window, Glyph::Play, {4, 61, 29, 20}, 3, QStringLiteral("Play"), false);
    MMPlay->setEnabled(false);
    MMPause =
        speedButton(window, Glyph::Pause, {34, 61, 29, 20}, 3, QStringLiteral("Pause"), false);
    MMStop = speedButton(window, Glyph::Stop, {63, 61, 29, 20}, 3, QStringLiteral("Stop"), false);
    MMPrev = speedButton(window, Glyph::Previous, {93, 61, 29, 20}, 3,
                         QStringLiteral("Önceki Parça"), false);
    MMRewind =
        speedButton(window, Glyph::Rewind, {123, 61, 29, 20}, 3, QStringLiteral("Geri Sar"), false);
    MMForward = speedButton(window, Glyph::Forward, {153, 61, 29, 20}, 3,
                            QStringLiteral("İleri Sar"), false);
    MMNext = speedButton(window, Glyph::Next, {182, 61, 29, 20}, 3, QStringLiteral("Sonraki Parça"),
                         false);
    MMEject = speedButton(window, Glyph::Eject, {212, 61, 29, 20}, 3,
                          QStringLiteral("CD yi Çıkart/Yerleştir"), false);
    Bevel2 = new TBevel(TBevel::Shape::Line, window);
    Bevel2->setGeometry(4, 83, 238, 2);

    TimerMethod1 = speedButton(window, Glyph::TrackElapsed, {8, 97, 28, 20}, 1,
                               QStringLiteral("Parça süresini ileri say"), false);
    TimerMethod1->setDown(true);
    TimerMethod2 = speedButton(window, Glyph::TrackRemaining, {37, 97, 28, 20}, 1,
                               QStringLiteral("Parça süresini geri say"), false);
    TrackOnce = speedButton(window, Glyph::TrackOnce, {66, 97, 28, 20}, 2,
                            QStringLiteral("Parçaları sıra ile çal"), false);
    TrackRepeat = speedButton(window, Glyph::TrackRepeat, {95, 97, 28, 20}, 2,
                              QStringLiteral("Parçayı sürekli çal"), false);
    TimerMethod3 = speedButton(window, Glyph::DiscElapsed, {124, 97, 28, 20}, 1,
                               QStringLiteral("CD süresini ileri say"), false);
    TimerMethod4 = speedButton(window, Glyph::DiscRemaining, {153, 97, 28, 20}, 1,
                               QStringLiteral("CD süresini geriye say"), false);
    CDOnce = speedButton(window, Glyph::CDOnce, {182, 97, 28, 20}, 2,
                         QStringLiteral("CD yi bir kez çal"), false);
    CDOnce->setDown(true);
    CDRepeat = speedButton(window, Glyph::CDRepeat, {211, 97, 28, 20}, 2,
                           QStringLiteral("CD yi sürekli Çal"), false);
    Bevel3 = new TBevel(TBevel::Shape::Line, window);
    Bevel3->setGeometry(4, 120, 238, 2);

    TrackList = new QComboBox(window);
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
        style->setParent(window);
        TrackList->setStyle(style);
        TrackList->view()->setStyle(style);
    }
    TrackList->setItemDelegate(new FixedHeightDelegate(14, TrackList));
    // A long line is cut at the list's edge, as every text here; more than 10 tracks scroll.
    TrackList->view()->setTextElideMode(Qt::ElideNone);
    TrackList->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Bevel4 = new TBevel(TBevel::Shape::Line, window);
    Bevel4->setGeometry(4, 150, 238, 2);

    Panel2 = new TPanel(Qt::black, 3, window);
    Panel2->setGeometry(9, 154, 232, 41);
    Sanatci = label(Panel2, {5, 4, 220, 13}, QStringLiteral("Artist"), pixelFont(msSans, 11, true),
                    kLime, clicks);
    Sanatci->setToolTip(QStringLiteral("Sanatcı"));
    TitleOfCD = label(Panel2, {5, 20, 220, 13}, QStringLiteral("Cd"), pixelFont(msSans, 11, true),
                      kLime, clicks);
    TitleOfCD->setToolTip(QStringLiteral("CD Başlığı"));

    Bevel5 = new TBevel(TBevel::Shape::Frame, window);
    Bevel5->setGeometry(11, 199, 230, 38);
    Label7 = new QLabel(QStringLiteral("Zeltrix"), window);
    Label7->setGeometry(19, 203, 76, 28);
    Label7->setFont(pixelFont(arial, 24, true, true));
    QPalette gray = Label7->palette();
    gray.setColor(QPalette::WindowText, kGray);
    Label7->setPalette(gray);
    Label7->installEventFilter(clicks);
    detay = speedButton(window, Glyph::Catalog, {155, 203, 28, 30}, 3,
                        QStringLiteral("Cd Kataloğu"), true);
    detay->setEnabled(false);
    Volume = speedButton(window, Glyph::Volume, {183, 203, 28, 30}, 3,
                         QStringLiteral("Ses Ayarları"), true);
    power = speedButton(window, Glyph::Power, {212, 203, 28, 30}, 4, QStringLiteral("Çıkış"), true);
    power->setMargin(4);
    for (TSpeedButton* flat : {detay, Volume, power}) {
        flat->setFlat(true);
        flat->setCursor(Qt::PointingHandCursor);
    }
}

void CdFace::SetPanelColours()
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
