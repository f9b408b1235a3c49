// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class TBevel;
class TPanel;
class TSpeedButton;

// What the main window looks like and nothing else: its controls with their places, fonts,
// colours and pictures, built on a plain widget. The window (TCDForm) gives them their work;
// the start-up benchmark's second floor (bench/face_window.cpp) shows them with none, so the
// difference between the two is what the player itself adds before its first paint.
// Heights are whole-window heights as the rest of the program counts them (113 at start, 110
// folded, 275 full); the client area is that less the title bar and borders of a classic
// desktop window.
class CdFace
{
public:
    static constexpr int kFrameWidth = 6;   // two borders of 3
    static constexpr int kFrameHeight = 25; // title bar of 19 and two borders of 3
    static constexpr int kFullHeight = 275;
    static constexpr int kFoldedHeight = 110;
    static constexpr int kStartHeight = 113;
    static constexpr int kWidth = 253;
    static constexpr Qt::WindowFlags kWindowFlags =
        Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;

    // Builds the controls on `window` and gives it its caption, icon, font and colours. The
    // panel's labels and the name under the panels pass their mouse events through `clicks`.
    void buildFace(QWidget* window, QObject* clicks);
    // Black and lime for the disc panel and the track list on every desktop.
    void SetPanelColours();

    // Controls, in the form's order.
    QComboBox* TrackList = nullptr;
    TSpeedButton* TimerMethod1 = nullptr;
    TSpeedButton* TimerMethod2 = nullptr;
    TSpeedButton* TrackOnce = nullptr;
    TSpeedButton* TrackRepeat = nullptr;
    TSpeedButton* TimerMethod3 = nullptr;
    TSpeedButton* TimerMethod4 = nullptr;
    TSpeedButton* CDOnce = nullptr;
    TSpeedButton* CDRepeat = nullptr;
    TBevel* Bevel2 = nullptr;
    TBevel* Bevel3 = nullptr;
    TBevel* Bevel4 = nullptr;
    TBevel* Bevel1 = nullptr;
    TSpeedButton* Volume = nullptr;
    TSpeedButton* MMPlay = nullptr;
    TSpeedButton* MMPause = nullptr;
    TSpeedButton* MMStop = nullptr;
    TSpeedButton* MMForward = nullptr;
    TSpeedButton* MMRewind = nullptr;
    TSpeedButton* MMNext = nullptr;
    TSpeedButton* MMPrev = nullptr;
    TSpeedButton* MMEject = nullptr;
    QLabel* Label7 = nullptr;
    TBevel* Bevel5 = nullptr;
    TSpeedButton* power = nullptr;
    TPanel* Panel1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    TPanel* Panel2 = nullptr;
    QLabel* TitleOfCD = nullptr;
    QLabel* Sanatci = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* Label8 = nullptr;
    TSpeedButton* detay = nullptr;
};
