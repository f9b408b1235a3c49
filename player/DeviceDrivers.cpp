#include "DeviceModule.h"

#include "AnalogDriver.h"
#include "CdDrives.h"
#include "DigitalDriver.h"
#include "DiscImage.h"
#include "DriveSource.h"

#include <QFileInfo>
#include <memory>
#include <stdexcept>

namespace {

// A regular file, or anything named like a cue sheet, is a disc image; anything else names a
// drive.
bool isImage(const QString& device)
{
    const QFileInfo info(device);
    return info.isFile() || info.suffix().compare(u"cue", Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" Q_DECL_EXPORT CdAudioDriver* zeltrix_make_device_driver(const QString& requested,
                                                                   bool analog, int readSpeed)
{
    static_assert(std::is_same_v<decltype(&zeltrix_make_device_driver), MakeDeviceDriver>);
    const QString device = requested.isEmpty() ? firstCdDrive() : requested;
    if (analog)
        return std::make_unique<AnalogDriver>(device).release();

    // The source opens with the device, so a missing drive or a bad image is reported the way
    // a device that cannot be opened is.
    auto openSource = [device, readSpeed]() -> std::unique_ptr<AudioSource> {
        QString error;
        std::unique_ptr<AudioSource> source;
        if (device.isEmpty())
            throw std::runtime_error("No CD drive was found.");
        if (isImage(device))
            source = DiscImage::open(device, &error);
        else
            source = DriveSource::open(device, readSpeed, &error);
        if (!source)
            throw std::runtime_error(error.toStdString());
        return source;
    };
    return std::make_unique<DigitalDriver>(openSource, device).release();
}
