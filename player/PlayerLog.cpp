// SPDX-License-Identifier: GPL-3.0-or-later
#include "PlayerLog.h"

Q_LOGGING_CATEGORY(lcPlayer, "zeltrix.player", QtWarningMsg)
