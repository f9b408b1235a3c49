// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"

#include <QString>
#include <memory>

// The driver for `device` (the first CD drive when empty): the digital drive, reading a drive
// through libcdio or a disc image's cue sheet, unless `analog` asks for the drive's own audio
// output. `readSpeed` caps a drive the digital drive reads (in CD speeds, 0 for the drive's
// own). With no drive yet, or a device node not there yet, the driver waits for the drive to
// be plugged in; a bad image is found when the driver opens, and reported the way a device
// that cannot be opened is.
std::unique_ptr<CdAudioDriver> makeDeviceDriver(const QString& device, bool analog, int readSpeed);
