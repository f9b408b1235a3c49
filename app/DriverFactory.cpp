// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/DriverFactory.h"

#include "devices/DeviceDrivers.h"

// Ownership of the driver goes to the caller; nothing is kept here.
std::unique_ptr<CdAudioDriver> makeDriver(const CommandLine& options)
{
    return makeDeviceDriver(options.device, options.analog, options.readSpeed);
}
