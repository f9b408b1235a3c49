// SPDX-License-Identifier: GPL-3.0-or-later
// The floor of any Qt Widgets program: one small window with one label, nothing else.
// With --step the label's text moves on every 200 ms, as the player's marquee does while a
// disc plays: the floor of a window that must repaint five times a second.
#include <QApplication>
#include <QLabel>
#include <QTimer>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello, world"));
    label.resize(247, 88);
    label.show();
    QTimer step;
    QObject::connect(&step, &QTimer::timeout, &label, [&label] {
        label.setText(label.text().size() < 6 && label.text().startsWith(QLatin1Char('>'))
                          ? label.text() + QLatin1Char('>')
                          : QStringLiteral(">"));
    });
    if (app.arguments().contains(QStringLiteral("--step")))
        step.start(200);
    return app.exec();
}
