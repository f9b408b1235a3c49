// SPDX-License-Identifier: GPL-3.0-or-later
#include "devices/CdioLog.h"

#include <cdio/logging.h>
#include <mutex>

Q_LOGGING_CATEGORY(lcCdio, "zeltrix.devices.cdio", QtWarningMsg)

namespace {

void logCdioMessage(cdio_log_level_t level, const char message[])
{
    if (level >= CDIO_LOG_ERROR)
        qCWarning(lcCdio) << message;
    else
        qCDebug(lcCdio) << message;
}

} // namespace

void routeCdioLog()
{
    static std::once_flag once;
    std::call_once(once, [] { cdio_log_set_handler(logCdioMessage); });
}
