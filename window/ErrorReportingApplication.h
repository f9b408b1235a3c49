// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "record/UserError.h"

#include <QApplication>
#include <exception>
#include <functional>

// The application object: an error thrown by an event handler ends that handler only. Its
// message is shown in an error box captioned with the application title, and the program goes
// on with the next event. The box is application-modal but does not wait: ShowException returns
// at once, and the window goes on following the disc while the box waits for the user.
//
// One box is open at a time, so a poll that fails on every tick cannot stack boxes. An error that
// comes while a box is open and is over at once (a command refused) is logged only. One that
// lasts (the sound server gone) is held, once for each text, and shown when the box is closed if
// it still holds then; one that is over by then is logged only. So what a box says is true when
// it shows, and no box tells of a failure long over.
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
    // A failure that lasts while `holds` says so.
    static void ShowFailure(const QString& message, const UserError::Holds& holds);
    // The error's message in the error box; a UserError's test of whether it holds with it.
    static void ReportError(const std::exception& error);

    // Where the box's caption, the application title, comes from; applicationDisplayName()
    // unless set. The main window keeps the title itself, so no dialog gets it appended.
    using TitleSource = std::function<QString()>;
    static void setTitleSource(TitleSource source);
    // Runs before every error box shows: what other copies wait for is let go of first, as the
    // box may stand for as long as the user likes.
    static void setBeforeErrorBox(std::function<void()> hook);
};
