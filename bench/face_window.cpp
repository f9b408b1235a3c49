// SPDX-License-Identifier: GPL-3.0-or-later
// The second floor of the player's start: the main window's face (the same controls, fonts,
// colours and pictures, built by the window's own code) at the size and place the player first
// shows it, with no device, catalog, sound server or D-Bus behind it. What the player takes
// from exec to its first paint beyond this is the player's own work.
#include "window/CdFace.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

int main(int argc, char** argv)
{
    // As the player starts: its window is painted through the X socket, not shared memory.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("zeltrix-cdplayer"));
    QWidget window(nullptr, CdFace::kWindowFlags);
    CdFace face;
    face.buildFace(&window, &window);
    face.SetPanelColours();
    window.setFixedSize(CdFace::kWidth - CdFace::kFrameWidth,
                        CdFace::kStartHeight - CdFace::kFrameHeight);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        window.move(screen->availableGeometry().center() -
                    QPoint(CdFace::kWidth / 2, CdFace::kStartHeight / 2));
    window.show();
    return app.exec();
}
