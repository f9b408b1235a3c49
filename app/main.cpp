// SPDX-License-Identifier: GPL-3.0-or-later
#include "ZeltrixVersion.h"
#include "app/DriverFactory.h"
#include "desktop/CommandLine.h"
#include "desktop/EndingSignals.h"
#include "desktop/InstanceGuard.h"
#include "desktop/QtTranslations.h"
#include "player/MediaPlayer.h"
#include "record/LocalPath.h"
#include "window/Cd.h"
#include "window/CdRemote.h"
#include "window/CommandLineBox.h"
#include "window/ErrorReportingApplication.h"
#include "window/WindowLog.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <cstdio>
#include <exception>

namespace {

// Every byte of a path kept: a folder named in a code page is no UTF-8.
QStringList argumentList(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << LocalPath::fromNative(argv[i]);
    return arguments;
}

// A path quoted back goes out as the bytes it came in as.
void print(std::FILE* stream, const QString& text)
{
    std::fputs(LocalPath::toNative(text).constData(), stream);
}

} // namespace

int main(int argc, char** argv)
{
    // Read before QApplication exists, so --help and --version answer without a display.
    const CommandLine options = ParseCommandLine(argumentList(argc, argv));
    const QString program = QFileInfo(LocalPath::fromNative(argv[0])).fileName();
    switch (options.action) {
    case CommandLine::Action::ShowHelp:
        print(stdout, UsageText(program));
        return 0;
    case CommandLine::Action::ShowVersion:
        print(stdout, QStringLiteral("zeltrix-cdplayer %1\n").arg(QLatin1String(kZeltrixVersion)));
        return 0;
    case CommandLine::Action::Refuse:
        print(stderr, QStringLiteral("%1: %2\n").arg(program, options.error));
        if (CommandLineErrorNeedsBox()) {
            const QApplication app(argc, argv);
            ShowCommandLineError(options.error);
        }
        return 2;
    case CommandLine::Action::Run:
        break;
    }

    // The window repaints a few small labels five times a second. Sent through the X socket such
    // a picture costs less than through shared memory, which waits for the X server before every
    // repaint of the same place.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    // Passed on when another copy is brought to the front; read before the X11 platform takes it.
    InstanceGuard::Activation activation = InstanceGuard::activationFromEnvironment();
    // The disc this start names goes to the running copy, whose working folder is another.
    if (!options.device.isEmpty()) {
        activation.disc = LocalPath::toNative(LocalPath::absolute(options.device));
        activation.play = options.play;
    }
    ErrorReportingApplication app(argc, argv);
    // Logging out, Ctrl+C or a closed terminal end the program as closing it does, so that the
    // drive gets its full speed back. Until the window is there, they end any wait at once.
    EndingSignals endingSignals;
    QMetaObject::Connection endEarly = QObject::connect(&endingSignals, &EndingSignals::ending,
                                                        &app, [] { QCoreApplication::exit(0); });
    // A copy started in the same moment as this one is waited for, so only one of them plays.
    StartupTurn startupTurn;
    // A copy that has shown a disc is brought to the front instead, before any window shows. A
    // copy that cannot even ask ends too: two players would be worse than none.
    if (InstanceGuard::handOverToRunningCopy(activation).outcome !=
        InstanceGuard::Outcome::NoCopyRuns)
        return 0;
    InstallQtTranslations(app);
    // Lets the desktop match the window with the installed entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral("zeltrix-cdplayer"));
    // Until a disc has been shown the title is the program's name, first letter capital.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(name.left(1).toUpper() + name.mid(1).toLower());

    // A device that cannot be opened while the window is built ends the program.
    std::unique_ptr<TCDForm> form;
    try {
        form = std::make_unique<TCDForm>(makeDriver(options), options);
    } catch (const std::exception& error) {
        const auto* device = dynamic_cast<const EMCIDeviceError*>(&error);
        const QString message = device ? device->message() : QString::fromUtf8(error.what());
        qCCritical(lcWindow).noquote() << "Cannot start:" << message;
        // The box waits for the user; the next copy need not.
        startupTurn.release();
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                              ErrorReportingApplication::ErrorBoxText(message));
        return 1;
    }
    // The first poll may fail as well: its box lets the next copy look too.
    ErrorReportingApplication::setBeforeErrorBox([&startupTurn] { startupTurn.release(); });
    form->setDriverMaker([options](const QString& cueSheet) {
        CommandLine image = options;
        image.device = cueSheet;
        return makeDriver(image);
    });
    ErrorReportingApplication::setTitleSource([window = QPointer<TCDForm>(form.get())] {
        return window ? window->applicationTitle() : QCoreApplication::applicationName();
    });
    // The first poll shows the disc (and our title) or finds none: then this copy has started.
    QObject::connect(
        form->Ticker, &QTimer::timeout, form.get(), [&startupTurn] { startupTurn.release(); },
        Qt::SingleShotConnection);
    form->ShowAtStart();
    CdRemote remote(*form);
    remote.publishOnSessionBus();
    // As the desktop's Quit: music left playing in the background stops too, and no question
    // is asked.
    QObject::disconnect(endEarly);
    QObject::connect(&endingSignals, &EndingSignals::ending, &remote, [&remote] { remote.quit(); });
    if (endingSignals.received() != 0)
        return 0;
    return app.exec();
}
