// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "tests/support/OpenBoxes.h"
#include "window/CommandLineBox.h"
#include "window/ErrorReportingApplication.h"

#include <QMessageBox>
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

void TestErrorBox::handlerErrorShowsOneBox()
{
    QGuiApplication::setApplicationDisplayName(QStringLiteral("CD Player:01 00.00 "));
    QString text, title;
    int boxes = -1;
    int handlersRun = 0;
    QTimer::singleShot(0, this, [&] {
        ++handlersRun;
        // Runs inside the box's own event loop.
        QTimer::singleShot(0, this, [&] {
            ++handlersRun;
            QTimer::singleShot(0, this, [&] {
                const QList<QMessageBox*> open = openBoxes();
                boxes = int(open.size());
                if (!open.isEmpty()) {
                    text = open.first()->text();
                    title = open.first()->windowTitle();
                    open.first()->accept();
                }
            });
            throw std::runtime_error("second error while the box is open");
        });
        throw EMCIDeviceError(QStringLiteral("No MCI device open"));
    });
    // each failure is logged once, also the one the open box keeps from the user
    QTest::ignoreMessage(QtWarningMsg, "Error: No MCI device open");
    QTest::ignoreMessage(QtWarningMsg,
                         "Error (not shown, a box is open): second error while the box is open");
    QCoreApplication::processEvents();
    QCOMPARE(handlersRun, 2);
    QCOMPARE(boxes, 1);
    QCOMPARE(text, QStringLiteral("No MCI device open."));
    QCOMPARE(title, QStringLiteral("CD Player:01 00.00 "));
    QVERIFY(openBoxes().isEmpty());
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
    QCOMPARE(closer.told, QStringList{QStringLiteral("The disc could not be read.")});
    QCOMPARE(boxesOpenAtHook, 0);
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
