// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShellLog.h"

// Warnings and worse are shown by default; logging rules can change that.
Q_LOGGING_CATEGORY(lcShell, "zeltrix.shell", QtWarningMsg)
