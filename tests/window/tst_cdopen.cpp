// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "shared/PlayerModel.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/FormControls.h"
#include "window/SpeedButton.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Opening a disc image without a drop: Ctrl+O's file dialog, a disc another start hands over,
// and what the window says while it has no disc. Offscreen, so the dialog is Qt's own.
class TestCdOpen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void controlOChoosesASheet_data();
    void controlOChoosesASheet();
    void handedOverDiscInUseIsNotOpenedAgain_data();
    void handedOverDiscInUseIsNotOpenedAgain();
    void noDiscSaysHowToOpenAnImage();

private:
    // The active window playing a disc of three tracks, or without a disc.
    void makeForm(bool withDisc);
    QString cueSheet(const QString& name) const;

    QTemporaryDir m_home;
    std::unique_ptr<TCDForm> m_form;
    SimulatedDrive* m_drive = nullptr;
    QStringList m_made; // what the window asked drivers for
};

void TestCdOpen::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(m_home.filePath(QStringLiteral("zeltrix.ini"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_home.path()));
}

void TestCdOpen::cleanup()
{
    m_form.reset();
    m_made.clear();
}

void TestCdOpen::makeForm(bool withDisc)
{
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    if (withDisc)
        m_drive->insertDisc(SimulatedDrive::audioDisc({10, 10, 10}));
    m_form = std::make_unique<TCDForm>(std::move(drive), CommandLine{});
    m_form->setBackgroundPlayQuestion([] { return false; });
    m_form->setDriverMaker([this](const QString& device) {
        m_made << device;
        auto image = std::make_unique<SimulatedDrive>();
        image->insertDisc(SimulatedDrive::audioDisc({20, 20}));
        return image;
    });
    m_form->Ticker->stop();
    m_form->show();
    m_form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_form.get()));
    m_form->TickerTimer();
    m_drive->advance(1000);
    m_form->TickerTimer();
    QCOMPARE(m_form->model().PlayerState, withDisc ? psPlaying : psNoDisc);
}

QString TestCdOpen::cueSheet(const QString& name) const
{
    const QString path = m_home.filePath(name);
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write("FILE \"disc.bin\" BINARY\n");
    return path;
}

void TestCdOpen::controlOChoosesASheet_data()
{
    QTest::addColumn<bool>("choose"); // or cancel
    QTest::addColumn<bool>("withDisc");
    QTest::newRow("chosen while a disc plays") << true << true;
    QTest::newRow("chosen without a disc") << true << false;
    QTest::newRow("cancelled while a disc plays") << false << true;
}

// The chosen sheet becomes the disc as a dropped one does; a cancel leaves everything.
void TestCdOpen::controlOChoosesASheet()
{
    QFETCH(bool, choose);
    QFETCH(bool, withDisc);
    const QString sheet = cueSheet(QStringLiteral("Seçilen Disk.cue"));
    makeForm(withDisc);
    const int tracksBefore = m_form->TrackList->count();
    const QString deviceBefore = m_form->CDPanel->driver().deviceName();

    QTest::keyClick(m_form.get(), Qt::Key_O, Qt::ControlModifier);
    QFileDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = m_form->findChild<QFileDialog*>()) && dialog->isVisible());
    QVERIFY(dialog->nameFilters().join(u' ').contains(QLatin1String("*.cue")));
    QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
    QVERIFY(m_form->findChildren<QMenuBar*>().isEmpty()); // the window's look stays
    m_form->TickerTimer(); // the window goes on while the dialog is open

    if (!choose) {
        dialog->reject();
        QTRY_VERIFY(!m_form->findChild<QFileDialog*>());
        QCoreApplication::processEvents();
        QVERIFY(m_made.isEmpty());
        QCOMPARE(m_form->CDPanel->driver().deviceName(), deviceBefore);
        QCOMPARE(m_form->TrackList->count(), tracksBefore);
        QCOMPARE(m_form->model().PlayerState, psPlaying);
        return;
    }
    dialog->selectFile(sheet);
    static_cast<QDialog*>(dialog)->accept(); // as the Open button does
    QTRY_COMPARE(m_made, QStringList{sheet});
    QCOMPARE(m_form->model().PlayerState, psInitial);
    m_form->TickerTimer();
    QCOMPARE(m_form->TrackList->count(), 2);
    QVERIFY(!m_form->findChild<QFileDialog*>());
}

void TestCdOpen::handedOverDiscInUseIsNotOpenedAgain_data()
{
    QTest::addColumn<bool>("play");
    QTest::newRow("without /play") << false;
    QTest::newRow("with /play") << true;
}

// Started again with the disc it plays, the player does not stop the music to open it afresh;
// /play plays it when it stands.
void TestCdOpen::handedOverDiscInUseIsNotOpenedAgain()
{
    QFETCH(bool, play);
    makeForm(true);
    QTest::mouseClick(m_form->MMStop, Qt::LeftButton);
    QCOMPARE(m_form->model().PlayerState, psStopped);
    m_drive->clearLog();
    m_form->openHandedOverDisc(m_form->CDPanel->FileName, play);
    QCoreApplication::processEvents();
    QVERIFY(m_made.isEmpty());
    QCOMPARE(m_drive->log().contains(QStringLiteral("play")), play);
}

// Without a drive or disc the window stays as it is, and its display's tip says how to open an
// image; a disc takes the tip away.
void TestCdOpen::noDiscSaysHowToOpenAnImage()
{
    makeForm(false);
    QVERIFY(m_form->isVisible());
    QVERIFY2(m_form->Panel1->toolTip().contains(QLatin1String("Ctrl+O")),
             qPrintable(m_form->Panel1->toolTip()));
    QVERIFY(m_form->Panel1->toolTip().startsWith(QStringLiteral("CD yok.")));
    m_drive->insertDisc(SimulatedDrive::audioDisc({10, 10}));
    m_form->TickerTimer();
    QCOMPARE(m_form->TrackList->count(), 2);
    QCOMPARE(m_form->Panel1->toolTip(), QString());
}

QTEST_MAIN(TestCdOpen)
#include "tst_cdopen.moc"
