// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Lets screen readers see a TSpeedButton as a push button (in a group, checked while down; a
// choice, as a radio button) named by its hint, and press it. Installed once, before the first
// button shows.
void InstallSpeedButtonAccessibility();
