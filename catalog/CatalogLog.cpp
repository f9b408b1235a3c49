#include "CatalogLog.h"

Q_LOGGING_CATEGORY(lcCatalog, "zeltrix.catalog", QtWarningMsg)
