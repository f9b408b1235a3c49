// SPDX-License-Identifier: GPL-3.0-or-later
#include "desktop/DesktopLog.h"

Q_LOGGING_CATEGORY(lcDesktop, "zeltrix.desktop", QtWarningMsg)
