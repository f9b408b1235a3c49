#include "AppLog.h"

Q_LOGGING_CATEGORY(lcApp, "zeltrix.app", QtWarningMsg)
