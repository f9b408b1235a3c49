#pragma once

#include "CdAudioDriver.h"

#include <QString>

// The drivers and the libraries they stand on (the sound server's client, libcdio, libcue,
// libsndfile) make up zeltrix-devices.so, a module the program loads on a thread of its own
// while Qt starts: loaded with the program they cost the window about a tenth of its start-up.
//
// The module's one entry point makes the driver for `device` (the first CD drive when empty):
// the digital drive, reading a drive through libcdio or a disc image's cue sheet, unless
// `analog` asks for the drive's own audio output. `readSpeed` caps a drive the digital drive
// reads (in CD speeds, 0 for the drive's own). The caller owns what it returns.
using MakeDeviceDriver = CdAudioDriver* (*)(const QString& device, bool analog, int readSpeed);
inline constexpr char MakeDeviceDriverSymbol[] = "zeltrix_make_device_driver";
