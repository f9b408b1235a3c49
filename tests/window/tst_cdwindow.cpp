// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/MediaPlayer.h"
#include "record/LocalPath.h"
#include "shared/PlayerModel.h"
#include "tests/support/CodePageFolder.h"
#include "tests/support/CutText.h"
#include "tests/support/OpenBoxes.h"
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/CdTitle.h"
#include "window/ErrorReportingApplication.h"
#include "window/SpeedButton.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// The main window offscreen over a simulated drive: what is dropped on it, its title, its
// start while minimised. Ticks are direct calls.
class TestCdWindow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void droppedCueSheetBecomesTheDisc_data();
    void droppedCueSheetBecomesTheDisc();
    void droppedOtherThingsAreRefused_data();
    void droppedOtherThingsAreRefused();
    void droppedSheetThatHasGoneIsTold_data();
    void droppedSheetThatHasGoneIsTold();
    void droppedSheetThatCannotOpenKeepsTheDisc();
    void windowFollowsTheDiscUnderAnOpenBox();
    void desktopTitle_data();
    void desktopTitle();
    void titleOfAPlayingWindow();
    void minimisedWindowGrowsUnseen_data();
    void minimisedWindowGrowsUnseen();
    void droppedDownListScrollsAndFollows();

private:
    std::unique_ptr<TCDForm> makeForm();
    // Drags `data` over the window and drops it there; true when the window took it.
    static bool drop(TCDForm& form, QMimeData& data);
    // A sheet in the test's folder, or in a folder in it named in code page 1254.
    QString cueSheet(const QString& name, bool inCodePageFolder = false) const;

    QTemporaryDir m_home;
    QStringList m_made;    // the cue sheets the window asked drivers for
    QString m_openRefusal; // what the dropped image's driver says when it cannot open, if set
    SimulatedDrive* m_drive = nullptr;
};

void TestCdWindow::initTestCase()
{
    QVERIFY(m_home.isValid());
    qputenv("ZELTRIX_CATALOG", m_home.filePath(QStringLiteral("zeltrix.ini")).toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", m_home.path().toLocal8Bit());
}

void TestCdWindow::init()
{
    m_made.clear();
    m_openRefusal.clear();
}

std::unique_ptr<TCDForm> TestCdWindow::makeForm()
{
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    drive->insertDisc(SimulatedDrive::audioDisc({10, 10, 10}));
    auto form = std::make_unique<TCDForm>(std::move(drive), CommandLine{});
    form->setDriverMaker([this](const QString& cueSheet) {
        m_made << cueSheet;
        auto image = std::make_unique<SimulatedDrive>();
        image->insertDisc(SimulatedDrive::audioDisc({20, 20}));
        if (!m_openRefusal.isEmpty())
            image->refuse(QStringLiteral("open"), 7, m_openRefusal);
        return image;
    });
    return form;
}

bool TestCdWindow::drop(TCDForm& form, QMimeData& data)
{
    const QPoint at(40, 40);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form, &dropped);
    return dropped.isAccepted();
}

QString TestCdWindow::cueSheet(const QString& name, bool inCodePageFolder) const
{
    QString folder = m_home.path();
    if (inCodePageFolder) {
        folder = LocalPath::fromNative(QFile::encodeName(folder) + '/' + CodePageFolder::kMusic);
        if (!LocalPath::exists(folder))
            CodePageFolder::make(m_home.path());
    }
    const QString path = folder + u'/' + name;
    CodePageFolder::write(path, "FILE \"disc.bin\" BINARY\n");
    return path;
}

namespace {

// The URL of a dropped file, as file managers give it: the name's bytes percent-escaped.
QUrl droppedUrl(const QString& path)
{
    return LocalPath::keepsBytes(path) ? CodePageFolder::fileUrl(path) : QUrl::fromLocalFile(path);
}

} // namespace

void TestCdWindow::droppedCueSheetBecomesTheDisc_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("inCodePageFolder"); // "Müzik" named with the byte 0xFC
    QTest::newRow("file manager's URL") << "url" << false;
    QTest::newRow("file: URI as text") << "uri" << false;
    QTest::newRow("path as text") << "path" << false;
    QTest::newRow("file manager's URL, code page folder") << "url" << true;
    QTest::newRow("file: URI as text, code page folder") << "uri" << true;
}

// Dropped while another disc plays, the image's disc takes its place, as --device would have
// made it: the next poll loads and plays it.
void TestCdWindow::droppedCueSheetBecomesTheDisc()
{
    QFETCH(QString, how);
    QFETCH(bool, inCodePageFolder);
    const QString sheet = cueSheet(QStringLiteral("Dropped Disc.CUE"), inCodePageFolder);
    auto form = makeForm();
    form->show();
    form->TickerTimer();
    QCOMPARE(form->TrackList->count(), 3);

    QMimeData data;
    if (how == QLatin1String("url"))
        data.setUrls({droppedUrl(sheet)});
    else if (how == QLatin1String("uri"))
        data.setText(droppedUrl(sheet).toString(QUrl::FullyEncoded));
    else
        data.setText(sheet);
    QVERIFY(drop(*form, data));
    QTRY_COMPARE(m_made, QStringList{sheet});
    QCOMPARE(form->TrackList->count(), 0); // the old disc has gone at once
    QCOMPARE(form->model().PlayerState, psInitial);
    QCOMPARE(form->CDPanel->FileName, form->CDPanel->driver().deviceName());
    form->TickerTimer();
    QCOMPARE(form->TrackList->count(), 2);
    QCOMPARE(form->TrackList->currentIndex(), 0);
    QCOMPARE(form->model().PlayerState,
             psStopped); // and Play has been sent, as for any disc put in
}

void TestCdWindow::droppedOtherThingsAreRefused_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("a drive") << "/dev/sr0";
    QTest::newRow("a drive's URI") << "cdda://sr0";
    QTest::newRow("not a cue sheet") << "/tmp/disc.bin";
    QTest::newRow("remote cue sheet") << "https://example.invalid/disc.cue";
}

void TestCdWindow::droppedOtherThingsAreRefused()
{
    QFETCH(QString, text);
    auto form = makeForm();
    form->TickerTimer();
    QMimeData data;
    data.setText(text);
    QVERIFY(!drop(*form, data));
    QCoreApplication::processEvents();
    QVERIFY(m_made.isEmpty());
    QCOMPARE(form->TrackList->count(), 3);
}

void TestCdWindow::droppedSheetThatHasGoneIsTold_data()
{
    QTest::addColumn<QString>("becomes");
    QTest::addColumn<QString>("told");
    QTest::addColumn<bool>("inCodePageFolder"); // "Müzik" named with the byte 0xFC
    QTest::newRow("gone") << "gone"
                          << "The file %1 does not exist" << false;
    QTest::newRow("a FIFO") << "fifo"
                            << "%1 is not a plain file" << false;
    QTest::newRow("a folder") << "folder"
                              << "%1 is not a plain file" << false;
    QTest::newRow("a device") << "device"
                              << "%1 is not a plain file" << false;
    QTest::newRow("gone from a code page folder") << "gone"
                                                  << "The file %1 does not exist" << true;
}

// A sheet that went between the drag and the drop is told as a missing file, one that became
// something else as no plain file, and neither is read; the disc in use stays. The box reads a
// folder's byte 0xFC as the code page does.
void TestCdWindow::droppedSheetThatHasGoneIsTold()
{
    QFETCH(QString, becomes);
    QFETCH(QString, told);
    QFETCH(bool, inCodePageFolder);
    const QString sheet = cueSheet(QStringLiteral("gone.cue"), inCodePageFolder);
    const QString shown =
        inCodePageFolder ? m_home.filePath(QStringLiteral("Müzik/gone.cue")) : sheet;
    auto form = makeForm();
    form->TickerTimer();
    QMimeData data;
    data.setUrls({droppedUrl(sheet)});
    const QByteArray native = LocalPath::toNative(sheet);
    QCOMPARE(::unlink(native.constData()), 0);
    if (becomes == u"fifo")
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    else if (becomes == u"folder")
        QVERIFY(QDir().mkdir(sheet));
    else if (becomes == u"device")
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), sheet));
    BoxCloser boxes;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Error: ") + told.arg(shown)));
    QVERIFY(drop(*form, data));
    QTRY_COMPARE(boxes.told, QStringList{told.arg(shown) + u'.'});
    QVERIFY(m_made.isEmpty());
    QCOMPARE(form->TrackList->count(), 3);
    if (becomes != u"gone")
        QVERIFY(QDir(sheet).exists() ? QDir().rmdir(sheet) : QFile::remove(sheet));
}

// A sheet that is there but cannot be played (a missing BIN, a TRACK 00, garbage) is told once,
// and the disc that was playing plays on: it is still listed, still polled, still ejects.
void TestCdWindow::droppedSheetThatCannotOpenKeepsTheDisc()
{
    const QString sheet = cueSheet(QStringLiteral("broken.cue"));
    m_openRefusal = QStringLiteral("The cue sheet names a file that is not there: disc.bin");
    auto form = makeForm();
    form->show();
    form->TickerTimer();
    m_drive->advance(1000);
    form->TickerTimer();
    QCOMPARE(form->model().PlayerState, psPlaying);
    const QString playing = form->CDPanel->driver().deviceName();

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(sheet)});
    BoxCloser boxes;
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Error: ") + m_openRefusal));
    QVERIFY(drop(*form, data));
    QTRY_COMPARE(boxes.told, QStringList{m_openRefusal + QLatin1Char('.')});
    QCOMPARE(m_made, QStringList{sheet}); // asked for once, and not again by the poll

    QCOMPARE(form->CDPanel->driver().deviceName(), playing);
    QCOMPARE(form->TrackList->count(), 3);
    QCOMPARE(form->model().PlayerState, psPlaying);
    m_drive->advance(10000);
    form->TickerTimer();
    QCOMPARE(form->model().CurrentTrack, 2); // the old disc is still followed
    QCOMPARE(m_made, QStringList{sheet});
    form->MMEject->Click();
    QVERIFY(m_drive->doorOpen());
    QCOMPARE(boxes.told.size(), 1);
}

// A failure the poll tells is left unanswered: under its box the window goes on following the
// disc as without it (the time, the next track, a disc taken out and another put in), says a
// second failure in the log only, and takes no click until the box is answered.
void TestCdWindow::windowFollowsTheDiscUnderAnOpenBox()
{
    auto form = makeForm(); // three tracks of ten seconds, the first from 2000 ms
    form->show();
    form->TickerTimer();
    m_drive->advance(1000);
    form->TickerTimer();
    QCOMPARE(form->model().PlayerState, psPlaying);
    QVERIFY(form->Ticker->isActive()); // the real poll from here on

    QTest::ignoreMessage(QtWarningMsg, "Error: The disc could not be read");
    m_drive->failByItself(QStringLiteral("The disc could not be read"));
    QTRY_VERIFY(qobject_cast<QMessageBox*>(QApplication::activeModalWidget()));
    const QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QCOMPARE(box->text(), QStringLiteral("The disc could not be read."));
    QCOMPARE(box->windowModality(), Qt::ApplicationModal);
    // The stopped layout plays on from where the drive stood, as without a box.
    QTRY_COMPARE(form->model().PlayerState, psPlaying);

    m_drive->advance(2000);
    QTRY_COMPARE(form->Label4->text(), QStringLiteral("00:03"));
    m_drive->advance(8000);
    QTRY_COMPARE(form->model().CurrentTrack, 2);
    QTRY_COMPARE(form->Label4->text(), QStringLiteral("00:01"));
    QCOMPARE(form->TrackList->currentIndex(), 1);
    QCOMPARE(form->applicationTitle(), QStringLiteral("CD Player:02 00.01 "));
    QCOMPARE(form->windowHandle()->title(), QStringLiteral("02 00.01 \u2014 Zeltrix CD Player"));

    QTest::ignoreMessage(QtWarningMsg, "Error (not shown, a box is open): The drive stalled");
    m_drive->clearLog();
    m_drive->failByItself(QStringLiteral("The drive stalled"));
    QTRY_COMPARE(m_drive->log(), QStringList{QStringLiteral("play")});
    QTRY_COMPARE(form->model().PlayerState, psPlaying);
    QCOMPARE(openBoxes(), QList<QMessageBox*>{box.data()});

    m_drive->removeDisc();
    QTRY_COMPARE(form->model().PlayerState, psNoDisc);
    QCOMPARE(form->TrackList->count(), 0);
    m_drive->insertDisc(SimulatedDrive::audioDisc({20, 20}));
    QTRY_COMPARE(form->model().PlayerState, psPlaying);
    QCOMPARE(form->TrackList->count(), 2);
    QCOMPARE(form->model().CurrentTrack, 1);

    // The user's click on Stop goes nowhere while the box stands, and stops the disc after.
    const QPoint stop = form->MMStop->mapTo(form.get(), form->MMStop->rect().center());
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, stop);
    QCOMPARE(form->model().PlayerState, psPlaying);
    QCOMPARE(box.data(), QApplication::activeModalWidget());
    box->accept();
    QTRY_VERIFY(box.isNull());
    QVERIFY(openBoxes().isEmpty());
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
    QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, stop);
    QCOMPARE(form->model().PlayerState, psStopped);
    QCOMPARE(m_drive->state(), DeviceMode::Stopped);
    QVERIFY(form->Ticker->isActive());
}

void TestCdWindow::desktopTitle_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("applicationTitle");
    QTest::addColumn<QString>("title");
    QTest::newRow("before any disc") << "Zeltrix CD Player"
                                     << ""
                                     << "Zeltrix CD Player";
    QTest::newRow("a named track") << "Açılış Şarkısı"
                                   << "CD Player:02 01.23 Açılış Şarkısı"
                                   << "02 01.23 Açılış Şarkısı";
    QTest::newRow("an unnamed track") << "Zeltrix CD Player"
                                      << "CD Player:01 00.05 "
                                      << "01 00.05 \u2014 Zeltrix CD Player";
    QTest::newRow("the disc has gone") << "Zeltrix CD Player"
                                       << "CD Player:03 02.10 Son"
                                       << "03 02.10 Son \u2014 Zeltrix CD Player";
    QTest::newRow("remaining time") << "Kapanış"
                                    << "CD Player:05 -1.-5 Kapanış"
                                    << "05 -1.-5 Kapanış";
    QTest::newRow("name with spaces") << "A B C"
                                      << "CD Player:10 10.10 A B C"
                                      << "10 10.10 A B C";
}

// Nothing shown twice, the track and time first: "02 01.23" leads whatever the title bar cuts.
void TestCdWindow::desktopTitle()
{
    QFETCH(QString, caption);
    QFETCH(QString, applicationTitle);
    QFETCH(QString, title);
    QCOMPARE(DesktopWindowTitle(caption, applicationTitle), title);
}

// The window as the desktop sees it while a named track plays; the application title that
// other copies ask for keeps its prefix.
void TestCdWindow::titleOfAPlayingWindow()
{
    auto form = makeForm();
    form->Loop().setCatalogReader([](const QString&, TDiscRecord& disc) {
        disc.trackRef(1).Name = TShortText::fromString(QStringLiteral("Açılış Şarkısı"));
        return true;
    });
    form->show();
    QCOMPARE(form->windowHandle()->title(), QStringLiteral("Zeltrix CD Player"));
    form->TickerTimer();
    m_drive->advance(1000);
    form->TickerTimer();
    form->TickerTimer();
    QCOMPARE(form->model().PlayerState, psPlaying);
    QCOMPARE(form->windowTitle(), QStringLiteral("Açılış Şarkısı"));
    QCOMPARE(form->applicationTitle(), QStringLiteral("CD Player:01 00.01 Açılış Şarkısı"));
    QCOMPARE(form->windowHandle()->title(), QStringLiteral("01 00.01 Açılış Şarkısı"));

    // Ejected, the title tells of no gone disc: the program's name alone, as before the first.
    // Other copies still find the player by the application title the disc left.
    form->MMEject->Click();
    QCOMPARE(form->windowHandle()->title(), QStringLiteral("Zeltrix CD Player"));
    QCOMPARE(form->applicationTitle(), QStringLiteral("CD Player:01 00.01 Açılış Şarkısı"));
    // The same disc put back shows its track count and length again, as any disc loaded does.
    m_drive->setDoorOpen(false);
    form->TickerTimer();
    QCOMPARE(form->windowHandle()->title(), QStringLiteral("03 00.30 \u2014 Açılış Şarkısı"));
}

void TestCdWindow::minimisedWindowGrowsUnseen_data()
{
    QTest::addColumn<bool>("startMinimised");
    QTest::addColumn<int>("ticksBefore"); // growth ticks seen before the user minimises
    QTest::newRow("started with --minimized") << true << 0;
    QTest::newRow("minimised while growing") << false << 10;
}

// The opening growth never touches a minimised window, which a desktop would restore when it
// is resized; it goes on unseen, and the window shows its grown height once it is restored.
void TestCdWindow::minimisedWindowGrowsUnseen()
{
    QFETCH(bool, startMinimised);
    QFETCH(int, ticksBefore);
    auto drive = std::make_unique<SimulatedDrive>();
    drive->insertDisc(SimulatedDrive::audioDisc({10, 10, 10}));
    CommandLine options;
    if (startMinimised)
        options.showCommand = SW_SHOWMINNOACTIVE;
    TCDForm form(std::move(drive), options);
    form.ShowAtStart();
    QVERIFY(form.gosteri->isActive()); // a disc is there: the window grows
    form.gosteri->stop();              // its ticks are direct calls here
    for (int i = 0; i < ticksBefore; ++i)
        form.gosteriTimer();
    QCOMPARE(form.Height(), 113 + 3 * ticksBefore);
    if (!startMinimised)
        form.showMinimized();
    QCoreApplication::processEvents();
    QVERIFY(form.isMinimized());
    const QSize minimisedSize = form.size();
    for (int i = ticksBefore; i < 54; ++i)
        form.gosteriTimer();
    QCOMPARE(form.Height(), 275);
    QVERIFY(form.isMinimized());
    QCOMPARE(form.size(), minimisedSize);
    form.showNormal();
    QCoreApplication::processEvents();
    QCOMPARE(form.height() + TCDForm::kFrameHeight, 275);
    QCOMPARE(form.Height(), 275);
}

// Twelve tracks with long names: the open list cuts each line at its edge, scrolls, and its
// highlight moves when the track changes while it is open.
void TestCdWindow::droppedDownListScrollsAndFollows()
{
    auto drive = std::make_unique<SimulatedDrive>();
    m_drive = drive.get();
    drive->insertDisc(SimulatedDrive::audioDisc(QList<int>(12, 10)));
    TCDForm form(std::move(drive), CommandLine{});
    form.Loop().setCatalogReader([](const QString&, TDiscRecord& disc) {
        for (int k = 1; k <= disc.TrackCount; ++k)
            disc.trackRef(k).Name =
                TShortText::fromString(QStringLiteral("Birinci Parçanın Sesinin Kesildiği Yer"));
        return true;
    });
    form.show();
    form.TickerTimer();
    QCOMPARE(form.TrackList->count(), 12);
    form.TrackList->showPopup();
    QAbstractItemView* view = form.TrackList->view();
    QTRY_VERIFY(view->isVisible());
    QCOMPARE(view->textElideMode(), Qt::ElideNone);
    // Cut at the edge, not shortened in the middle: the line begins as the name does.
    const QImage lines = view->viewport()->grab().toImage();
    const QRect line = view->visualRect(view->model()->index(0, 0)) & view->viewport()->rect();
    QVERIFY(TextReachesRightEdge(lines, line));
    QVERIFY(view->verticalScrollBar()->isVisible());
    QCOMPARE(view->currentIndex().row(), 0);
    form.SelectTrack(2);
    QCOMPARE(view->currentIndex().row(), 1);
    form.SelectTrack(12);
    QCOMPARE(view->currentIndex().row(), 11);
    form.TrackList->hidePopup();
}

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    TestCdWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_cdwindow.moc"
