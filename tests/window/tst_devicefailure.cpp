// SPDX-License-Identifier: GPL-3.0-or-later
#include "shared/PlayerModel.h"
#include "tests/support/FormModel.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/ErrorReportingApplication.h"
#include "window/Guarded.h"

#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

// A failure the device meets by itself (playback stopped by a read error or a lost sound server)
// reaches the window's one error box once, from the poll, and the poll goes on following the
// device.
class TestDeviceFailure : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void failureIsToldOnceAndThePollGoesOn();
    void outagesDuringABoxAreToldOnlyIfTheyLast_data();
    void outagesDuringABoxAreToldOnlyIfTheyLast();
};

void TestDeviceFailure::initTestCase()
{
    static QTemporaryDir catalogDir;
    QVERIFY(catalogDir.isValid());
    qputenv("ZELTRIX_CATALOG", catalogDir.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
}

void TestDeviceFailure::failureIsToldOnceAndThePollGoesOn()
{
    auto owned = std::make_unique<SimulatedDrive>();
    SimulatedDrive& drive = *owned;
    drive.insertDisc(SimulatedDrive::audioDisc({60, 60}));
    TCDForm form(std::move(owned), CommandLine{});
    form.Ticker->stop();
    form.show();
    form.TickerTimer();
    drive.advance(5000);
    form.TickerTimer();
    QCOMPARE(formModel().PlayerState, psPlaying);

    QStringList told;
    QTimer closer; // answers every box as soon as it shows
    closer.setInterval(5);
    connect(&closer, &QTimer::timeout, this, [&told] {
        for (QMessageBox* box : openBoxes()) {
            told << box->text();
            box->accept();
        }
    });
    closer.start();
    form.Ticker->setInterval(50);
    form.Ticker->start();

    drive.failByItself(QStringLiteral("The disc could not be read: demo.bin has become shorter"));
    QTRY_COMPARE_WITH_TIMEOUT(told.size(), 1, 5000);
    QCOMPARE(told.first(),
             QStringLiteral("The disc could not be read: demo.bin has become shorter."));
    // The stopped layout plays the disc again, and the next polls follow it as usual.
    QTRY_COMPARE_WITH_TIMEOUT(formModel().PlayerState, psPlaying, 5000);
    QVERIFY(form.Ticker->isActive());
    drive.advance(1000);
    // Told once: five more polls, each of which could have told it again, bring no other box.
    QSignalSpy polls(form.Ticker, &QTimer::timeout);
    QTRY_VERIFY_WITH_TIMEOUT(polls.count() >= 5, 5000);
    // A box the last poll opened may not have been answered yet.
    QCOMPARE(told.size() + openBoxes().size(), 1);
}

void TestDeviceFailure::outagesDuringABoxAreToldOnlyIfTheyLast_data()
{
    QTest::addColumn<bool>("lastOutageLasts");
    QTest::newRow("all over") << false;
    QTest::newRow("the last lasts") << true;
}

// Four sound-server outages while a box about something else waits for the user: when it is
// answered, one box says the server is away if it still is, and none tells of outages over.
void TestDeviceFailure::outagesDuringABoxAreToldOnlyIfTheyLast()
{
    QFETCH(bool, lastOutageLasts);
    auto owned = std::make_unique<SimulatedDrive>();
    SimulatedDrive& drive = *owned;
    drive.insertDisc(SimulatedDrive::audioDisc({60, 60}));
    TCDForm form(std::move(owned), CommandLine{});
    form.Ticker->stop();
    form.show();
    // A tick as the ticker gives it, through the same guard.
    const auto pollOnce = Guarded(&form, &TCDForm::TickerTimer);
    pollOnce();

    drive.failByItself(QStringLiteral("The disc could not be read: demo.bin has become shorter"));
    pollOnce();
    QCOMPARE(openBoxes().size(), 1);
    const QPointer<QMessageBox> first = openBoxes().first();
    const QString lost = QStringLiteral("The connection to the sound server was lost.");
    for (int outage = 1; outage <= 4; ++outage) {
        drive.failUntilRecovered(lost);
        pollOnce();
        if (outage < 4 || !lastOutageLasts)
            drive.recover();
        pollOnce();
    }
    QCOMPARE(openBoxes(), QList<QMessageBox*>{first.data()});

    first->accept();
    // Comes after whatever the close has set going, and is shown unless a box is open by then.
    const QString later = QStringLiteral("A later error.");
    QTimer::singleShot(0, this, [later] { ErrorReportingApplication::ShowException(later); });
    QTRY_COMPARE(openBoxes().size(), 1);
    QCOMPARE(openBoxes().first()->text(), lastOutageLasts ? lost : later);
    openBoxes().first()->accept();
    QTRY_VERIFY(first.isNull());
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestDeviceFailure test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_devicefailure.moc"
