// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppLog.h"

// Debug and info messages stay silent unless logging rules enable them.
Q_LOGGING_CATEGORY(lcApp, "zeltrix.app", QtWarningMsg)
