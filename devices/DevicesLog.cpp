// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/DevicesLog.h"

Q_LOGGING_CATEGORY(lcDevices, "zeltrix.devices", QtWarningMsg)
