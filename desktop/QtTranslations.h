// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QLocale>

class QCoreApplication;

// Qt's own texts (the buttons of a question box, the context menus of the text fields) in the
// user's language, from the translations Qt ships (Debian's qt6-translations-l10n). The
// program's own texts are Turkish whatever the language. False when Qt has none for `locale`.
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale());
