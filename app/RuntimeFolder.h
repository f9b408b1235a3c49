#pragma once

#include <QString>

// The folder where running copies of the player leave their sockets: zeltrix-cdplayer in
// $XDG_RUNTIME_DIR, or zeltrix-cdplayer-<uid> in the temporary folder when that is unset.
// Created with owner-only rights when missing; an existing one must be a real folder owned by
// us (not a link another user planted) and is narrowed to owner-only rights. Empty when no such
// folder can be had.
QString instanceSocketFolder();
