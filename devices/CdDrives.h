// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// The device path of the first CD drive the system lists (such as "/dev/sr0"), or an empty
// text when there is none.
QString firstCdDrive();
