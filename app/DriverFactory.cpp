#include "DriverFactory.h"

#include "DeviceModule.h"
#include "ZeltrixPrivateFiles.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <future>
#include <stdexcept>

namespace {

struct DeviceModule
{
    MakeDeviceDriver make = nullptr;
    QString error;
};

// Read from /proc, as QCoreApplication may not exist yet.
QString modulePath()
{
    return ZeltrixPrivateFile(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath(),
                              QStringLiteral("zeltrix-devices.so"));
}

// The module stays loaded for the rest of the program's life: its driver lives as long.
DeviceModule load()
{
    const QString path = modulePath();
    if (path.isEmpty())
        return {nullptr, QStringLiteral("The device module zeltrix-devices.so is not installed.")};
    void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return {nullptr, QString::fromLocal8Bit(::dlerror())};
    auto make = reinterpret_cast<MakeDeviceDriver>(::dlsym(handle, MakeDeviceDriverSymbol));
    if (!make)
        return {nullptr, QStringLiteral("%1 is not the player's device module.").arg(path)};
    return {make, {}};
}

std::shared_future<DeviceModule>& loading()
{
    static std::shared_future<DeviceModule> module;
    return module;
}

} // namespace

void startLoadingDevices()
{
    if (!loading().valid())
        loading() = std::async(std::launch::async, load).share();
}

std::unique_ptr<CdAudioDriver> makeDriver(const CommandLine& options)
{
    startLoadingDevices();
    const DeviceModule& module = loading().get();
    if (!module.make)
        throw std::runtime_error(module.error.toStdString());
    return std::unique_ptr<CdAudioDriver>(
        module.make(options.device, options.analog, options.readSpeed));
}
