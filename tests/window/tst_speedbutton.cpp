// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/SpeedButton.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

class TestSpeedButton : public QObject
{
    Q_OBJECT
private slots:
    void clickTogglesDownBeforeHandler_data();
    void clickTogglesDownBeforeHandler();
    void goingDownRaisesGroupOnSameParent();
    void withoutAllowAllUpTheOnlyDownStays();
    void mouseClickOutsideDoesNotClick();
    void anyMouseButtonGoesDownAndUp_data();
    void anyMouseButtonGoesDownAndUp();
    void heldButtonLetGoWhenItCannotBeReleased_data();
    void heldButtonLetGoWhenItCannotBeReleased();
    void disabledTakesNoClicks();
    void fourLooksDiffer();
    void hintKeptWhenNotShown();
    void tabTakesTheFocusAClickDoesNot();
    void focusFrameShows();
    void heldKeyIsAHeldButton_data();
    void heldKeyIsAHeldButton();
    void keyLetGoWhenTheFocusGoes();
};

void TestSpeedButton::clickTogglesDownBeforeHandler_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("allowAllUp");
    QTest::addColumn<bool>("downBefore");
    QTest::addColumn<bool>("downInHandler");
    QTest::newRow("grouped, up goes down") << 1 << true << false << true;
    QTest::newRow("grouped, all up allowed, down goes up") << 1 << true << true << false;
    QTest::newRow("grouped, all up not allowed, down stays") << 1 << false << true << true;
    QTest::newRow("no group never stays down") << 0 << true << false << false;
}

void TestSpeedButton::clickTogglesDownBeforeHandler()
{
    QFETCH(int, group);
    QFETCH(bool, allowAllUp);
    QFETCH(bool, downBefore);
    QFETCH(bool, downInHandler);
    QWidget parent;
    TSpeedButton button(Glyph::Play, &parent);
    button.resize(29, 20);
    button.setGroupIndex(group);
    button.setAllowAllUp(allowAllUp);
    button.setDown(downBefore);
    bool seen = !downInHandler;
    connect(&button, &TSpeedButton::clicked, this, [&] { seen = button.Down(); });
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(seen, downInHandler);
}

void TestSpeedButton::goingDownRaisesGroupOnSameParent()
{
    QWidget parent, elsewhere;
    TSpeedButton a(Glyph::Play, &parent), b(Glyph::Pause, &parent), other(Glyph::Stop, &parent);
    TSpeedButton farAway(Glyph::Eject, &elsewhere);
    for (TSpeedButton* button : {&a, &b, &farAway})
        button->setGroupIndex(3);
    other.setGroupIndex(1);
    for (TSpeedButton* button : {&a, &b, &other, &farAway})
        button->setAllowAllUp(true);
    a.setDown(true);
    other.setDown(true);
    farAway.setDown(true);
    b.setDown(true);
    QCOMPARE(a.Down(), false);
    QCOMPARE(b.Down(), true);
    QCOMPARE(other.Down(), true);
    QCOMPARE(farAway.Down(), true);
    b.setEnabled(false); // a disabled button keeps and gives up Down like any other
    a.setDown(true);
    QCOMPARE(b.Down(), false);
}

void TestSpeedButton::withoutAllowAllUpTheOnlyDownStays()
{
    QWidget parent;
    TSpeedButton a(Glyph::Play, &parent);
    a.setGroupIndex(2);
    a.setDown(true);
    a.setDown(false);
    QCOMPARE(a.Down(), true);
}

void TestSpeedButton::mouseClickOutsideDoesNotClick()
{
    QWidget parent;
    TSpeedButton button(Glyph::Play, &parent);
    button.resize(29, 20);
    QSignalSpy clicked(&button, &TSpeedButton::clicked);
    QSignalSpy down(&button, &TSpeedButton::mouseDown);
    QSignalSpy up(&button, &TSpeedButton::mouseUp);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(button.Held());
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(50, 5));
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(down.count(), 1);
    QCOMPARE(up.count(), 1);
    QVERIFY(!button.Held());
}

void TestSpeedButton::anyMouseButtonGoesDownAndUp_data()
{
    QTest::addColumn<Qt::MouseButton>("mouseButton");
    QTest::addColumn<QStringList>("events");
    QTest::newRow("left: the release, then the click")
        << Qt::LeftButton << QStringList{"down", "up", "click"};
    QTest::newRow("right: no click") << Qt::RightButton << QStringList{"down", "up"};
    QTest::newRow("middle: no click") << Qt::MiddleButton << QStringList{"down", "up"};
}

void TestSpeedButton::anyMouseButtonGoesDownAndUp()
{
    QFETCH(Qt::MouseButton, mouseButton);
    QWidget parent;
    TSpeedButton button(Glyph::Forward, &parent);
    button.resize(29, 20);
    QStringList events;
    connect(&button, &TSpeedButton::mouseDown, this, [&] { events << "down"; });
    connect(&button, &TSpeedButton::mouseUp, this, [&] { events << "up"; });
    connect(&button, &TSpeedButton::clicked, this, [&] { events << "click"; });
    QTest::mouseClick(&button, mouseButton);
    QTEST(events, "events");
}

void TestSpeedButton::heldButtonLetGoWhenItCannotBeReleased_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("disabled") << "disabled";
    QTest::newRow("hidden") << "hidden";
    QTest::newRow("blocked by a modal window") << "blocked";
}

void TestSpeedButton::heldButtonLetGoWhenItCannotBeReleased()
{
    QFETCH(QString, how);
    QWidget parent;
    TSpeedButton button(Glyph::Forward, &parent);
    button.resize(29, 20);
    parent.show();
    QSignalSpy up(&button, &TSpeedButton::mouseUp);
    QSignalSpy clicked(&button, &TSpeedButton::clicked);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(5, 5));
    if (how == "disabled") {
        button.setEnabled(false);
    } else if (how == "hidden") {
        button.hide();
    } else {
        QEvent blocked(QEvent::WindowBlocked);
        QCoreApplication::sendEvent(&parent, &blocked);
    }
    QCOMPARE(up.count(), 1);
    QVERIFY(!button.Held());
    button.setEnabled(true);
    button.show();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(5, 5)); // too late: nothing more
    QCOMPARE(up.count(), 1);
    QCOMPARE(clicked.count(), 0);
}

void TestSpeedButton::disabledTakesNoClicks()
{
    QWidget parent;
    TSpeedButton button(Glyph::Play, &parent);
    button.resize(29, 20);
    button.setGroupIndex(3);
    button.setEnabled(false);
    QSignalSpy clicked(&button, &TSpeedButton::clicked);
    QTest::mouseClick(&button, Qt::LeftButton);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(button.Down(), false);
}

void TestSpeedButton::fourLooksDiffer()
{
    QWidget parent;
    TSpeedButton button(Glyph::Play, &parent);
    button.resize(29, 20);
    button.setGroupIndex(3);
    button.setAllowAllUp(true);
    const QImage up = button.grab().toImage();
    button.setDown(true);
    const QImage down = button.grab().toImage();
    button.setDown(false);
    QTest::mousePress(&button, Qt::LeftButton);
    const QImage held = button.grab().toImage();
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(60, 60));
    button.setEnabled(false);
    const QImage disabled = button.grab().toImage();
    const QList<QImage> looks{up, down, held, disabled};
    for (int i = 0; i < looks.size(); ++i)
        for (int j = i + 1; j < looks.size(); ++j)
            QVERIFY2(looks[i] != looks[j],
                     qPrintable(QStringLiteral("looks %1 and %2").arg(i).arg(j)));
}

void TestSpeedButton::hintKeptWhenNotShown()
{
    TSpeedButton button(Glyph::Stop);
    button.setHint(QStringLiteral("Stop"), false);
    QCOMPARE(button.Hint(), QStringLiteral("Stop"));
    QCOMPARE(button.toolTip(), QString());
    button.setHint(QStringLiteral("Çıkış"), true);
    QCOMPARE(button.toolTip(), QStringLiteral("Çıkış"));
}

void TestSpeedButton::tabTakesTheFocusAClickDoesNot()
{
    QWidget window;
    TSpeedButton first(Glyph::Play, &window), second(Glyph::Pause, &window);
    first.setGeometry(0, 0, 29, 20);
    second.setGeometry(30, 0, 29, 20);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), &first);
    QTest::mouseClick(&second, Qt::LeftButton);
    QCOMPARE(QApplication::focusWidget(), &first);
    QTest::keyClick(&first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), &second);
}

void TestSpeedButton::focusFrameShows()
{
    QWidget window;
    TSpeedButton button(Glyph::Play, &window), other(Glyph::Pause, &window);
    button.setGeometry(0, 0, 29, 20);
    other.setGeometry(30, 0, 29, 20);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    other.setFocus(Qt::TabFocusReason);
    const QImage without = button.grab().toImage();
    button.setFocus(Qt::TabFocusReason);
    const QImage with = button.grab().toImage();
    QVERIFY(with != without);
    // The frame is black dots on the grey face, inside the bevel.
    int dots = 0;
    for (int x = 3; x < 26; ++x)
        dots += with.pixelColor(x, 3) == Qt::black;
    QVERIFY2(dots >= 8, qPrintable(QString::number(dots)));
}

void TestSpeedButton::heldKeyIsAHeldButton_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Enter") << int(Qt::Key_Enter);
}

void TestSpeedButton::heldKeyIsAHeldButton()
{
    QFETCH(int, key);
    QWidget parent;
    TSpeedButton button(Glyph::Forward, &parent);
    button.resize(29, 20);
    button.setGroupIndex(3);
    button.setAllowAllUp(true);
    QStringList seen;
    connect(&button, &TSpeedButton::mouseDown, this, [&] { seen << "down"; });
    connect(&button, &TSpeedButton::mouseUp, this, [&] { seen << "up"; });
    connect(&button, &TSpeedButton::clicked, this,
            [&] { seen << (button.Down() ? "click down" : "click up"); });
    QTest::keyPress(&button, Qt::Key(key));
    QVERIFY(button.Held());
    for (int i = 0; i < 3; ++i) {
        for (auto type : {QEvent::KeyRelease, QEvent::KeyPress}) {
            QKeyEvent repeat(type, key, Qt::NoModifier, QString(), true);
            QApplication::sendEvent(&button, &repeat);
        }
    }
    QVERIFY(button.Held());
    QTest::keyRelease(&button, Qt::Key(key));
    QVERIFY(!button.Held());
    QCOMPARE(seen, QStringList({"down", "up", "click down"}));
    // Other keys are the window's.
    QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" "));
    QApplication::sendEvent(&button, &space);
    QVERIFY(!space.isAccepted());
}

void TestSpeedButton::keyLetGoWhenTheFocusGoes()
{
    QWidget window;
    TSpeedButton button(Glyph::Rewind, &window), other(Glyph::Pause, &window);
    button.setGeometry(0, 0, 29, 20);
    other.setGeometry(30, 0, 29, 20);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    button.setFocus(Qt::TabFocusReason);
    QSignalSpy ups(&button, &TSpeedButton::mouseUp);
    QSignalSpy clicks(&button, &TSpeedButton::clicked);
    QTest::keyPress(&button, Qt::Key_Return);
    other.setFocus(Qt::TabFocusReason); // the release will reach the other button
    QCOMPARE(ups.count(), 1);
    QTest::keyRelease(&other, Qt::Key_Return);
    QCOMPARE(ups.count(), 1);
    QCOMPARE(clicks.count(), 0);
    QVERIFY(!button.Held());
}

QTEST_MAIN(TestSpeedButton)
#include "tst_speedbutton.moc"
