// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "tests/support/OpenBoxes.h"
#include "window/CommandLineBox.h"
#include "window/ErrorReportingApplication.h"

#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

// Errors thrown inside event handlers reach one error box and the program goes on.
class TestErrorBox : public QObject
{
    Q_OBJECT
private slots:
    void handlerErrorShowsOneBox();
    void commandLineErrorBox();
    void hookRunsBeforeTheBoxShows();
    void lastingFailureShowsAfterTheBoxWhileItHolds_data();
    void lastingFailureShowsAfterTheBoxWhileItHolds();
};

// The box waits for the user, the program does not: the handler that failed has returned and
// the next events run while the box stands; their errors are logged, not stacked.
void TestErrorBox::handlerErrorShowsOneBox()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("CD Player:01 00.00 "));
    // each failure is logged once, also the one the open box keeps from the user
    QTest::ignoreMessage(QtWarningMsg, "Error: No MCI device open");
    QTest::ignoreMessage(QtWarningMsg,
                         "Error (not shown, a box is open): second error while the box is open");
    QTimer::singleShot(0, this,
                       [] { throw EMCIDeviceError(QStringLiteral("No MCI device open")); });
    QTRY_COMPARE(openBoxes().size(), 1);
    const QPointer<QMessageBox> box = openBoxes().first();
    QCOMPARE(box->text(), QStringLiteral("No MCI device open."));
    QCOMPARE(box->windowTitle(), QStringLiteral("CD Player:01 00.00 "));
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    QCOMPARE(QApplication::activeModalWidget(), box.data());

    bool secondRan = false;
    QTimer::singleShot(0, this, [&secondRan] {
        secondRan = true;
        throw std::runtime_error("second error while the box is open");
    });
    QTRY_VERIFY(secondRan);
    QCOMPARE(openBoxes(), QList<QMessageBox*>{box.data()});

    box->accept();
    QVERIFY(openBoxes().isEmpty());
    QTRY_VERIFY(box.isNull());
    // Once answered, the next failure has a box of its own.
    QTest::ignoreMessage(QtWarningMsg, "Error: The third error");
    QTimer::singleShot(0, this, [] { throw std::runtime_error("The third error"); });
    QTRY_COMPARE(openBoxes().size(), 1);
    QCOMPARE(openBoxes().first()->text(), QStringLiteral("The third error."));
    openBoxes().first()->accept();
}

// What stderr says after the program's name is a sentence of its own in the box.
void TestErrorBox::commandLineErrorBox()
{
    QCoreApplication::setApplicationName(QStringLiteral("zeltrix-cdplayer"));
    BoxCloser closer;
    QString title;
    QTimer::singleShot(0, this, [&] {
        if (const QList<QMessageBox*> open = openBoxes(); !open.isEmpty())
            title = open.first()->windowTitle();
    });
    QTest::ignoreMessage(QtWarningMsg, "Error box: not a drive or a cue sheet: cdda://sr0/x.wav");
    ShowCommandLineError(QStringLiteral("not a drive or a cue sheet: cdda://sr0/x.wav"));
    QCOMPARE(closer.told,
             QStringList{QStringLiteral("Not a drive or a cue sheet: cdda://sr0/x.wav.")});
    QCOMPARE(title, QStringLiteral("Zeltrix-cdplayer"));
}

// A copy lets go of its start-up turn before its box can keep it waiting for the user.
void TestErrorBox::hookRunsBeforeTheBoxShows()
{
    int boxesOpenAtHook = -1;
    ErrorReportingApplication::setBeforeErrorBox(
        [&boxesOpenAtHook] { boxesOpenAtHook = int(openBoxes().size()); });
    BoxCloser closer;
    QTest::ignoreMessage(QtWarningMsg, "Error: The disc could not be read.");
    ErrorReportingApplication::ShowException(QStringLiteral("The disc could not be read."));
    ErrorReportingApplication::setBeforeErrorBox({});
    QCOMPARE(boxesOpenAtHook, 0);
    QTRY_COMPARE(closer.told, QStringList{QStringLiteral("The disc could not be read.")});
}

void TestErrorBox::lastingFailureShowsAfterTheBoxWhileItHolds_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<int>("times");
    QTest::addColumn<bool>("holdsAtClose");
    QTest::addColumn<QString>("nextBox");

    const QString lost = QStringLiteral("The connection to the sound server was lost.");
    const QString after = QStringLiteral("After the box.");
    QTest::newRow("over when the box closes") << lost << 1 << false << after;
    QTest::newRow("four outages, all over") << lost << 4 << false << after;
    QTest::newRow("four outages, the last lasts") << lost << 4 << true << lost;
    // The open box says it already.
    QTest::newRow("the open box's own failure")
        << QStringLiteral("The disc could not be read.") << 2 << true << after;
}

// A failure that lasts and comes while a box is open gets a box of its own when that one is
// closed, once however often it came, and only if it still holds: no box tells old news.
void TestErrorBox::lastingFailureShowsAfterTheBoxWhileItHolds()
{
    QFETCH(QString, failure);
    QFETCH(int, times);
    QFETCH(bool, holdsAtClose);
    QFETCH(QString, nextBox);

    QTest::ignoreMessage(QtWarningMsg, "Error: The disc could not be read.");
    ErrorReportingApplication::ShowException(QStringLiteral("The disc could not be read."));
    QCOMPARE(openBoxes().size(), 1);
    const QPointer<QMessageBox> box = openBoxes().first();

    bool holds = true;
    for (int i = 0; i < times; ++i)
        ErrorReportingApplication::ShowFailure(failure, [&holds] { return holds; });
    QCOMPARE(openBoxes(), QList<QMessageBox*>{box.data()});
    holds = holdsAtClose;
    box->accept();
    // Comes after whatever the close has set going, and is shown unless a box is open by then.
    QTimer::singleShot(0, this, [] {
        ErrorReportingApplication::ShowException(QStringLiteral("After the box."));
    });
    QTRY_COMPARE(openBoxes().size(), 1);
    QCOMPARE(openBoxes().first()->text(), nextBox);
    openBoxes().first()->accept();
    QTRY_VERIFY(box.isNull());
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
