// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Catalog.h"
#include "catalog/Cdedit.h"
#include "record/Cp1254.h"
#include "shared/PlayerModel.h"
#include "tests/support/AlphabetNames.h"
#include "tests/support/CutText.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

namespace {

TDiscRecord fiveTracks()
{
    TDiscRecord disc;
    disc.TrackCount = 5;
    disc.TotalLength = 1234000;
    for (int k = 1; k <= 5; ++k)
        disc.trackRef(k).Length = k * 61000;
    disc.Title.assign("Alb\xFCm");
    disc.trackRef(1).Name.assign("A\xE7\xFDl\xFD\xFE"); // Açılış
    return disc;
}

// Types text as key presses, one character each (a character beyond 16 bits comes as its two
// units in one press, as a keyboard or input method sends it); QTest's own helper takes ASCII
// only.
void typeText(QWidget* widget, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool pair =
            text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        const QString key = text.mid(i, pair ? 2 : 1);
        i += pair ? 1 : 0;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, key);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, key);
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

// Runs EditCatalog and, once its dialog is up, `act` on it.
// Edits `disc` as the loaded disc of `player`; `disc` takes what the player's Disc holds after.
bool runEdit(PlayerModel& player, TDiscRecord& disc, const std::function<void(TCDEditForm&)>& act)
{
    player.Disc = disc;
    QTimer::singleShot(0, [act] {
        auto* dialog = qobject_cast<TCDEditForm*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        act(*dialog);
        if (dialog->isVisible())
            dialog->reject(); // a failed check must not leave the dialog hanging
    });
    const bool shown = EditCatalog(player);
    disc = player.Disc;
    return shown;
}

} // namespace

class TestCdEdit : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void showFillsTheFields();
    void fieldsAreNamedByTheirCaptions();
    void trackNameFollowsEveryKeystroke();
    void upAndDownWalkTheTracks_data();
    void upAndDownWalkTheTracks();
    void showsWhatTheCatalogWillHold_data();
    void showsWhatTheCatalogWillHold();
    void controlCharactersBecomeBlanks_data();
    void controlCharactersBecomeBlanks();
    void okStoresAndShows_data();
    void okStoresAndShows();
    void closeAndEscapeStoreNothing_data();
    void closeAndEscapeStoreNothing();
    void failedWriteLeavesTheDisc();
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void clickOnALineTakesTheFocusToItsName_data();
    void clickOnALineTakesTheFocusToItsName();
    void placedAtTheScreenCentreInTheWindowFace();
    void longLineIsCut();
    void buttonsAreDrawnInTheFace();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    PlayerModel m_player;
};

void TestCdEdit::init()
{
    m_player = PlayerModel();
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("ZELTRIX_CATALOG", m_dir->filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
}

void TestCdEdit::showFillsTheFields()
{
    TDiscRecord disc = fiveTracks();
    TCDEditForm form(disc);
    form.show();
    QCOMPARE(form.windowTitle(), QStringLiteral("CD Detayı"));
    QCOMPARE(form.EdTitle->text(), QStringLiteral("Albüm"));
    QCOMPARE(form.TrackTotal->text(), QStringLiteral("5"));
    QCOMPARE(form.Length->text(), QStringLiteral("20:34"));
    QCOMPARE(form.TrackList->count(), 5);
    QCOMPARE(form.TrackList->item(0)->text(), QStringLiteral("01:Açılış"));
    QCOMPARE(form.TrackList->item(1)->text(), QStringLiteral("02:"));
    QCOMPARE(form.TrackList->currentRow(), 0);
    QCOMPARE(form.TrackLength->text(), QStringLiteral("01:01"));
    QCOMPARE(form.EdTrack->text(), QStringLiteral("Açılış"));
}

void TestCdEdit::fieldsAreNamedByTheirCaptions()
{
    // Screen readers say "Album Name", not "text", as they reach a field.
    TDiscRecord disc = fiveTracks();
    TCDEditForm form(disc);
    form.show();
    const std::pair<QLineEdit*, QString> fields[] = {{form.EdTitle, QStringLiteral("Album Name")},
                                                     {form.EdSanatci, QStringLiteral("Artist")},
                                                     {form.EdTrack, QStringLiteral("Song")}};
    for (const auto& [field, caption] : fields) {
        QAccessibleInterface* reader = QAccessible::queryAccessibleInterface(field);
        QVERIFY(reader);
        QCOMPARE(reader->role(), QAccessible::EditableText);
        QCOMPARE(reader->text(QAccessible::Name), caption);
    }
}

void TestCdEdit::trackNameFollowsEveryKeystroke()
{
    TDiscRecord disc = fiveTracks();
    TCDEditForm form(disc);
    form.show();
    form.TrackList->setCurrentRow(4);
    QCOMPARE(form.TrackLength->text(), QStringLiteral("05:05"));
    QString typed;
    for (QChar c : QStringLiteral("Kapanış")) {
        typeText(form.EdTrack, QString(c));
        typed += c;
        QCOMPARE(form.TrackList->item(4)->text(), QStringLiteral("05:") + typed);
    }
    QCOMPARE(disc.track(5).Name.toString(), QStringLiteral("Kapanış"));
    QCOMPARE(form.TrackList->currentRow(), 4);

    QTest::keyClicks(form.EdTrack, QString(90, QLatin1Char('x'))); // past 80 characters
    QCOMPARE(disc.track(5).Name.length(), 80);
    QCOMPARE(form.TrackList->item(4)->text().size(), 3 + 80);
}

void TestCdEdit::upAndDownWalkTheTracks_data()
{
    QTest::addColumn<int>("tracks");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("to");
    QTest::newRow("down") << 5 << 1 << int(Qt::Key_Down) << 2;
    QTest::newRow("up") << 5 << 3 << int(Qt::Key_Up) << 2;
    QTest::newRow("up on the first") << 5 << 0 << int(Qt::Key_Up) << 0;
    QTest::newRow("down on the last") << 5 << 4 << int(Qt::Key_Down) << 4;
    QTest::newRow("one track, down") << 1 << 0 << int(Qt::Key_Down) << 0;
    QTest::newRow("one track, up") << 1 << 0 << int(Qt::Key_Up) << 0;
}

void TestCdEdit::upAndDownWalkTheTracks()
{
    QFETCH(int, tracks);
    QFETCH(int, from);
    QFETCH(int, key);
    QFETCH(int, to);
    TDiscRecord disc = fiveTracks();
    disc.TrackCount = tracks;
    TCDEditForm form(disc);
    form.show();
    form.TrackList->setCurrentRow(from);
    QTest::keyClick(form.EdTrack, Qt::Key(key));
    QCOMPARE(form.TrackList->currentRow(), to);
    QCOMPARE(form.TrackLength->text(), FormatMinSec(disc.track(to + 1).Length));
    QCOMPARE(form.EdTrack->text(), disc.track(to + 1).Name.toString());
    QCOMPARE(form.TrackList->count(), tracks); // the key went to the walk, not the field
}

void TestCdEdit::showsWhatTheCatalogWillHold_data()
{
    addAlphabetRows();
}

// Typed or pasted, a character the code page lacks shows at once as what the catalog will hold
// (its best fit, else '?'); no letter disappears, and the cursor stays after what came in.
void TestCdEdit::showsWhatTheCatalogWillHold()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    const QString shown = Cp1254::decode(bytes);
    for (const bool pasted : {true, false}) {
        TDiscRecord disc = fiveTracks();
        TCDEditForm form(disc);
        form.show();
        form.EdTrack->setText(QStringLiteral("[]"));
        form.EdTrack->setCursorPosition(1);
        if (pasted)
            form.EdTrack->insert(name);
        else
            typeText(form.EdTrack, name);
        QCOMPARE(form.EdTrack->text(), QLatin1Char('[') + shown + QLatin1Char(']'));
        QCOMPARE(form.EdTrack->cursorPosition(), 1 + shown.size());
        QCOMPARE(disc.track(1).Name.bytes(), '[' + bytes + ']');
        QCOMPARE(form.TrackList->item(0)->text(),
                 QStringLiteral("01:[") + shown + QLatin1Char(']'));
    }
}

// Control characters pasted into a name are blanks, as the catalog writes them.
void TestCdEdit::controlCharactersBecomeBlanks_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("stored");
    QTest::newRow("ESC") << QStringLiteral("a\x1b[31mb") << QStringLiteral("a [31mb");
    QTest::newRow("DEL") << QStringLiteral("a\x7f") + QStringLiteral("b") << QStringLiteral("a b");
    QTest::newRow("BS") << QStringLiteral("a\bb") << QStringLiteral("a b");
    QTest::newRow("TAB") << QStringLiteral("a\tb") << QStringLiteral("a b");
    QTest::newRow("line breaks") << QStringLiteral("a\r\nb") << QStringLiteral("a  b");
}

void TestCdEdit::controlCharactersBecomeBlanks()
{
    QFETCH(QString, pasted);
    QFETCH(QString, stored);
    TDiscRecord disc = fiveTracks();
    TCDEditForm form(disc);
    form.show();
    form.EdTrack->clear();
    form.EdTrack->insert(pasted);
    QCOMPARE(form.EdTrack->text(), stored);
    QCOMPARE(disc.track(1).Name.toString(), stored);
}

void TestCdEdit::okStoresAndShows_data()
{
    // What DiscId holds when the user presses Ok: the poll loop may have changed it.
    QTest::addColumn<QString>("discIdAtOk");
    QTest::addColumn<bool>("shown");
    QTest::newRow("same disc") << "0101" << true;
    QTest::newRow("disc ejected") << "" << false;
    QTest::newRow("ejected and put back") << "0101" << true;
    QTest::newRow("another disc") << "0202" << false;
}

void TestCdEdit::okStoresAndShows()
{
    QFETCH(QString, discIdAtOk);
    QFETCH(bool, shown);
    m_player.DiscId = QStringLiteral("0101");
    TDiscRecord disc = fiveTracks();
    const TDiscRecord before = disc;
    const bool result = runEdit(m_player, disc, [&](TCDEditForm& form) {
        form.EdTitle->end(false);
        typeText(form.EdTitle, QStringLiteral(" Yeni"));
        m_player.DiscId = discIdAtOk;
        QTest::keyClick(form.EdTitle, Qt::Key_Return); // takes the title, then the default button
    });
    QCOMPARE(result, shown);
    QCOMPARE(disc.Title.toString(), shown ? QStringLiteral("Albüm Yeni") : QStringLiteral("Albüm"));
    if (!shown)
        QCOMPARE(disc, before);

    TDiscRecord stored;
    stored.TrackCount = 5;
    ReadCatalog(QStringLiteral("0101"), stored);
    QCOMPARE(stored.Title.toString(), QStringLiteral("Albüm Yeni"));
    QCOMPARE(stored.track(1).Name.toString(), QStringLiteral("Açılış"));
}

void TestCdEdit::closeAndEscapeStoreNothing_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close") << false;
    QTest::newRow("escape") << true;
}

void TestCdEdit::closeAndEscapeStoreNothing()
{
    QFETCH(bool, escape);
    m_player.DiscId = QStringLiteral("0101");
    TDiscRecord disc = fiveTracks();
    const TDiscRecord before = disc;
    const bool result = runEdit(m_player, disc, [&](TCDEditForm& form) {
        QTest::keyClicks(form.EdTrack, QStringLiteral("x"));
        if (escape)
            QTest::keyClick(&form, Qt::Key_Escape);
        else
            form.CancelBtn->click();
    });
    QVERIFY(!result);
    QCOMPARE(disc, before);
    QVERIFY(!QFile::exists(CatalogPath()));
}

void TestCdEdit::failedWriteLeavesTheDisc()
{
    QVERIFY(QDir().mkpath(CatalogPath())); // a folder where the file should be
    m_player.DiscId = QStringLiteral("0101");
    TDiscRecord disc = fiveTracks();
    const TDiscRecord before = disc;
    try {
        runEdit(m_player, disc, [](TCDEditForm& form) {
            QTest::keyClicks(form.EdTrack, QStringLiteral("x"));
            form.OKBtn->click();
        });
        QFAIL("the write should have failed");
    } catch (const EIniFileException& e) {
        QCOMPARE(
            e.message(),
            QStringLiteral("Unable to write to %1: it is a folder, not a file").arg(CatalogPath()));
    }
    QCOMPARE(disc, before);
}

void TestCdEdit::enterPressesTheFocusedButton_data()
{
    // Tab order from the title field: artist, track name, list, "&Close", "&Ok".
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("stored");
    QTest::newRow("Close, Return") << 4 << "&Close" << int(Qt::Key_Return) << false;
    QTest::newRow("Close, Enter") << 4 << "&Close" << int(Qt::Key_Enter) << false;
    QTest::newRow("Ok, Return") << 5 << "&Ok" << int(Qt::Key_Return) << true;
    QTest::newRow("Ok, Enter") << 5 << "&Ok" << int(Qt::Key_Enter) << true;
    QTest::newRow("the list: the default button") << 3 << "" << int(Qt::Key_Return) << true;
}

void TestCdEdit::enterPressesTheFocusedButton()
{
    QFETCH(int, tabs);
    QFETCH(QString, focused);
    QFETCH(int, key);
    QFETCH(bool, stored);
    m_player.DiscId = QStringLiteral("0101");
    TDiscRecord disc = fiveTracks();
    const bool result = runEdit(m_player, disc, [&](TCDEditForm& form) {
        QVERIFY(QTest::qWaitForWindowActive(&form));
        QTest::keyClicks(form.EdTrack, QStringLiteral("x"));
        form.EdTitle->setFocus();
        for (int tab = 0; tab < tabs; ++tab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
        QCOMPARE(button ? button->text() : QString(), focused);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(!form.isVisible());
    });
    QCOMPARE(result, stored);
    QCOMPARE(QFile::exists(CatalogPath()), stored);
    QCOMPARE(disc.track(1).Name.toString(),
             stored ? QStringLiteral("Açılışx") : QStringLiteral("Açılış"));
}

void TestCdEdit::clickOnALineTakesTheFocusToItsName_data()
{
    QTest::addColumn<int>("clicked");
    QTest::newRow("the line already selected") << 2;
    QTest::newRow("another line") << 3;
}

void TestCdEdit::clickOnALineTakesTheFocusToItsName()
{
    QFETCH(int, clicked);
    TDiscRecord disc = fiveTracks();
    disc.trackRef(clicked + 1).Name = TShortText::fromString(QStringLiteral("Ara"));
    TCDEditForm form(disc);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.TrackList->setCurrentRow(2);
    form.EdTitle->setFocus();
    const QRect line = form.TrackList->visualItemRect(form.TrackList->item(clicked));
    QTest::mouseClick(form.TrackList->viewport(), Qt::LeftButton, {}, line.center());
    QCOMPARE(form.TrackList->currentRow(), clicked);
    QCOMPARE(QApplication::focusWidget(), form.EdTrack);
    QCOMPARE(form.EdTrack->text(), QStringLiteral("Ara"));
    QCOMPARE(form.TrackLength->text(), FormatMinSec(disc.track(clicked + 1).Length));
}

void TestCdEdit::placedAtTheScreenCentreInTheWindowFace()
{
    // A main window in the corner, in its face colour: the editor goes to the screen's centre,
    // not over its parent, and takes the parent's face.
    QWidget mainWindow;
    QPalette face = mainWindow.palette();
    face.setColor(QPalette::Window, QColor(192, 192, 192));
    face.setColor(QPalette::Button, QColor(192, 192, 192));
    mainWindow.setPalette(face);
    mainWindow.setGeometry(0, 0, 247, 250);
    mainWindow.show();
    TDiscRecord disc = fiveTracks();
    TCDEditForm form(disc, &mainWindow);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QPoint offCentre =
        form.frameGeometry().center() - mainWindow.screen()->availableGeometry().center();
    QVERIFY2(
        offCentre.manhattanLength() <= 20,
        qPrintable(QStringLiteral("%1, %2 off the centre").arg(offCentre.x()).arg(offCentre.y())));
    QCOMPARE(form.palette().color(QPalette::Window), QColor(192, 192, 192));
    QCOMPARE(form.palette().color(QPalette::Button), QColor(192, 192, 192));
}

void TestCdEdit::longLineIsCut()
{
    TDiscRecord disc = fiveTracks();
    disc.trackRef(2).Name = TShortText::fromString(QString(80, QLatin1Char('W')));
    TCDEditForm form(disc);
    form.show();
    const QImage list = form.TrackList->viewport()->grab().toImage();
    const QRect line = form.TrackList->visualItemRect(form.TrackList->item(1)) &
                       form.TrackList->viewport()->rect();
    QVERIFY(TextReachesRightEdge(list, line));
}

// Ok and Close are drawn in the main window's button face, Ok (the default button) too: no
// gradient lights them and no tint marks Ok, whatever the desktop's style.
void TestCdEdit::buttonsAreDrawnInTheFace()
{
    QWidget mainWindow;
    QPalette face = mainWindow.palette();
    face.setColor(QPalette::Window, QColor(192, 192, 192));
    face.setColor(QPalette::Button, QColor(192, 192, 192));
    mainWindow.setPalette(face);
    TDiscRecord disc = fiveTracks();
    TCDEditForm form(disc, &mainWindow);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    for (QPushButton* button : {form.OKBtn, form.CancelBtn}) {
        const QImage image = button->grab().toImage();
        // Rows just inside the border, above and below the text, and the middle of the edges.
        for (const QPoint at :
             {QPoint(image.width() / 2, 4), QPoint(image.width() / 2, image.height() - 5),
              QPoint(6, image.height() / 2), QPoint(image.width() - 7, image.height() / 2)})
            QVERIFY2(image.pixelColor(at) == QColor(192, 192, 192),
                     qPrintable(QStringLiteral("%1 at %2, %3: %4")
                                    .arg(button->text())
                                    .arg(at.x())
                                    .arg(at.y())
                                    .arg(image.pixelColor(at).name())));
    }
}

QTEST_MAIN(TestCdEdit)
#include "tst_cdedit.moc"
