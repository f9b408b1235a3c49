// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "desktop/CommandLine.h"
#include "player/CdAudioDriver.h"

#include <memory>

// The CD-audio driver the command line asks for: the digital drive (a CD drive read through
// libcdio, or a disc image's cue sheet) unless --analog asks for the drive's own audio output.
// Without --device the first CD drive is used; with none, the first one plugged in later.
std::unique_ptr<CdAudioDriver> makeDriver(const CommandLine& options);
