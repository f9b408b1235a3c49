// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "window/Cd.h"

#include <QApplication>
#include <QTest>

// The player state of the one main window the test has made, for tests that hold the window
// in a local of another function or only through the program's own objects.
inline PlayerModel& formModel()
{
    TCDForm* form = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* candidate = qobject_cast<TCDForm*>(widget)) {
            QTEST_ASSERT(!form); // one window at a time
            form = candidate;
        }
    }
    QTEST_ASSERT(form);
    return form->model();
}
