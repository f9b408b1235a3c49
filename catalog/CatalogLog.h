// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLoggingCategory>

// The catalog's log: reads, writes and the files they refuse; quiet below warnings unless
// QT_LOGGING_RULES turns on "zeltrix.catalog.debug".
Q_DECLARE_LOGGING_CATEGORY(lcCatalog)
