// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// libcdio's own messages: "zeltrix.devices.cdio". A drive without a disc makes libcdio warn
// about every table read, so its warnings are debug output here; only its errors are warnings.
Q_DECLARE_LOGGING_CATEGORY(lcCdio)

// Sends libcdio's messages to lcCdio instead of stderr; call before the first libcdio call.
void routeCdioLog();
