// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/BackgroundPlay.h"

#include <QSignalSpy>
#include <QTest>

class TestBackgroundPlay : public QObject
{
    Q_OBJECT
private slots:
    void endsOnceWhenTheMusicStops();
    void idleWatchReportsNothing();
};

void TestBackgroundPlay::endsOnceWhenTheMusicStops()
{
    bool playing = true;
    BackgroundPlay watch([&] { return playing; });
    QSignalSpy ended(&watch, &BackgroundPlay::ended);
    watch.start();
    QVERIFY(watch.isActive());
    watch.check();
    QCOMPARE(ended.count(), 0);
    playing = false;
    watch.check();
    watch.check();
    QCOMPARE(ended.count(), 1);
    QVERIFY(!watch.isActive());
}

void TestBackgroundPlay::idleWatchReportsNothing()
{
    BackgroundPlay watch([] { return false; });
    QSignalSpy ended(&watch, &BackgroundPlay::ended);
    watch.check(); // never started
    watch.start();
    watch.stop(); // the window came back
    watch.check();
    QCOMPARE(ended.count(), 0);
}

QTEST_GUILESS_MAIN(TestBackgroundPlay)
#include "tst_backgroundplay.moc"
