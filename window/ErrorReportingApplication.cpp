// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ErrorReportingApplication.h"

#include "window/WindowLog.h"

#include <QMessageBox>
#include <QPointer>
#include <exception>

namespace {

// The error box showing now; null when none is.
QPointer<QMessageBox>& openErrorBox()
{
    static QPointer<QMessageBox> box;
    return box;
}

} // namespace

ErrorReportingApplication::ErrorReportingApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{}

ErrorReportingApplication::~ErrorReportingApplication()
{
    // A box left open when the program ends has no parent that would take it along.
    delete openErrorBox().data();
}

bool ErrorReportingApplication::notify(QObject* receiver, QEvent* event)
{
    // The window's handlers are connected through Guarded(); this catches what else escapes.
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ReportError(error);
    }
    return false;
}

void ErrorReportingApplication::ReportError(const std::exception& error)
{
    // Device and catalog errors carry their message as UTF-8 in what().
    ShowException(QString::fromUtf8(error.what()));
}

QString ErrorReportingApplication::ErrorBoxText(const QString& message)
{
    if (message.isEmpty() || message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}

namespace {

ErrorReportingApplication::TitleSource& titleSource()
{
    static ErrorReportingApplication::TitleSource source;
    return source;
}

std::function<void()>& beforeErrorBox()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void ErrorReportingApplication::setTitleSource(TitleSource source)
{
    titleSource() = std::move(source);
}

void ErrorReportingApplication::setBeforeErrorBox(std::function<void()> hook)
{
    beforeErrorBox() = std::move(hook);
}

void ErrorReportingApplication::ShowException(const QString& message)
{
    // Every failure the user is told of is in the log too, also one that an open box hides.
    if (openErrorBox()) {
        qCWarning(lcWindow).noquote() << "Error (not shown, a box is open):" << message;
        return;
    }
    qCWarning(lcWindow).noquote() << "Error:" << message;
    const QString caption = titleSource() ? titleSource()() : applicationDisplayName();
    auto* box =
        new QMessageBox(QMessageBox::Critical, caption, ErrorBoxText(message), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal); // no click reaches the window until OK
    openErrorBox() = box;
    QObject::connect(box, &QDialog::finished, box, [] { openErrorBox() = nullptr; });
    if (beforeErrorBox())
        beforeErrorBox()();
    // Shown, not exec()'d: Qt fires no timer again while its handler runs, the poll's included.
    box->show();
}
