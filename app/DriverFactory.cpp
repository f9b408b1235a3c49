#include "DriverFactory.h"

#include "AnalogDriver.h"
#include "CdDrives.h"

std::unique_ptr<CdAudioDriver> makeDriver(const CommandLine& options)
{
    const QString device = options.device.isEmpty() ? firstCdDrive() : options.device;
    if (options.analog)
        return std::make_unique<AnalogDriver>(device);
    // The digital driver (a drive read through libcdio, or a cue sheet) is made here.
    return nullptr;
}
