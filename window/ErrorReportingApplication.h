// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QApplication>
#include <exception>
#include <functional>

// The application object: an error thrown by an event handler ends that handler only. Its
// message is shown in an error box captioned with the application title, and the program goes
// on with the next event. The box is application-modal but does not wait: ShowException returns
// at once, and the window goes on following the disc while the box waits for the user. While one
// box is open, further errors are logged only, so a poll that fails on every tick cannot stack
// boxes.
class ErrorReportingApplication : public QApplication
{
    Q_OBJECT
public:
    ErrorReportingApplication(int& argc, char** argv);
    ~ErrorReportingApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // "No MCI device open" becomes "No MCI device open."
    static QString ErrorBoxText(const QString& message);
    static void ShowException(const QString& message);
    // The error's message in the error box.
    static void ReportError(const std::exception& error);

    // Where the box's caption, the application title, comes from; applicationDisplayName()
    // unless set. The main window keeps the title itself, so no dialog gets it appended.
    using TitleSource = std::function<QString()>;
    static void setTitleSource(TitleSource source);
    // Runs before every error box shows: what other copies wait for is let go of first, as the
    // box may stand for as long as the user likes.
    static void setBeforeErrorBox(std::function<void()> hook);
};
