// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The desktop pieces' log: single instance, registration, the mixer; quiet below warnings unless
// QT_LOGGING_RULES turns on "zeltrix.desktop.debug".
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
