// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>

// The desktop's volume control: $ZELTRIX_MIXER (a command line, split like a shell would but
// never run by one) when it is set and not blank; otherwise the first mixer found on PATH, the
// current desktop's own first (GNOME's sound settings, KDE's audio module, LXQt's
// pavucontrol-qt), then pavucontrol, pavucontrol-qt, GNOME's, KDE's. Empty when none is
// installed.
QStringList volumeMixerCommand();

// Starts the volume control on its own, outliving the player. False when there is none or it
// cannot be started; the caller then offers its own.
bool startVolumeMixer();
