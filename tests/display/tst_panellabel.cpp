// SPDX-License-Identifier: GPL-3.0-or-later
#include "display/PanelLabel.h"

#include <QApplication>
#include <QImage>
#include <QTest>

// A panel label must look exactly like the QLabel it stands for, whatever it showed before.
class TestPanelLabel : public QObject
{
    Q_OBJECT
private slots:
    void looksLikeALabel_data();
    void looksLikeALabel();
    void followsItsFontAndColours();

private:
    static void dress(QLabel& label, const QFont& font, const QColor& colour);
    static QImage picture(QWidget& widget) { return widget.grab().toImage(); }
};

void TestPanelLabel::dress(QLabel& label, const QFont& font, const QColor& colour)
{
    label.setFixedSize(60, 23);
    label.setFont(font);
    QPalette palette = label.palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Window, Qt::black);
    label.setPalette(palette);
    label.setAutoFillBackground(true);
    label.setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TestPanelLabel::looksLikeALabel_data()
{
    QTest::addColumn<QStringList>("texts"); // shown in turn; the last is compared
    QTest::addColumn<int>("pixels");
    QTest::addColumn<bool>("bold");
    QTest::newRow("marquee") << QStringList{">"} << 13 << true;
    QTest::newRow("marquee after a full round")
        << QStringList{">", ">>", ">>>", ">>>>", ">>>>>", ">>>>>>", ">"} << 13 << true;
    QTest::newRow("time") << QStringList{"01:05", "01:06"} << 24 << false;
    QTest::newRow("negative time") << QStringList{"00:-2"} << 24 << false;
    QTest::newRow("Turkish letters") << QStringList{"Parça :12 : 03"} << 13 << true;
    QTest::newRow("too long for the label")
        << QStringList{"Şarkının adı bu etikete sığmayacak kadar uzun"} << 11 << true;
    QTest::newRow("emptied") << QStringList{"Intro", ""} << 11 << true;
    QTest::newRow("back to an earlier text") << QStringList{"Intro", "Son", "Intro"} << 11 << true;
    QTest::newRow("kept picture") << QStringList{"Intro", "Son", "Intro", "Son", "Intro"} << 11
                                  << true;
}

void TestPanelLabel::looksLikeALabel()
{
    QFETCH(QStringList, texts);
    QFETCH(int, pixels);
    QFETCH(bool, bold);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    QLabel plain;
    PanelLabel panel(QString{});
    dress(plain, font, Qt::yellow);
    dress(panel, font, Qt::yellow);
    for (const QString& text : texts) {
        panel.setText(text);
        picture(panel); // paints, so the label keeps a picture of this text
    }
    plain.setText(texts.last());
    QCOMPARE(picture(panel), picture(plain));
}

void TestPanelLabel::followsItsFontAndColours()
{
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPixelSize(13);
    QLabel plain(QStringLiteral("00:00:00"));
    PanelLabel panel(QStringLiteral("00:00:00"));
    dress(plain, font, Qt::cyan);
    dress(panel, font, Qt::cyan);
    picture(panel);
    font.setBold(true);
    dress(plain, font, Qt::green);
    dress(panel, font, Qt::green);
    QCOMPARE(picture(panel), picture(plain));
    panel.setEnabled(false);
    plain.setEnabled(false);
    QCOMPARE(picture(panel), picture(plain));
}

QTEST_MAIN(TestPanelLabel)
#include "tst_panellabel.moc"
