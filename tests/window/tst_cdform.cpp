// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "shared/PlayerModel.h"
#include "tests/support/CutText.h"
#include "tests/support/FormModel.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/FormControls.h"
#include "window/SpeedButton.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// The main window offscreen over a simulated drive; ticks are direct calls.
class TestCdForm : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void startState();
    void foldRule_data();
    void foldRule();
    void growthTicks_data();
    void growthTicks();
    void transportLayout_data();
    void transportLayout();
    void clearDiscTwiceIsOnce();
    void timeDisplayButtons();
    void playModeButtons();
    void loadsTwelveTrackDisc();
    void showWithoutDiscStaysFolded();
    void maximisedStartIgnoresGrowth();
    void panelLabelsShowTheHand_data();
    void panelLabelsShowTheHand();
    void longTrackLinesAreCut();
    void minimisedWindowPollsSparingly();

private:
    std::unique_ptr<TCDForm> makeForm(const QList<int>& trackSeconds = {10, 10, 10});
    SimulatedDrive* m_drive = nullptr;
    QTemporaryDir m_catalogDir;
};

void TestCdForm::initTestCase()
{
    QVERIFY(m_catalogDir.isValid());
    qputenv("ZELTRIX_CATALOG", m_catalogDir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
    // The window answers other copies on a socket: keep it out of the user's runtime folder.
    qputenv("XDG_RUNTIME_DIR", m_catalogDir.path().toLocal8Bit());
}

void TestCdForm::init() {}

std::unique_ptr<TCDForm> TestCdForm::makeForm(const QList<int>& trackSeconds)
{
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    if (!trackSeconds.isEmpty())
        m_drive->insertDisc(SimulatedDrive::audioDisc(trackSeconds));
    return std::make_unique<TCDForm>(std::move(drive), CommandLine{});
}

void TestCdForm::startState()
{
    auto form = makeForm();
    QCOMPARE(form->Height(), 113);
    QCOMPARE(form->width() + TCDForm::kFrameWidth, 253);
    QCOMPARE(form->windowTitle(), QStringLiteral("Zeltrix CD Player"));
    QCOMPARE(formModel().PlayerState, psInitial);
    QCOMPARE(formModel().PlayMode, pmCDOnce);
    QCOMPARE(formModel().TimeDisplay, tdTrackElapsed);
    for (TSpeedButton* b : {form->MMPlay, form->MMPause, form->MMStop, form->MMForward,
                            form->MMRewind, form->MMNext, form->MMPrev})
        QVERIFY(!b->isEnabled());
    QVERIFY(form->MMEject->isEnabled());
    QVERIFY(!form->TrackList->isEnabled());
    QVERIFY(!form->detay->isEnabled());
    QVERIFY(form->TimerMethod1->Down());
    QVERIFY(form->CDOnce->Down());
    QCOMPARE(form->Ticker->interval(), 1000);
    QVERIFY(form->Ticker->isActive());
    QVERIFY(!form->MoveTimer->isActive());
    QVERIFY(!form->gosteri->isActive());
    QCOMPARE(form->gosteri->interval(), 100);
    QCOMPARE(form->Label3->text(), QStringLiteral("Song"));
    QCOMPARE(form->MMEject->Hint(), QStringLiteral("CD yi Çıkart/Yerleştir"));
    QCOMPARE(form->MMEject->toolTip(), QString()); // stored, not shown
    QCOMPARE(form->power->toolTip(), QStringLiteral("Çıkış"));
    QCOMPARE(form->TrackList->geometry(), QRect(10, 125, 229, 22));
    QVERIFY(m_drive->isOpen()); // the device opens while the window is built
}

void TestCdForm::foldRule_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    QTest::newRow("collapsed strip unfolds") << 113 << 275;
    QTest::newRow("at 200 unfolds") << 200 << 275;
    QTest::newRow("at 201 folds") << 201 << 110;
    QTest::newRow("full folds") << 275 << 110;
}

void TestCdForm::foldRule()
{
    QFETCH(int, before);
    QFETCH(int, after);
    auto form = makeForm();
    form->setHeight(before);
    QTest::mouseClick(form->Label4, Qt::LeftButton);
    QCOMPARE(form->Height(), after);
    QTest::mouseClick(form->Label8, Qt::LeftButton); // the marquee takes no clicks
    QCOMPARE(form->Height(), after);
    QTest::mouseClick(form->Panel1, Qt::LeftButton, {}, QPoint(3, 45));
    QCOMPARE(form->Height(), after == 110 ? 275 : 110);
}

void TestCdForm::growthTicks_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("ticks");
    QTest::newRow("from 113") << 113 << 54;
    QTest::newRow("from 110") << 110 << 55;
}

void TestCdForm::growthTicks()
{
    QFETCH(int, from);
    QFETCH(int, ticks);
    auto form = makeForm();
    form->setHeight(from);
    form->gosteri->start();
    int n = 0;
    while (form->gosteri->isActive() && n < 100) {
        form->gosteriTimer();
        ++n;
    }
    QCOMPARE(n, ticks);
    QCOMPARE(form->Height(), 275);
}

void TestCdForm::transportLayout_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("enabled"); // play pause stop forward rewind next prev eject
    QTest::addColumn<QString>("down");
    QTest::newRow("no disc") << int(psNoDisc) << "00000001"
                             << "00000000";
    QTest::newRow("playing") << int(psPlaying) << "11111111"
                             << "10000000";
    QTest::newRow("stopped") << int(psStopped) << "10000001"
                             << "01000000";
    QTest::newRow("paused") << int(psPaused) << "11111001"
                            << "01000000";
}

void TestCdForm::transportLayout()
{
    QFETCH(int, state);
    QFETCH(QString, enabled);
    QFETCH(QString, down);
    auto form = makeForm();
    form->CDPanel->Open();
    form->MMPause->setDown(true); // the layouts never raise a button themselves
    form->Loop().SetTransportButtons(TPlayerState(state));
    const QList<TSpeedButton*> buttons{form->MMPlay,   form->MMPause, form->MMStop, form->MMForward,
                                       form->MMRewind, form->MMNext,  form->MMPrev, form->MMEject};
    QString en, dn;
    for (TSpeedButton* b : buttons) {
        en += b->isEnabled() ? '1' : '0';
        dn += b->Down() ? '1' : '0';
    }
    QCOMPARE(en, enabled);
    QCOMPARE(dn, state == psNoDisc ? QStringLiteral("01000000") : down);
}

void TestCdForm::clearDiscTwiceIsOnce()
{
    auto form = makeForm();
    form->TickerTimer();
    form->Loop().ClearDisc();
    const QImage once = form->grab().toImage();
    form->Loop().ClearDisc();
    QCOMPARE(form->grab().toImage(), once);
    QCOMPARE(form->TrackList->count(), 0);
    QCOMPARE(form->TitleOfCD->text(), QString());
    QCOMPARE(formModel().DiscId, QString());
    QCOMPARE(form->windowTitle(), QStringLiteral("Zeltrix CD Player"));
}

void TestCdForm::timeDisplayButtons()
{
    auto form = makeForm();
    QTest::mouseClick(form->TimerMethod1, Qt::LeftButton); // already down: stays down
    QVERIFY(form->TimerMethod1->Down());
    QCOMPARE(formModel().TimeDisplay, tdTrackElapsed);
    QTest::mouseClick(form->TimerMethod4, Qt::LeftButton);
    QCOMPARE(formModel().TimeDisplay, tdDiscRemaining);
    QVERIFY(form->TimerMethod4->Down());
    QVERIFY(!form->TimerMethod1->Down());
    QVERIFY(form->CDOnce->Down()); // another group
}

void TestCdForm::playModeButtons()
{
    auto form = makeForm();
    QTest::mouseClick(form->CDOnce, Qt::LeftButton);
    QVERIFY(form->CDOnce->Down());
    QCOMPARE(formModel().PlayMode, pmCDOnce);
    QTest::mouseClick(form->TrackRepeat, Qt::LeftButton);
    QCOMPARE(formModel().PlayMode, pmTrackRepeat);
    int down = 0;
    for (TSpeedButton* b : {form->TrackOnce, form->TrackRepeat, form->CDOnce, form->CDRepeat})
        down += b->Down();
    QCOMPARE(down, 1);
    QVERIFY(form->TimerMethod1->Down());
}

void TestCdForm::loadsTwelveTrackDisc()
{
    // Twelve tracks, 58:23 together.
    QList<int> seconds(12, 292);
    seconds[11] = 3503 - 11 * 292;
    auto form = makeForm(seconds);
    form->Loop().setCatalogReader([](const QString&, TDiscRecord& disc) {
        disc.trackRef(1).Name = TShortText::fromString(QStringLiteral("Açılış"));
        return true;
    });
    m_drive->clearLog();
    form->TickerTimer();
    QCOMPARE(formModel().PlayerState, psStopped);
    QCOMPARE(form->Label3->text(), QStringLiteral("Parça :12 : 12"));
    QCOMPARE(form->Label4->text(), QStringLiteral("58:23"));
    QCOMPARE(form->TrackList->count(), 12);
    QCOMPARE(form->TrackList->currentIndex(), 0);
    QCOMPARE(form->TrackList->currentText(), QStringLiteral("1: (04:52) Açılış"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Açılış"));
    QCOMPARE(form->TitleOfCD->text(), QStringLiteral("Tanımsız"));
    QCOMPARE(form->applicationTitle(), QStringLiteral("CD Player:12 58.23 "));
    QVERIFY(form->TrackList->isEnabled());
    QVERIFY(form->detay->isEnabled());
    QVERIFY(m_drive->log().contains(QStringLiteral("play")));
    m_drive->advance(1000);
    form->TickerTimer();
    QCOMPARE(formModel().PlayerState, psPlaying);
    QVERIFY(form->MMPlay->Down());
    QCOMPARE(form->Ticker->interval(), 200);
    form->TickerTimer();
    QCOMPARE(form->Label4->text(), QStringLiteral("00:01"));
    QCOMPARE(form->Label5->text(), QStringLiteral("Açılış"));
}

void TestCdForm::showWithoutDiscStaysFolded()
{
    auto form = makeForm({});
    form->show();
    QVERIFY(!form->gosteri->isActive());
    QCOMPARE(form->Height(), 113);
    auto withDisc = makeForm();
    withDisc->show();
    QVERIFY(withDisc->gosteri->isActive());
    QCOMPARE(m_drive->log().last(), QStringLiteral("play"));
}

void TestCdForm::maximisedStartIgnoresGrowth()
{
    auto drive = std::make_unique<SimulatedDrive>();
    drive->insertDisc(SimulatedDrive::audioDisc({10}));
    CommandLine options;
    options.showCommand = SW_SHOWMAXIMIZED;
    TCDForm form(std::move(drive), options);
    QCOMPARE(form.StartShowCommandValue(), std::uint16_t(SW_SHOWMAXIMIZED));
    form.ShowAtStart();
    QCoreApplication::processEvents(); // the desktop's new geometry arrives as an event
    QVERIFY(form.isMaximized());
    QVERIFY(form.Height() > 275);
    const int height = form.Height();
    form.gosteriTimer();
    QCOMPARE(form.Height(), height);
    QVERIFY(form.gosteri->isActive()); // keeps running without effect
    // Growth goes on once the window is restored; held here so a tick that falls inside
    // processEvents cannot add its 3 pixels to the restored height.
    form.gosteri->stop();
    form.showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(form.Height(), 113);
}

void TestCdForm::panelLabelsShowTheHand_data()
{
    QTest::addColumn<QString>("label");
    for (const char* name : {"Label3", "Label4", "Label5", "Label6", "Label8"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestCdForm::panelLabelsShowTheHand()
{
    QFETCH(QString, label);
    auto form = makeForm();
    const QMap<QString, QLabel*> labels{{"Label3", form->Label3},
                                        {"Label4", form->Label4},
                                        {"Label5", form->Label5},
                                        {"Label6", form->Label6},
                                        {"Label8", form->Label8}};
    QCOMPARE(labels.value(label)->cursor().shape(), Qt::PointingHandCursor);
}

void TestCdForm::longTrackLinesAreCut()
{
    auto form = makeForm();
    form->Loop().setCatalogReader([](const QString&, TDiscRecord& disc) {
        for (int k = 1; k <= disc.TrackCount; ++k)
            disc.trackRef(k).Name = TShortText::fromString(QString(80, QLatin1Char('W')));
        return true;
    });
    form->show();
    form->TickerTimer();
    QCOMPARE(form->TrackList->currentIndex(), 0);

    // The list as it shows the selected line, and dropped down.
    QStyleOptionComboBox option;
    option.initFrom(form->TrackList);
    const QRect field = form->TrackList->style()->subControlRect(
        QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, form->TrackList);
    QVERIFY(TextReachesRightEdge(form->TrackList->grab().toImage(), field, 1));
    form->TrackList->showPopup();
    QAbstractItemView* view = form->TrackList->view();
    const QImage lines = view->viewport()->grab().toImage();
    const QRect line = view->visualRect(view->model()->index(1, 0)) & view->viewport()->rect();
    QVERIFY(TextReachesRightEdge(lines, line));
    form->TrackList->hidePopup();
}

// Minimised, the playing window is polled at the next change only (the poll loop's own tests
// check which); shown again, it is polled at once and then every 200 ms.
void TestCdForm::minimisedWindowPollsSparingly()
{
    auto form = makeForm();
    form->show();
    form->TickerTimer();
    m_drive->advance(1000);
    form->TickerTimer();
    form->TickerTimer();
    QCOMPARE(formModel().PlayerState, psPlaying);
    QCOMPARE(form->Ticker->interval(), 200);
    form->showMinimized();
    QVERIFY(form->Ticker->interval() > 200);
    form->showNormal();
    QCOMPARE(form->Ticker->interval(), 0);
    form->TickerTimer();
    QCOMPARE(form->Ticker->interval(), 200);
    form->hide();
    QVERIFY(form->Ticker->interval() > 200);
}

QTEST_MAIN(TestCdForm)
#include "tst_cdform.moc"
