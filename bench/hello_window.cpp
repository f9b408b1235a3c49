// The floor of any Qt Widgets program: one small window with one label, nothing else.
#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("Hello, world"));
    label.resize(247, 88);
    label.show();
    return app.exec();
}
