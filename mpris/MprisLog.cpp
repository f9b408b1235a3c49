#include "MprisLog.h"

Q_LOGGING_CATEGORY(lcMpris, "zeltrix.mpris", QtWarningMsg)
