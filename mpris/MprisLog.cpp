// SPDX-License-Identifier: GPL-3.0-or-later
#include "mpris/MprisLog.h"

Q_LOGGING_CATEGORY(lcMpris, "zeltrix.mpris", QtWarningMsg)
