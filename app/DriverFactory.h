#pragma once

#include "CdAudioDriver.h"
#include "CommandLine.h"

#include <memory>

// The CD-audio driver the command line asks for. Null when none can be made; the program then
// reports that it found no drive.
std::unique_ptr<CdAudioDriver> makeDriver(const CommandLine& options);
