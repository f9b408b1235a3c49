#pragma once

#include "CdAudioDriver.h"
#include "CommandLine.h"

#include <memory>

// Starts loading the device module (see DeviceModule.h) on a thread of its own; called first
// thing in main(), so the module is there by the time the window needs its driver.
void startLoadingDevices();

// The CD-audio driver the command line asks for: the digital drive (a CD drive read through
// libcdio, or a disc image's cue sheet) unless --analog asks for the drive's own audio output.
// Without --device the first CD drive is used; with none, opening the device fails. Waits for
// the device module; throws std::runtime_error when it cannot be loaded.
std::unique_ptr<CdAudioDriver> makeDriver(const CommandLine& options);
