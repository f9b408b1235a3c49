#include "NamesLog.h"

Q_LOGGING_CATEGORY(lcNames, "zeltrix.names", QtWarningMsg)
