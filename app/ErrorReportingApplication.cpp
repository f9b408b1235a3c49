/*
 * Shows exceptions that escape an event handler in a message box, so that the event loop carries
 * on. notify wraps Qt's delivery of an event and hands the text of what it catches to
 * ShowException, which lets ErrorBoxText end it with a full stop.
 */
#include "ErrorReportingApplication.h"

#include "Catalog.h"
#include "MediaPlayer.h"

#include <QMessageBox>
#include <exception>

ErrorReportingApplication::ErrorReportingApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{}

bool ErrorReportingApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const EMCIDeviceError& error) {
        ShowException(error.message());
    } catch (const EIniFileException& error) {
        ShowException(error.message());
    } catch (const std::exception& error) {
        ShowException(QString::fromUtf8(error.what()));
    }
    return false;
}

QString ErrorReportingApplication::ErrorBoxText(const QString& message)
{
    if (message.isEmpty() || message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}

void ErrorReportingApplication::ShowException(const QString& message)
{
    // The box runs its own event loop, so another handler may throw while it is open; that message
    // is dropped, not stacked.
    static bool showing = false;
    if (showing)
        return;
    showing = true;
    QMessageBox::critical(nullptr, applicationDisplayName(), ErrorBoxText(message));
    showing = false;
}
