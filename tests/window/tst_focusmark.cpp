// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/SimulatedDrive.h"
#include "window/Cd.h"
#include "window/SpeedButton.h"

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <memory>

// Every control of the main window shows that it has the focus with a mark that stands out:
// the mark's colour against the pixels around it, and against what the same pixels showed
// without the focus, at least 3:1 in relative luminance (WCAG's contrast for focus marks).
// Each control is drawn offscreen with and without the focus, and the pixels that differ are
// the mark.
class TestFocusMark : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void markStandsOut_data();
    void markStandsOut();
    void contrastIsWcags_data();
    void contrastIsWcags();

private:
    QTemporaryDir m_dir;
};

namespace {

double linear(int channel)
{
    const double s = channel / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
}

double luminance(QRgb colour)
{
    return 0.2126 * linear(qRed(colour)) + 0.7152 * linear(qGreen(colour)) +
           0.0722 * linear(qBlue(colour));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QRgb commonest(const QHash<QRgb, int>& counts)
{
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            best = it.key();
        }
    }
    return best;
}

using ControlOf = QWidget* (*)(TCDForm&);

} // namespace

void TestFocusMark::initTestCase()
{
    QVERIFY(m_dir.isValid());
    qputenv("ZELTRIX_CATALOG", QFile::encodeName(m_dir.filePath(QStringLiteral("zeltrix.ini"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
}

void TestFocusMark::contrastIsWcags_data()
{
    QTest::addColumn<QRgb>("a");
    QTest::addColumn<QRgb>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << qRgb(0, 0, 0) << qRgb(255, 255, 255) << 21.0;
    QTest::newRow("the same") << qRgb(192, 192, 192) << qRgb(192, 192, 192) << 1.0;
    QTest::newRow("navy border on black") << qRgb(0, 0, 102) << qRgb(0, 0, 0) << 1.19;
    QTest::newRow("black on the button face") << qRgb(0, 0, 0) << qRgb(192, 192, 192) << 11.54;
}

void TestFocusMark::contrastIsWcags()
{
    QFETCH(QRgb, a);
    QFETCH(QRgb, b);
    QFETCH(double, ratio);
    QVERIFY2(std::abs(contrast(a, b) - ratio) < 0.01, qPrintable(QString::number(contrast(a, b))));
}

void TestFocusMark::markStandsOut_data()
{
    QTest::addColumn<ControlOf>("control");
    QTest::newRow("track list") << ControlOf([](TCDForm& f) -> QWidget* { return f.TrackList; });
    QTest::newRow("play") << ControlOf([](TCDForm& f) -> QWidget* { return f.MMPlay; });
    QTest::newRow("pause, down") << ControlOf([](TCDForm& f) -> QWidget* { return f.MMPause; });
    QTest::newRow("next") << ControlOf([](TCDForm& f) -> QWidget* { return f.MMNext; });
    QTest::newRow("time display, down")
        << ControlOf([](TCDForm& f) -> QWidget* { return f.TimerMethod1; });
    QTest::newRow("play mode") << ControlOf([](TCDForm& f) -> QWidget* { return f.CDRepeat; });
    QTest::newRow("catalog, flat") << ControlOf([](TCDForm& f) -> QWidget* { return f.detay; });
    QTest::newRow("volume, flat") << ControlOf([](TCDForm& f) -> QWidget* { return f.Volume; });
    QTest::newRow("exit, flat") << ControlOf([](TCDForm& f) -> QWidget* { return f.power; });
}

void TestFocusMark::markStandsOut()
{
    QFETCH(ControlOf, control);
    auto drive = std::make_unique<SimulatedDrive>();
    SimulatedDrive& simulated = *drive;
    simulated.insertDisc(SimulatedDrive::audioDisc({60, 60, 60}));
    TCDForm form(std::move(drive), CommandLine{});
    form.setBackgroundPlayQuestion([] { return false; });
    form.Ticker->stop();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    form.TickerTimer();
    simulated.advance(1000);
    form.TickerTimer();
    QCOMPARE(form.model().PlayerState, psPlaying);
    if (control(form) == form.MMPause)
        QTest::mouseClick(form.MMPause, Qt::LeftButton);

    QWidget* const target = control(form);
    QVERIFY(target->isEnabled());
    QWidget* const elsewhere = target == form.MMEject ? form.MMPlay : form.MMEject;
    elsewhere->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(elsewhere->hasFocus());
    const QImage without = target->grab().toImage().convertToFormat(QImage::Format_RGB32);
    target->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(target->hasFocus());
    const QImage with = target->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(with.size(), without.size());

    const int w = with.width(), h = with.height();
    const auto marked = [&](int x, int y) { return with.pixel(x, y) != without.pixel(x, y); };
    QHash<QRgb, int> mark, before, around;
    int count = 0;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!marked(x, y))
                continue;
            ++count;
            ++mark[with.pixel(x, y)];
            ++before[without.pixel(x, y)];
            for (const QPoint step : {QPoint(1, 0), QPoint(-1, 0), QPoint(0, 1), QPoint(0, -1)}) {
                const QPoint n = QPoint(x, y) + step;
                if (n.x() >= 0 && n.y() >= 0 && n.x() < w && n.y() < h && !marked(n.x(), n.y()))
                    ++around[with.pixel(n)];
            }
        }
    }
    // A mark along at least a fifth of the control's outline (a dotted frame, partly over
    // the picture, is about half), seen against its surroundings.
    QVERIFY2(count >= 2 * (w + h) / 5, qPrintable(QStringLiteral("%1 pixels marked").arg(count)));
    const QRgb markColour = commonest(mark);
    const QRgb aroundColour = commonest(around);
    const QRgb beforeColour = commonest(before);
    const QString colours = QStringLiteral("mark #%1, around #%2, before #%3")
                                .arg(markColour & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                .arg(aroundColour & 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                .arg(beforeColour & 0xFFFFFF, 6, 16, QLatin1Char('0'));
    QVERIFY2(contrast(markColour, aroundColour) >= 3.0, qPrintable(colours));
    QVERIFY2(contrast(markColour, beforeColour) >= 3.0, qPrintable(colours));
}

QTEST_MAIN(TestFocusMark)
#include "tst_focusmark.moc"
