// SPDX-License-Identifier: GPL-3.0-or-later
#include "names/NamesLog.h"

Q_LOGGING_CATEGORY(lcNames, "zeltrix.names", QtWarningMsg)
