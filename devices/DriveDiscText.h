// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/DiscText.h"

struct _CdIo;

// Reads the CD-Text of the disc in an open drive: the disc's title and performer and the titles
// of `trackCount` tracks from `firstTrack` on. Empty when the disc has none. Waits on the drive.
DiscText readDriveDiscText(_CdIo* cdio, int firstTrack, int trackCount);

// One field as libcdio gives it (UTF-8, converted from the block's declared code page), decoded
// as the disc's own bytes mean it.
QString decodeCdTextField(const char* value);
