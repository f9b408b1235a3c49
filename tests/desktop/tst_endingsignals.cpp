// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/EndingSignals.h"

#include <QSignalSpy>
#include <QTest>
#include <csignal>

// The signals that end a program arrive as a Qt signal on the event loop's thread, once; the
// next one of the same kind finds the default action back, and so does every one after the
// catcher has gone.
class TestEndingSignals : public QObject
{
    Q_OBJECT
private slots:
    void arrivesOnTheEventLoop_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGHUP") << SIGHUP;
    }

    void arrivesOnTheEventLoop()
    {
        QFETCH(int, signal);
        {
            EndingSignals endings;
            QSignalSpy ending(&endings, &EndingSignals::ending);
            QCOMPARE(endings.received(), 0);
            QCOMPARE(::raise(signal), 0); // handled at once, before raise returns
            QCOMPARE(ending.count(), 0);  // not inside the handler
            QTRY_COMPARE(ending.count(), 1);
            QCOMPARE(ending.first().first().toInt(), signal);
            QCOMPARE(endings.received(), signal);
            QVERIFY(takesDefaultAction(signal));
            QVERIFY(!takesDefaultAction(signal == SIGTERM ? SIGINT : SIGTERM));
        }
        for (const int each : {SIGTERM, SIGINT, SIGHUP})
            QVERIFY(takesDefaultAction(each));
    }

private:
    static bool takesDefaultAction(int signal)
    {
        struct sigaction action = {};
        ::sigaction(signal, nullptr, &action);
        return action.sa_handler == SIG_DFL;
    }
};

QTEST_GUILESS_MAIN(TestEndingSignals)
#include "tst_endingsignals.moc"
