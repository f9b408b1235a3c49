#include <QApplication>
#include <QLabel>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QLabel window(QStringLiteral("Zeltrix CD Player"));
    window.setWindowTitle(QStringLiteral("Zeltrix CD Player"));
    window.resize(253, 113);
    window.show();
    return app.exec();
}
