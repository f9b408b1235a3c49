// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/PlayerLog.h"

Q_LOGGING_CATEGORY(lcPlayer, "zeltrix.player", QtWarningMsg)
