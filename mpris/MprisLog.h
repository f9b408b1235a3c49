// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The desktop remote control's log: the bus name taken or refused, requests that were ignored;
// quiet below warnings unless QT_LOGGING_RULES turns on "zeltrix.mpris.debug".
Q_DECLARE_LOGGING_CATEGORY(lcMpris)
