#include "Cd.h"
#include "CdRemote.h"
#include "CommandLine.h"
#include "DriverFactory.h"
#include "ErrorReportingApplication.h"
#include "InstanceGuard.h"
#include "MediaPlayer.h"

#include <QMessageBox>
#include <exception>

int main(int argc, char** argv)
{
    ErrorReportingApplication app(argc, argv);
    // A copy that has shown a disc is brought to the front instead, before any window shows.
    if (InstanceGuard::handOverToRunningCopy())
        return 0;
    // Until a disc has been shown the title is the program's name, first letter capital.
    const QString name = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(name.left(1).toUpper() + name.mid(1).toLower());

    const CommandLine options = ParseCommandLine(QCoreApplication::arguments());
    std::unique_ptr<CdAudioDriver> driver = makeDriver(options);

    // A device that cannot be opened while the window is built ends the program.
    std::unique_ptr<TCDForm> form;
    try {
        form = std::make_unique<TCDForm>(std::move(driver), options);
    } catch (const std::exception& error) {
        const auto* device = dynamic_cast<const EMCIDeviceError*>(&error);
        QMessageBox::critical(nullptr, QCoreApplication::applicationName(),
                              ErrorReportingApplication::ErrorBoxText(
                                  device ? device->message() : QString::fromUtf8(error.what())));
        return 1;
    }
    form->ShowAtStart();
    CdRemote remote(*form);
    remote.publishOnSessionBus();
    return app.exec();
}
