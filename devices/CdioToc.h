// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "player/CdAudioDriver.h"

typedef struct _CdIo CdIo_t;

// The disc's track table as libcdio reads it, from a drive or from an image that libcdio opens
// as one; empty without a disc or when the table cannot be read whole. May wait on the drive.
DiscToc readCdioToc(CdIo_t* cdio);

// True when a drive's table can be played without reading outside the disc: 1 to 99 tracks
// numbered within 1..99, each starting after the one before and before the lead-out, which lies
// within a CD's 100 minutes.
bool playableToc(const DiscToc& toc);
