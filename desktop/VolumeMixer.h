// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The desktop's volume control: $ZELTRIX_MIXER (a command line, split like a shell would but
// never run by one) or pavucontrol when that is unset or blank.
QStringList volumeMixerCommand();

// Starts the volume control on its own, outliving the player. False when it cannot be
// started; the caller shows nothing.
bool startVolumeMixer();
