// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Cdedit.h"

#include "catalog/Catalog.h"
#include "catalog/CatalogTextValidator.h"
#include "shared/PlayerModel.h"

#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>

namespace {

QFont dialogFont(bool bold)
{
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(11);
    font.setBold(bold);
    return font;
}

template <typename W> W* place(W* widget, int left, int top, int width, int height)
{
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A caption sized to its text, as captions are; the numbers beside them keep a fixed box.
QLabel* label(QWidget* parent, const QString& text, int left, int top, int width, int height)
{
    auto* l = place(new QLabel(text, parent), left, top, width, height);
    l->setFont(dialogFont(false));
    l->adjustSize();
    l->move(left, top);
    return l;
}

QLabel* fixedLabel(QWidget* parent, const QString& text, int left, int top, int width, int height)
{
    auto* l = place(new QLabel(text, parent), left, top, width, height);
    l->setFont(dialogFont(false));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
}

QFrame* bevel(QWidget* parent, int left, int top, int width, int height)
{
    auto* f = place(new QFrame(parent), left, top, width, height);
    f->setFrameShape(QFrame::Box);
    f->setFrameShadow(QFrame::Sunken);
    return f;
}

QLineEdit* edit(QWidget* parent, int left, int top)
{
    auto* e = place(new QLineEdit(parent), left, top, 258, 21);
    e->setFont(dialogFont(true));
    e->setValidator(new CatalogTextValidator(e));
    return e;
}

} // namespace

TCDEditForm::TCDEditForm(TDiscRecord& editDisc, QWidget* parent) : QDialog(parent), m_disc(editDisc)
{
    setObjectName(QStringLiteral("CDEditForm"));
    setWindowTitle(QStringLiteral("CD Detayı"));
    setFixedSize(280, 368);
    setModal(true);

    Bevel1 = bevel(this, 3, 3, 274, 94);
    Label3 = label(this, QStringLiteral("Album Name"), 11, 11, 60, 13);
    Label1 = label(this, QStringLiteral("Parça"), 107, 11, 28, 13);
    TrackTotal = fixedLabel(this, QStringLiteral("99"), 144, 11, 21, 13);
    Label2 = label(this, QStringLiteral("Time"), 195, 11, 23, 13);
    Length = fixedLabel(this, QStringLiteral("00:00"), 235, 11, 34, 13);
    Label4 = label(this, QStringLiteral("Artist"), 11, 51, 23, 13);
    Bevel2 = bevel(this, 3, 107, 274, 222);
    Label7 = label(this, QStringLiteral("Time"), 195, 115, 23, 13);
    TrackLength = fixedLabel(this, QStringLiteral("00:00"), 235, 115, 34, 13);
    Label8 = label(this, QStringLiteral("Song"), 11, 115, 25, 13);
    EdTitle = edit(this, 11, 27);
    EdSanatci = edit(this, 11, 67);
    EdTrack = edit(this, 11, 131);
    // Each caption names its field for screen readers as well.
    Label3->setBuddy(EdTitle);
    Label4->setBuddy(EdSanatci);
    Label8->setBuddy(EdTrack);
    TrackList = place(new QListWidget(this), 11, 160, 258, 161);
    TrackList->setFont(dialogFont(true));
    TrackList->setUniformItemSizes(true);
    CancelBtn = place(new QPushButton(QStringLiteral("&Close"), this), 147, 339, 76, 25);
    OKBtn = place(new QPushButton(QStringLiteral("&Ok"), this), 59, 339, 76, 25);
    // Drawn flat in the button face, as the main window's buttons are, not lit by a gradient
    // or tinted as the default button of the desktop's style would be.
    QStyle* flat = QStyleFactory::create(QStringLiteral("Windows"));
    if (flat)
        flat->setParent(this);
    for (QPushButton* b : {OKBtn, CancelBtn}) {
        b->setFont(dialogFont(false));
        if (flat)
            b->setStyle(flat);
    }
    // Enter presses the button that has the focus, "&Ok" from anywhere else.
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    CancelBtn->setAutoDefault(true);

    setTabOrder(EdTitle, EdSanatci);
    setTabOrder(EdSanatci, EdTrack);
    setTabOrder(EdTrack, TrackList);
    setTabOrder(TrackList, CancelBtn);
    setTabOrder(CancelBtn, OKBtn);

    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(EdTitle, &QLineEdit::editingFinished, this, &TCDEditForm::EdTitleExit);
    connect(EdSanatci, &QLineEdit::editingFinished, this, &TCDEditForm::EdSanatciExit);
    connect(EdTrack, &QLineEdit::textChanged, this, &TCDEditForm::EdTrackExit);
    connect(EdTrack, &QLineEdit::editingFinished, this, &TCDEditForm::EdTrackExit);
    connect(TrackList, &QListWidget::currentRowChanged, this, [this] {
        if (!m_filling)
            TrackListClick();
    });
    // A click on the line already selected changes no row, yet it too takes the user to the
    // name; a click that changes the row has run TrackListClick already.
    connect(TrackList, &QListWidget::clicked, this, [this](const QModelIndex& index) {
        if (index.row() == m_rowAtPress)
            TrackListClick();
    });
    TrackList->viewport()->installEventFilter(this);
    TrackList->setTextElideMode(Qt::ElideNone); // a long line is cut at the edge
    EdTrack->installEventFilter(this);
    placeAtScreenCentre(parent);
    if (parent) {
        // The main window's face, as the rest of the program.
        QPalette face = palette();
        for (auto role : {QPalette::Window, QPalette::Button})
            face.setColor(role, parent->palette().color(role));
        setPalette(face);
    }
}

TCDEditForm::~TCDEditForm()
{
    // The fields outlive this part of the dialog: a field that loses the focus as it goes
    // must not reach the handlers.
    for (QLineEdit* field : {EdTitle, EdSanatci, EdTrack})
        field->disconnect(this);
}

void TCDEditForm::placeAtScreenCentre(QWidget* parent)
{
    const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen)
        move(screen->availableGeometry().center() - rect().center());
}

void TCDEditForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

QString TCDEditForm::lineFor(int track) const
{
    return ZeroPad(2, QString::number(track)) + QLatin1Char(':') +
           m_disc.track(track).Name.toString();
}

void TCDEditForm::selectLine(int line)
{
    m_filling = true;
    TrackList->setCurrentRow(line);
    m_filling = false;
}

void TCDEditForm::FormShow()
{
    EdTitle->setText(m_disc.Title.toString());
    TrackTotal->setText(QString::number(m_disc.TrackCount));
    Length->setText(FormatMinSec(m_disc.TotalLength));
    EdSanatci->setText(m_disc.Artist.toString());
    m_filling = true;
    TrackList->clear();
    const int tracks = qBound(0, m_disc.TrackCount, TDiscRecord::MaxTracks);
    for (int k = 1; k <= tracks; ++k)
        TrackList->addItem(lineFor(k));
    m_filling = false;
    if (tracks == 0)
        return; // the catalog button is only offered for a loaded disc
    selectLine(0);
    TrackLength->setText(FormatMinSec(m_disc.track(1).Length));
    EdTrack->setText(m_disc.track(1).Name.toString());
    EdTitle->setFocus();
}

void TCDEditForm::TrackListClick()
{
    const int k = TrackList->currentRow() + 1;
    if (k < 1)
        return;
    TrackLength->setText(FormatMinSec(m_disc.track(k).Length));
    EdTrack->setText(m_disc.track(k).Name.toString());
    EdTrack->setFocus();
}

void TCDEditForm::EdTitleExit()
{
    m_disc.Title = TShortText::fromString(EdTitle->text());
}

void TCDEditForm::EdSanatciExit()
{
    m_disc.Artist = TShortText::fromString(EdSanatci->text());
}

void TCDEditForm::EdTrackExit()
{
    const int i = TrackList->currentRow();
    if (i < 0)
        return;
    m_disc.trackRef(i + 1).Name = TShortText::fromString(EdTrack->text());
    TrackList->item(i)->setText(lineFor(i + 1));
    selectLine(i);
}

bool TCDEditForm::EdTrackKeyDown(int key)
{
    const int i = TrackList->currentRow();
    const int n = TrackList->count();
    if (n == 0 || (key != Qt::Key_Up && key != Qt::Key_Down))
        return false;
    selectLine(key == Qt::Key_Up ? qMax(i - 1, 0) : qMin(i + 1, n - 1));
    TrackListClick();
    return true;
}

bool TCDEditForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == EdTrack && event->type() == QEvent::KeyPress)
        return EdTrackKeyDown(static_cast<QKeyEvent*>(event)->key());
    if (watched == TrackList->viewport() && event->type() == QEvent::MouseButtonPress)
        m_rowAtPress = TrackList->currentRow(); // before the list moves its selection
    return QDialog::eventFilter(watched, event);
}

bool EditCatalog(PlayerModel& player, QWidget* parent)
{
    const QString id = player.DiscId;
    player.EditDisc = player.Disc;
    TCDEditForm dialog(player.EditDisc, parent);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    WriteCatalog(id, player.EditDisc);
    if (player.DiscId != id)
        return false; // the disc went or another came: the names wait in the catalog
    player.Disc = player.EditDisc;
    return true;
}
