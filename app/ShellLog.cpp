#include "ShellLog.h"

Q_LOGGING_CATEGORY(lcShell, "zeltrix.shell", QtWarningMsg)
