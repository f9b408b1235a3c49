// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The main window's log: errors shown to the user and start-up; quiet below warnings unless
// QT_LOGGING_RULES turns on "zeltrix.window.debug".
Q_DECLARE_LOGGING_CATEGORY(lcWindow)
