// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/Cdedit.h"
#include "mpris/MprisControl.h"
#include "shared/PlayerModel.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/CdRemote.h"
#include "window/SpeedButton.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// The main window without a mouse, offscreen over a simulated drive: the Tab order, the focus,
// Return on a button, Space, the media keys and the shortcuts, each checked against what the
// mouse (or, for the media keys, the desktop's remote control) does in the same state.
class TestCdKeys : public QObject
{
    Q_OBJECT
public:
    enum class Start
    {
        NoDisc,
        Playing,
        Paused,
        Stopped,
    };
    Q_ENUM(Start)
    using ButtonOf = TSpeedButton* TCDForm::*;
    using RemoteCommand = void (MprisControl::*)();
    // What a key or a click led to, for comparing the two.
    struct Outcome
    {
        QStringList log;
        TPlayerState state;
        std::int32_t track;
        bool operator==(const Outcome&) const = default;
    };

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void tabOrderFollowsTheWindow_data();
    void tabOrderFollowsTheWindow();
    void focusAfterActivation();
    void disabledFocusGoesToPlay();
    void spacePlaysOrPauses_data();
    void spacePlaysOrPauses();
    void returnPressesTheFocusedButton_data();
    void returnPressesTheFocusedButton();
    void heldKeyScansAsAHeldButton_data();
    void heldKeyScansAsAHeldButton();
    void heldScanKeyScansAsAHeldButton_data();
    void heldScanKeyScansAsAHeldButton();
    void heldShortcutIsOnePress_data();
    void heldShortcutIsOnePress();
    void windowGoesWhileAKeyScans();
    void mediaKeysAsTheDesktopsRemote_data();
    void mediaKeysAsTheDesktopsRemote();
    void shortcutsDoWhatTheirButtonsDo_data();
    void shortcutsDoWhatTheirButtonsDo();
    void controlQQuitsAsThePowerButton();
    void editorKeepsItsKeys();

private:
    // The active window in the state asked for, track 1, the drive's log cleared; the poll's
    // ticks are calls.
    void makeForm(Start start);
    Outcome outcome() const;
    // Sends a key press and release as the keyboard would, to whatever has the focus.
    void typeKey(const QKeySequence& key);
    static void sendRepeat(QWidget* target, QEvent::Type type);
    // A key event as X gives it, with its time stamp, to whatever has the focus; a press goes
    // by the window's shortcuts first, as the keyboard's does.
    static void sendTimed(QEvent::Type type, QKeyCombination key, ulong time, bool marked);
    // The keyboard's auto-repeat of a held key: a release and a press at the same time, marked
    // as a repeat or, as X often leaves them, not.
    static void sendRepeat(QKeyCombination key, ulong time, bool marked);
    static void closeDialogSoon();

    std::unique_ptr<TCDForm> m_form;
    SimulatedDrive* m_drive = nullptr;
    QTemporaryDir m_dir;
};

// Found by QCOMPARE for a readable failure.
char* toString(const TestCdKeys::Outcome& outcome)
{
    return QTest::toString(QStringLiteral("state %1, track %2, sent [%3]")
                               .arg(int(outcome.state))
                               .arg(outcome.track)
                               .arg(outcome.log.join(QStringLiteral(", "))));
}

void TestCdKeys::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(m_dir.filePath(QStringLiteral("zeltrix.ini"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    qputenv("ZELTRIX_MIXER", "true"); // the volume button starts a program that does nothing
}

void TestCdKeys::init() {}

void TestCdKeys::cleanup()
{
    m_form.reset();
}

void TestCdKeys::makeForm(Start start)
{
    m_form.reset();
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    if (start != Start::NoDisc)
        m_drive->insertDisc(SimulatedDrive::audioDisc({60, 60, 60}));
    m_form = std::make_unique<TCDForm>(std::move(drive), CommandLine{});
    m_form->setBackgroundPlayQuestion([] { return false; });
    m_form->Ticker->stop();
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->TickerTimer();
    m_drive->advance(1000);
    m_form->TickerTimer();
    switch (start) {
    case Start::NoDisc:
        QCOMPARE(m_form->model().PlayerState, psNoDisc);
        break;
    case Start::Playing:
        QCOMPARE(m_form->model().PlayerState, psPlaying);
        break;
    case Start::Paused:
        QTest::mouseClick(m_form->MMPause, Qt::LeftButton);
        QCOMPARE(m_form->model().PlayerState, psPaused);
        break;
    case Start::Stopped:
        QTest::mouseClick(m_form->MMStop, Qt::LeftButton);
        QCOMPARE(m_form->model().PlayerState, psStopped);
        break;
    }
    m_drive->clearLog();
}

TestCdKeys::Outcome TestCdKeys::outcome() const
{
    return {m_drive->log(), m_form->model().PlayerState, m_form->model().CurrentTrack};
}

void TestCdKeys::typeKey(const QKeySequence& key)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QVERIFY(target);
    const QKeyCombination combination = key[0];
    // No text: QTest has none for the media keys, and shortcuts go by the key alone.
    QTest::sendKeyEvent(QTest::Click, target, combination.key(), char(0),
                        combination.keyboardModifiers());
}

void TestCdKeys::sendRepeat(QWidget* target, QEvent::Type type)
{
    QKeyEvent event(type, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(target, &event);
}

void TestCdKeys::sendTimed(QEvent::Type type, QKeyCombination key, ulong time, bool marked)
{
    QWidget* target = QApplication::focusWidget();
    if (!target)
        target = QApplication::activeWindow();
    QVERIFY(target);
    if (type == QEvent::KeyPress &&
        qt_sendShortcutOverrideEvent(target, time, key.key(), key.keyboardModifiers(), QString(),
                                     marked))
        return;
    QKeyEvent event(type, key.key(), key.keyboardModifiers(), QString(), marked);
    event.setTimestamp(time);
    QApplication::sendEvent(target, &event);
}

void TestCdKeys::sendRepeat(QKeyCombination key, ulong time, bool marked)
{
    sendTimed(QEvent::KeyRelease, key, time, marked);
    sendTimed(QEvent::KeyPress, key, time, marked);
}

void TestCdKeys::closeDialogSoon()
{
    QTimer::singleShot(0, [] {
        if (QWidget* dialog = QApplication::activeModalWidget())
            dialog->close();
    });
}

void TestCdKeys::tabOrderFollowsTheWindow_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<QList<ButtonOf>>("transport"); // the enabled ones, in the row's order
    QTest::addColumn<bool>("discControls");         // the list and the catalog button
    QTest::newRow("playing") << Start::Playing
                             << QList<ButtonOf>{&TCDForm::MMPlay,   &TCDForm::MMPause,
                                                &TCDForm::MMStop,   &TCDForm::MMPrev,
                                                &TCDForm::MMRewind, &TCDForm::MMForward,
                                                &TCDForm::MMNext,   &TCDForm::MMEject}
                             << true;
    QTest::newRow("stopped") << Start::Stopped
                             << QList<ButtonOf>{&TCDForm::MMPlay, &TCDForm::MMEject} << true;
    QTest::newRow("no disc") << Start::NoDisc << QList<ButtonOf>{&TCDForm::MMEject} << false;
}

void TestCdKeys::tabOrderFollowsTheWindow()
{
    QFETCH(Start, start);
    QFETCH(QList<ButtonOf>, transport);
    QFETCH(bool, discControls);
    makeForm(start);
    QList<QWidget*> expected;
    for (ButtonOf button : transport)
        expected << m_form.get()->*button;
    TCDForm& f = *m_form;
    expected << QList<QWidget*>{f.TimerMethod1, f.TimerMethod2, f.TrackOnce, f.TrackRepeat,
                                f.TimerMethod3, f.TimerMethod4, f.CDOnce,    f.CDRepeat};
    if (discControls)
        expected << f.TrackList << f.detay;
    expected << f.Volume << f.power;

    QCOMPARE(QApplication::focusWidget(), expected.first());
    QList<QWidget*> forward{QApplication::focusWidget()};
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        forward << QApplication::focusWidget();
    }
    QCOMPARE(forward.mid(0, expected.size()), expected);
    QCOMPARE(forward.last(), expected.first()); // round to the start
    QList<QWidget*> backward;
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
        backward.prepend(QApplication::focusWidget());
    }
    QCOMPARE(backward, expected);
}

void TestCdKeys::focusAfterActivation()
{
    // Before the first poll nothing can play: Eject waits with the focus, and Play takes it
    // once the disc plays.
    makeForm(Start::Playing);
    QCOMPARE(QApplication::focusWidget(), m_form->MMPlay);

    makeForm(Start::NoDisc);
    QCOMPARE(QApplication::focusWidget(), m_form->MMEject);
    m_drive->insertDisc(SimulatedDrive::audioDisc({60, 60}));
    m_form->TickerTimer();
    m_drive->advance(1000);
    m_form->TickerTimer();
    QCOMPARE(m_form->model().PlayerState, psPlaying);
    QCOMPARE(QApplication::focusWidget(), m_form->MMPlay);

    // Where the user put it, it stays.
    QTest::keyClick(m_form->MMPlay, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), m_form->MMPause);
    m_form->MMStop->setFocus(Qt::TabFocusReason);
    QWidget elsewhere;
    elsewhere.show();
    elsewhere.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    QCOMPARE(QApplication::focusWidget(), m_form->MMStop);
}

void TestCdKeys::disabledFocusGoesToPlay()
{
    // Return on Stop disables Stop: the focus goes to Play, not on to Eject.
    makeForm(Start::Playing);
    m_form->MMStop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_form->MMStop, Qt::Key_Return);
    QCOMPARE(m_form->model().PlayerState, psStopped);
    QCOMPARE(QApplication::focusWidget(), m_form->MMPlay);
    // Ejected, only Eject is left.
    m_form->MMEject->setFocus(Qt::TabFocusReason);
    QTest::keyClick(m_form->MMEject, Qt::Key_Return);
    QCOMPARE(m_form->model().PlayerState, psNoDisc);
    QCOMPARE(QApplication::focusWidget(), m_form->MMEject);
}

void TestCdKeys::spacePlaysOrPauses_data()
{
    QTest::addColumn<Start>("start");
    QTest::addColumn<ButtonOf>("button"); // what a click on it does, Space does; none: nothing
    QTest::addColumn<TPlayerState>("after");
    QTest::newRow("playing: pause") << Start::Playing << ButtonOf(&TCDForm::MMPause) << psPaused;
    QTest::newRow("paused: play") << Start::Paused << ButtonOf(&TCDForm::MMPlay) << psPlaying;
    QTest::newRow("stopped: play") << Start::Stopped << ButtonOf(&TCDForm::MMPlay) << psPlaying;
    QTest::newRow("no disc: nothing") << Start::NoDisc << ButtonOf(nullptr) << psNoDisc;
}

void TestCdKeys::spacePlaysOrPauses()
{
    QFETCH(Start, start);
    QFETCH(ButtonOf, button);
    QFETCH(TPlayerState, after);
    Outcome clicked;
    if (button) {
        makeForm(start);
        QTest::mouseClick(m_form.get()->*button, Qt::LeftButton);
        clicked = outcome();
    } else {
        makeForm(start);
        clicked = outcome();
    }
    // Wherever the focus is: on a button, on the list.
    for (bool onList : {false, true}) {
        makeForm(start);
        if (onList && m_form->TrackList->isEnabled())
            m_form->TrackList->setFocus(Qt::TabFocusReason);
        typeKey(Qt::Key_Space);
        QCOMPARE(outcome(), clicked);
        QCOMPARE(m_form->model().PlayerState, after);
        QVERIFY(!m_form->TrackList->view()->isVisible());
    }
}

void TestCdKeys::returnPressesTheFocusedButton_data()
{
    QTest::addColumn<ButtonOf>("button");
    QTest::addColumn<int>("key");
    QTest::newRow("Pause, Return") << ButtonOf(&TCDForm::MMPause) << int(Qt::Key_Return);
    QTest::newRow("Stop, Enter") << ButtonOf(&TCDForm::MMStop) << int(Qt::Key_Enter);
    QTest::newRow("Next") << ButtonOf(&TCDForm::MMNext) << int(Qt::Key_Return);
    QTest::newRow("Play") << ButtonOf(&TCDForm::MMPlay) << int(Qt::Key_Return);
    QTest::newRow("track repeat") << ButtonOf(&TCDForm::TrackRepeat) << int(Qt::Key_Return);
    QTest::newRow("disc remaining") << ButtonOf(&TCDForm::TimerMethod4) << int(Qt::Key_Return);
    QTest::newRow("volume") << ButtonOf(&TCDForm::Volume) << int(Qt::Key_Return);
}

void TestCdKeys::returnPressesTheFocusedButton()
{
    QFETCH(ButtonOf, button);
    QFETCH(int, key);
    makeForm(Start::Playing);
    QTest::mouseClick(m_form.get()->*button, Qt::LeftButton);
    const Outcome clicked = outcome();
    const bool downAfterClick = (m_form.get()->*button)->Down();
    const TPlayMode mode = m_form->model().PlayMode;
    const TTimeDisplay display = m_form->model().TimeDisplay;

    makeForm(Start::Playing);
    TSpeedButton* target = m_form.get()->*button;
    target->setFocus(Qt::TabFocusReason);
    QSignalSpy clicks(target, &TSpeedButton::clicked);
    QTest::keyClick(target, Qt::Key(key));
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(outcome(), clicked);
    QCOMPARE(target->Down(), downAfterClick);
    QCOMPARE(m_form->model().PlayMode, mode);
    QCOMPARE(m_form->model().TimeDisplay, display);
}

void TestCdKeys::heldKeyScansAsAHeldButton_data()
{
    QTest::addColumn<ButtonOf>("button");
    QTest::addColumn<bool>("marked"); // the repeats marked as such
    QTest::newRow("forward") << ButtonOf(&TCDForm::MMForward) << true;
    QTest::newRow("rewind") << ButtonOf(&TCDForm::MMRewind) << true;
    QTest::newRow("forward, repeats unmarked") << ButtonOf(&TCDForm::MMForward) << false;
    QTest::newRow("rewind, repeats unmarked") << ButtonOf(&TCDForm::MMRewind) << false;
}

void TestCdKeys::heldKeyScansAsAHeldButton()
{
    QFETCH(ButtonOf, button);
    QFETCH(bool, marked);
    // The mouse: held through two scan ticks from 20 s into the track.
    makeForm(Start::Playing);
    m_form->Loop().SeekTo(20000);
    m_drive->clearLog();
    QTest::mousePress(m_form.get()->*button, Qt::LeftButton);
    m_form->MoveTimerTimer();
    m_form->MoveTimerTimer();
    QTest::mouseRelease(m_form.get()->*button, Qt::LeftButton);
    const Outcome mouse = outcome();

    makeForm(Start::Playing);
    m_form->Loop().SeekTo(20000);
    m_drive->clearLog();
    TSpeedButton* target = m_form.get()->*button;
    target->setFocus(Qt::TabFocusReason);
    QSignalSpy downs(target, &TSpeedButton::mouseDown);
    QSignalSpy ups(target, &TSpeedButton::mouseUp);
    QSignalSpy clicks(target, &TSpeedButton::clicked);
    ulong time = 1000;
    sendTimed(QEvent::KeyPress, Qt::Key_Return, time, false);
    QVERIFY(m_form->MoveTimer->isActive());
    QVERIFY(!m_form->Ticker->isActive());
    QVERIFY(target->Held());
    for (int tick = 0; tick < 2; ++tick) {
        for (int repeat = 0; repeat < 3; ++repeat)
            sendRepeat(Qt::Key_Return, time += 40, marked);
        m_form->MoveTimerTimer();
    }
    QCOMPARE(downs.count(), 1);
    QCOMPARE(ups.count(), 0);
    QVERIFY(m_form->MoveTimer->isActive());
    sendTimed(QEvent::KeyRelease, Qt::Key_Return, time += 500, false);
    QTRY_COMPARE(ups.count(), 1);
    QCOMPARE(downs.count(), 1);
    QCOMPARE(clicks.count(), 1);
    QVERIFY(!m_form->MoveTimer->isActive());
    QVERIFY(m_form->Ticker->isActive());
    QVERIFY(!target->Held());
    QCOMPARE(outcome(), mouse);
}

void TestCdKeys::heldScanKeyScansAsAHeldButton_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<ButtonOf>("button");
    QTest::newRow("forward key") << int(Qt::Key_AudioForward) << ButtonOf(&TCDForm::MMForward);
    QTest::newRow("rewind key") << int(Qt::Key_AudioRewind) << ButtonOf(&TCDForm::MMRewind);
}

void TestCdKeys::heldScanKeyScansAsAHeldButton()
{
    QFETCH(int, key);
    QFETCH(ButtonOf, button);
    makeForm(Start::Playing);
    m_form->Loop().SeekTo(20000);
    m_drive->clearLog();
    QTest::mousePress(m_form.get()->*button, Qt::LeftButton);
    m_form->MoveTimerTimer();
    m_form->MoveTimerTimer();
    QTest::mouseRelease(m_form.get()->*button, Qt::LeftButton);
    const Outcome mouse = outcome();

    // Wherever the focus is; the repeats come unmarked.
    makeForm(Start::Playing);
    m_form->Loop().SeekTo(20000);
    m_drive->clearLog();
    QCOMPARE(QApplication::focusWidget(), m_form->MMPlay);
    TSpeedButton* target = m_form.get()->*button;
    QSignalSpy downs(target, &TSpeedButton::mouseDown);
    QSignalSpy ups(target, &TSpeedButton::mouseUp);
    const auto scanKey = QKeyCombination(Qt::Key(key));
    ulong time = 1000;
    sendTimed(QEvent::KeyPress, scanKey, time, false);
    QVERIFY(target->Held());
    QVERIFY(m_form->MoveTimer->isActive());
    for (int tick = 0; tick < 2; ++tick) {
        for (int repeat = 0; repeat < 3; ++repeat)
            sendRepeat(scanKey, time += 40, false);
        m_form->MoveTimerTimer();
    }
    QCOMPARE(downs.count(), 1);
    QCOMPARE(ups.count(), 0);
    sendTimed(QEvent::KeyRelease, scanKey, time += 500, false);
    QTRY_COMPARE(ups.count(), 1);
    QVERIFY(!m_form->MoveTimer->isActive());
    QVERIFY(!target->Held());
    QCOMPARE(outcome(), mouse);
}

void TestCdKeys::heldShortcutIsOnePress_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<bool>("marked");
    QTest::addColumn<int>("at"); // where the disc stands, in ms: track 1 or 2 of three
    QTest::newRow("N, repeats unmarked") << QKeySequence(Qt::Key_N) << false << 20000;
    QTest::newRow("N, repeats marked") << QKeySequence(Qt::Key_N) << true << 20000;
    QTest::newRow("P, repeats unmarked") << QKeySequence(Qt::Key_P) << false << 80000;
    QTest::newRow("Ctrl+E, repeats unmarked")
        << QKeySequence(Qt::CTRL | Qt::Key_E) << false << 20000;
}

void TestCdKeys::heldShortcutIsOnePress()
{
    QFETCH(QKeySequence, key);
    QFETCH(bool, marked);
    QFETCH(int, at);
    makeForm(Start::Playing);
    m_form->Loop().SeekTo(at);
    m_form->TickerTimer();
    m_drive->clearLog();
    typeKey(key);
    const Outcome once = outcome();
    typeKey(key);
    const Outcome twice = outcome();

    makeForm(Start::Playing);
    m_form->Loop().SeekTo(at);
    m_form->TickerTimer();
    m_drive->clearLog();
    ulong time = 1000;
    sendTimed(QEvent::KeyPress, key[0], time, false);
    for (int repeat = 0; repeat < 20; ++repeat)
        sendRepeat(key[0], time += 40, marked);
    QCOMPARE(outcome(), once);
    // Let go and pressed again, it acts again.
    sendTimed(QEvent::KeyRelease, key[0], time += 300, false);
    sendTimed(QEvent::KeyPress, key[0], time += 300, false);
    sendTimed(QEvent::KeyRelease, key[0], time += 100, false);
    QCOMPARE(outcome(), twice);
}

void TestCdKeys::windowGoesWhileAKeyScans()
{
    // Return still held on İleri Sar as the program ends: the button's release as it goes
    // reaches nothing of the window.
    makeForm(Start::Playing);
    m_form->MMForward->setFocus(Qt::TabFocusReason);
    sendTimed(QEvent::KeyPress, Qt::Key_Return, 1000, false);
    QVERIFY(m_form->MoveTimer->isActive());
    QSignalSpy ups(m_form->MMForward, &TSpeedButton::mouseUp);
    m_form.reset();
    QCOMPARE(ups.count(), 1);
}

void TestCdKeys::mediaKeysAsTheDesktopsRemote_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Start>("start");
    QTest::addColumn<RemoteCommand>("command");
    const struct
    {
        const char* name;
        Qt::Key key;
        RemoteCommand command;
    } keys[] = {
        {"play", Qt::Key_MediaPlay, &MprisControl::play},
        {"pause", Qt::Key_MediaPause, &MprisControl::pause},
        {"play/pause", Qt::Key_MediaTogglePlayPause, &MprisControl::playPause},
        {"stop", Qt::Key_MediaStop, &MprisControl::stop},
        {"next", Qt::Key_MediaNext, &MprisControl::next},
        {"previous", Qt::Key_MediaPrevious, &MprisControl::previous},
    };
    const QList<std::pair<const char*, Start>> starts{
        {"playing", Start::Playing}, {"paused", Start::Paused}, {"stopped", Start::Stopped}};
    for (const auto& k : keys)
        for (const auto& [name, start] : starts)
            QTest::addRow("%s, %s", k.name, name) << int(k.key) << start << k.command;
}

void TestCdKeys::mediaKeysAsTheDesktopsRemote()
{
    QFETCH(int, key);
    QFETCH(Start, start);
    QFETCH(RemoteCommand, command);
    makeForm(start);
    {
        CdRemote remote(*m_form);
        MprisControl control(remote);
        (control.*command)();
    }
    const Outcome remote = outcome();

    makeForm(start);
    typeKey(QKeySequence(key));
    QCOMPARE(outcome(), remote);
}

void TestCdKeys::shortcutsDoWhatTheirButtonsDo_data()
{
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<Start>("start");
    QTest::addColumn<ButtonOf>("button");
    QTest::newRow("N, next") << QKeySequence(Qt::Key_N) << Start::Playing
                             << ButtonOf(&TCDForm::MMNext);
    QTest::newRow("N while stopped: nothing")
        << QKeySequence(Qt::Key_N) << Start::Stopped << ButtonOf(&TCDForm::MMNext);
    QTest::newRow("P, previous") << QKeySequence(Qt::Key_P) << Start::Playing
                                 << ButtonOf(&TCDForm::MMPrev);
    QTest::newRow("S, stop") << QKeySequence(Qt::Key_S) << Start::Playing
                             << ButtonOf(&TCDForm::MMStop);
    QTest::newRow("S while paused")
        << QKeySequence(Qt::Key_S) << Start::Paused << ButtonOf(&TCDForm::MMStop);
    QTest::newRow("Ctrl+E, eject")
        << QKeySequence(Qt::CTRL | Qt::Key_E) << Start::Playing << ButtonOf(&TCDForm::MMEject);
    QTest::newRow("Ctrl+E, close the door")
        << QKeySequence(Qt::CTRL | Qt::Key_E) << Start::NoDisc << ButtonOf(&TCDForm::MMEject);
    QTest::newRow("Ctrl+K, catalog")
        << QKeySequence(Qt::CTRL | Qt::Key_K) << Start::Playing << ButtonOf(&TCDForm::detay);
    QTest::newRow("Ctrl+K without a disc: nothing")
        << QKeySequence(Qt::CTRL | Qt::Key_K) << Start::NoDisc << ButtonOf(&TCDForm::detay);
}

void TestCdKeys::shortcutsDoWhatTheirButtonsDo()
{
    QFETCH(QKeySequence, key);
    QFETCH(Start, start);
    QFETCH(ButtonOf, button);
    makeForm(start);
    closeDialogSoon();
    QTest::mouseClick(m_form.get()->*button, Qt::LeftButton);
    const Outcome clicked = outcome();

    // The key gives the command itself, not a click: the same outcome, no clicked().
    makeForm(start);
    QSignalSpy clicks(m_form.get()->*button, &TSpeedButton::clicked);
    closeDialogSoon();
    typeKey(key);
    QCOMPARE(clicks.count(), 0);
    QCOMPARE(outcome(), clicked);
}

void TestCdKeys::controlQQuitsAsThePowerButton()
{
    makeForm(Start::Playing);
    int asked = 0;
    m_form->setBackgroundPlayQuestion([&] {
        ++asked;
        return false;
    });
    QTimer failsafe; // fires only when the program fails to quit
    failsafe.setSingleShot(true);
    connect(&failsafe, &QTimer::timeout, [] { QCoreApplication::exit(-1); });
    failsafe.start(20000);
    QTimer::singleShot(0, this, [this] { typeKey(QKeySequence(Qt::CTRL | Qt::Key_Q)); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(asked, 1);
    QCOMPARE(m_drive->log(), QStringList{"stop"});
    QVERIFY(!m_form->isVisible());
}

void TestCdKeys::editorKeepsItsKeys()
{
    makeForm(Start::Playing);
    QSignalSpy nexts(m_form->MMNext, &TSpeedButton::clicked);
    QSignalSpy stops(m_form->MMStop, &TSpeedButton::clicked);
    QSignalSpy pauses(m_form->MMPause, &TSpeedButton::clicked);
    int rowAfterDown = -1;
    bool sawEditor = false;
    QTimer::singleShot(0, this, [&] {
        auto* editor = qobject_cast<TCDEditForm*>(QApplication::activeModalWidget());
        QVERIFY(editor);
        sawEditor = true;
        QVERIFY(QTest::qWaitForWindowActive(editor));
        editor->EdTrack->setFocus();
        const int row = editor->TrackList->currentRow();
        for (const QKeySequence& key :
             {QKeySequence(Qt::Key_N), QKeySequence(Qt::Key_S), QKeySequence(Qt::Key_Space),
              QKeySequence(Qt::Key_MediaPause), QKeySequence(Qt::CTRL | Qt::Key_E)})
            typeKey(key);
        QTest::keyClick(editor->EdTrack, Qt::Key_Down);
        rowAfterDown = editor->TrackList->currentRow() - row;
        QTest::keyClick(editor->EdTrack, Qt::Key_Escape);
    });
    typeKey(QKeySequence(Qt::CTRL | Qt::Key_K));
    QVERIFY(sawEditor);
    QCOMPARE(QApplication::activeModalWidget(), nullptr); // Esc closed it
    QCOMPARE(rowAfterDown, 1);
    QCOMPARE(nexts.count(), 0);
    QCOMPARE(stops.count(), 0);
    QCOMPARE(pauses.count(), 0);
    QCOMPARE(m_form->model().PlayerState, psPlaying);
    QCOMPARE(m_drive->log(), QStringList());
}

QTEST_MAIN(TestCdKeys)
#include "tst_cdkeys.moc"
