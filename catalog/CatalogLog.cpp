// SPDX-License-Identifier: GPL-3.0-or-later
#include "catalog/CatalogLog.h"

Q_LOGGING_CATEGORY(lcCatalog, "zeltrix.catalog", QtWarningMsg)
