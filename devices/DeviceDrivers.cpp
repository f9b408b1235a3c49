// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DeviceDrivers.h"

#include "devices/AnalogDriver.h"
#include "devices/CdDrives.h"
#include "devices/DigitalDriver.h"
#include "devices/DiscImage.h"
#include "devices/DriveSource.h"
#include "record/LocalPath.h"

#include <QFileInfo>
#include <memory>
#include <stdexcept>

namespace {

// A regular file, anything named like a cue sheet, or a path outside /dev that names nothing
// is a disc image; anything else names a drive. So a cue sheet that has gone is told as a
// missing file, not as a missing drive.
bool isImage(const QString& device)
{
    if (LocalPath::isFile(device) ||
        QFileInfo(device).suffix().compare(u"cue", Qt::CaseInsensitive) == 0)
        return true;
    return !device.isEmpty() && !LocalPath::exists(device) &&
           !LocalPath::absolute(device).startsWith(QLatin1String("/dev/"));
}

} // namespace

std::unique_ptr<CdAudioDriver> makeDeviceDriver(const QString& requested, bool analog,
                                                int readSpeed)
{
    const QString device = requested.isEmpty() ? firstCdDrive() : requested;
    // A disc image has no audio output of its own: it plays digitally, --analog or not.
    if (analog && !isImage(device))
        return std::make_unique<AnalogDriver>(device);

    auto openSource = [device, readSpeed]() -> std::unique_ptr<AudioSource> {
        QString error;
        std::unique_ptr<AudioSource> source;
        // Without a drive the window waits for one, as with a drive that holds no disc.
        if (isImage(device))
            source = DiscImage::open(device, &error);
        else
            source = DriveSource::open(device, readSpeed, &error);
        if (!source)
            throw std::runtime_error(LocalPath::readable(error).toStdString());
        return source;
    };
    return std::make_unique<DigitalDriver>(openSource, device);
}
