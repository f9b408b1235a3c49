// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/ErrorReportingApplication.h"

#include "record/LocalPath.h"
#include "window/WindowLog.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <exception>

namespace {

// What the error box needs between failures, kept by the application object (any QApplication,
// so the tests' own get boxes too) and gone with it: the box showing now, null when none is, what
// it says, the lasting failures held for after it, the caption's source and what runs before a
// box shows.
class ErrorBoxKeeper : public QObject
{
public:
    using QObject::QObject;
    // A box left open when the program ends has no parent that would take it along.
    ~ErrorBoxKeeper() override { delete openBox.data(); }

    // The application's keeper, null when it has none yet.
    static ErrorBoxKeeper* find(QCoreApplication* application)
    {
        for (QObject* child : application->children())
            if (auto* keeper = dynamic_cast<ErrorBoxKeeper*>(child))
                return keeper;
        return nullptr;
    }

    struct Held
    {
        QString message;
        UserError::Holds holds;
    };
    // A few kinds of failure at most come while a box is open: a poll that fails anew on every
    // tick is one of them.
    static constexpr qsizetype MaxHeld = 4;

    // Keeps a lasting failure for after the open box, once for each text (the newest test of
    // whether it holds); false when it is dropped, as the box says it already.
    bool hold(const QString& message, const UserError::Holds& holds)
    {
        if (message == openMessage)
            return false;
        for (Held& held : this->held)
            if (held.message == message) {
                held.holds = holds;
                return true;
            }
        if (this->held.size() >= MaxHeld)
            this->held.removeFirst();
        this->held.append({message, holds});
        return true;
    }

    QPointer<QMessageBox> openBox;
    QString openMessage;
    QList<Held> held;
    ErrorReportingApplication::TitleSource titleSource;
    std::function<void()> beforeBox;
};

ErrorBoxKeeper& keeper()
{
    QCoreApplication* application = QCoreApplication::instance();
    ErrorBoxKeeper* keeper = ErrorBoxKeeper::find(application);
    return keeper ? *keeper : *new ErrorBoxKeeper(application);
}

// The first held failure that still holds gets the next box; those over by now are logged.
void showHeld(ErrorBoxKeeper& boxes)
{
    while (!boxes.openBox && !boxes.held.isEmpty()) {
        const ErrorBoxKeeper::Held next = boxes.held.takeFirst();
        if (next.holds())
            ErrorReportingApplication::ShowFailure(next.message, next.holds);
        else
            qCInfo(lcWindow).noquote() << "Error over before it could be shown:" << next.message;
    }
}

} // namespace

ErrorReportingApplication::ErrorReportingApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{}

ErrorReportingApplication::~ErrorReportingApplication()
{
    // Before QApplication's own end, while a box left open can still be taken down.
    delete ErrorBoxKeeper::find(this);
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
    const auto* userError = dynamic_cast<const UserError*>(&error);
    ShowFailure(QString::fromUtf8(error.what()),
                userError ? userError->holds() : UserError::Holds());
}

QString ErrorReportingApplication::ErrorBoxText(const QString& text)
{
    // A file name with bytes that are no UTF-8 is shown as the code page reads them.
    const QString message = LocalPath::readable(text);
    if (message.isEmpty() || message.endsWith(QLatin1Char('.')))
        return message;
    return message + QLatin1Char('.');
}

void ErrorReportingApplication::setTitleSource(TitleSource source)
{
    keeper().titleSource = std::move(source);
}

void ErrorReportingApplication::setBeforeErrorBox(std::function<void()> hook)
{
    keeper().beforeBox = std::move(hook);
}

void ErrorReportingApplication::ShowException(const QString& message)
{
    ShowFailure(message, {});
}

void ErrorReportingApplication::ShowFailure(const QString& message, const UserError::Holds& holds)
{
    // Every failure the user is told of is in the log too, also one that an open box hides.
    ErrorBoxKeeper& boxes = keeper();
    if (boxes.openBox) {
        if (holds && holds() && boxes.hold(message, holds))
            qCWarning(lcWindow).noquote()
                << "Error (shown after the open box if it still holds):" << message;
        else
            qCWarning(lcWindow).noquote() << "Error (not shown, a box is open):" << message;
        return;
    }
    qCWarning(lcWindow).noquote() << "Error:" << message;
    const QString caption = boxes.titleSource ? boxes.titleSource() : applicationDisplayName();
    auto* box =
        new QMessageBox(QMessageBox::Critical, caption, ErrorBoxText(message), QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal); // no click reaches the window until OK
    boxes.openBox = box;
    boxes.openMessage = message;
    QObject::connect(box, &QDialog::finished, &boxes, [&boxes] {
        boxes.openBox = nullptr;
        boxes.openMessage.clear();
        // After the box has gone: the next one is a window of its own, not a part of its close.
        QMetaObject::invokeMethod(
            &boxes, [&boxes] { showHeld(boxes); }, Qt::QueuedConnection);
    });
    if (boxes.beforeBox)
        boxes.beforeBox();
    // Shown, not exec()'d: Qt fires no timer again while its handler runs, the poll's included.
    box->show();
}
