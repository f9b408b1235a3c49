// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Cdedit.h"
#include "desktop/QtTranslations.h"
#include "shared/PlayerModel.h"
#include "tests/support/FormModel.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/SpeedButton.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMap>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

// What the desktop expects of a program besides its own rules: Qt's texts in the user's
// language, dialog captions of their own, controls that a screen reader can name. Offscreen
// over a simulated drive; the registration written at the close goes into a temporary folder.
class TestDesktopConventions : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void closeQuestionInTurkish();
    void applicationTitleBesideMainCaptionOnly();
    void controlsNamedForScreenReaders();

private:
    std::unique_ptr<TCDForm> playingForm();

    QTemporaryDir m_home;
};

void TestDesktopConventions::initTestCase()
{
    QVERIFY(m_home.isValid());
    for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"}) {
        const QString folder = m_home.filePath(QString::fromLatin1(name));
        QVERIFY(QDir().mkpath(folder));
        qputenv(name, QFile::encodeName(folder));
    }
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(m_home.filePath(QStringLiteral("zeltrix.ini"))));
}

void TestDesktopConventions::init() {}

std::unique_ptr<TCDForm> TestDesktopConventions::playingForm()
{
    auto drive = std::make_unique<SimulatedDrive>();
    SimulatedDrive* simulated = drive.get();
    simulated->insertDisc(SimulatedDrive::audioDisc({10, 10, 10}));
    auto form = std::make_unique<TCDForm>(std::move(drive), CommandLine{});
    form->TickerTimer(); // loads the disc; the stopped layout starts it
    simulated->advance(1000);
    form->TickerTimer();
    form->show();
    return form;
}

// The question's own words stay Turkish as they are; Qt's buttons follow the language.
void TestDesktopConventions::closeQuestionInTurkish()
{
    QVERIFY(InstallQtTranslations(*qApp, QLocale(QLocale::Turkish, QLocale::Turkey)));
    auto form = playingForm();
    QCOMPARE(formModel().PlayerState, psPlaying);

    QStringList buttons;
    QString caption, text;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        for (QAbstractButton* button : box->buttons())
            buttons << button->text().remove(u'&');
        box->button(QMessageBox::No)->click();
    });
    form->close();
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Evet", "Hayır"}));
    QCOMPARE(caption, QStringLiteral("Fon müziği"));
    QCOMPARE(text, QStringLiteral("Müzik fonda çalmaya devam etsinmi"));
}

// Qt appends an application display name to every window's title on the desktop, dialogs
// too; the application title must stand beside the main window's caption only.
void TestDesktopConventions::applicationTitleBesideMainCaptionOnly()
{
    auto form = playingForm();
    QVERIFY(form->applicationTitle().startsWith(QLatin1String("CD Player:")));
    QVERIFY(!QGuiApplication::applicationDisplayName().contains(QLatin1String("CD Player")));
    QCOMPARE(form->windowTitle(), QStringLiteral("Zeltrix CD Player"));
    // Track and time first, then the caption, as the title bar has room for little.
    const auto desktopTitle = [&form] {
        return form->applicationTitle().mid(10).trimmed() +
               QStringLiteral(" \u2014 Zeltrix CD Player");
    };
    QCOMPARE(form->windowHandle()->title(), desktopTitle());

    form->TickerTimer(); // the title moves on; the caption beside it follows
    QCOMPARE(form->windowHandle()->title(), desktopTitle());

    QString editorCaption;
    QTimer::singleShot(0, [&] {
        QWidget* editor = QApplication::activeModalWidget();
        QVERIFY(editor);
        editorCaption = editor->windowHandle()->title();
        editor->close();
    });
    QTest::mouseClick(form->detay, Qt::LeftButton);
    QCOMPARE(editorCaption, QStringLiteral("CD Detayı"));
}

void TestDesktopConventions::controlsNamedForScreenReaders()
{
    auto form = playingForm();
    const auto buttons = form->findChildren<TSpeedButton*>();
    QVERIFY(buttons.size() >= 19);
    // Named by their Turkish hints; Play, Pause and Stop, whose hints are English, in Turkish.
    const QMap<const TSpeedButton*, QString> turkish{{form->MMPlay, QStringLiteral("Çal")},
                                                     {form->MMPause, QStringLiteral("Duraklat")},
                                                     {form->MMStop, QStringLiteral("Durdur")}};
    for (const TSpeedButton* button : buttons) {
        QVERIFY(!button->Hint().isEmpty());
        QCOMPARE(button->accessibleName(), turkish.value(button, button->Hint()));
    }
    QCOMPARE(form->MMPlay->accessibleName(), QStringLiteral("Çal"));

    // What a screen reader gets: a button named by its hint, down or up, that it can press.
    QAccessibleInterface* play = QAccessible::queryAccessibleInterface(form->MMPlay);
    QVERIFY(play);
    QCOMPARE(play->role(), QAccessible::Button);
    QCOMPARE(play->text(QAccessible::Name), QStringLiteral("Çal"));
    QVERIFY(play->state().checkable);
    QCOMPARE(bool(play->state().checked), form->MMPlay->Down());
    QAccessibleInterface* stop = QAccessible::queryAccessibleInterface(form->MMStop);
    QVERIFY(stop && stop->actionInterface());
    QSignalSpy stopped(form->MMStop, &TSpeedButton::clicked);
    stop->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QCOMPARE(stopped.count(), 1);
    QCOMPARE(form->MMPrev->accessibleName(), QStringLiteral("Önceki Parça"));
    QCOMPARE(form->TrackList->accessibleName(), QStringLiteral("Parça listesi"));
    // Labels read as the text they show, their hint as the description.
    QAccessibleInterface* artist = QAccessible::queryAccessibleInterface(form->Sanatci);
    QVERIFY(artist);
    QCOMPARE(artist->text(QAccessible::Name), form->Sanatci->text());
    QCOMPARE(artist->text(QAccessible::Description), QStringLiteral("Sanatcı"));
    QAccessibleInterface* title = QAccessible::queryAccessibleInterface(form->TitleOfCD);
    QVERIFY(title);
    QCOMPARE(title->text(QAccessible::Name), form->TitleOfCD->text());
    QCOMPARE(title->text(QAccessible::Description), QStringLiteral("CD Başlığı"));
}

QTEST_MAIN(TestDesktopConventions)
#include "tst_desktopconventions.moc"
