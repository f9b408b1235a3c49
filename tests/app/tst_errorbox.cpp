#include "ErrorReportingApplication.h"
#include "MediaPlayer.h"
#include "OpenBoxes.h"

#include <QMessageBox>
#include <QTest>
#include <QTimer>

// Errors thrown inside event handlers reach one error box and the program goes on.
class TestErrorBox : public QObject
{
    Q_OBJECT
private slots:
    void handlerErrorShowsOneBox();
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

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestErrorBox test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_errorbox.moc"
