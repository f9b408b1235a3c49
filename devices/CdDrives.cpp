// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/CdDrives.h"

#include "devices/CdioLog.h"

#include <cdio/cdio.h>
#include <memory>

namespace {

struct DeviceListDeleter
{
    void operator()(char** list) const { cdio_free_device_list(list); }
};

struct CdioStringDeleter
{
    void operator()(char* text) const { cdio_free(text); }
};

} // namespace

QString firstCdDrive()
{
    routeCdioLog();
    const std::unique_ptr<char*, DeviceListDeleter> devices(cdio_get_devices(DRIVER_DEVICE));
    if (devices && devices.get()[0] && devices.get()[0][0] != '\0')
        return QString::fromLocal8Bit(devices.get()[0]);

    // Some systems list no drive while it holds no disc, yet still name a default one.
    const std::unique_ptr<char, CdioStringDeleter> fallback(cdio_get_default_device(nullptr));
    if (fallback && fallback.get()[0] != '\0')
        return QString::fromLocal8Bit(fallback.get());
    return {};
}
