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

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
