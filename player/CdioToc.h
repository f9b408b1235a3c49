#pragma once

#include "CdAudioDriver.h"

typedef struct _CdIo CdIo_t;

// The disc's track table as libcdio reads it, from a drive or from an image that libcdio opens
// as one; empty without a disc or when the table cannot be read whole. May wait on the drive.
DiscToc readCdioToc(CdIo_t* cdio);
