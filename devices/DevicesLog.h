// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The device layer's log: drivers, sources and recoveries; quiet below warnings unless
// QT_LOGGING_RULES turns on "zeltrix.devices.debug".
Q_DECLARE_LOGGING_CATEGORY(lcDevices)
