// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/WindowLog.h"

Q_LOGGING_CATEGORY(lcWindow, "zeltrix.window", QtWarningMsg)
