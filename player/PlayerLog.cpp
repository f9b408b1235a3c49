#include "PlayerLog.h"

Q_LOGGING_CATEGORY(lcPlayer, "zeltrix.player", QtWarningMsg)
