#pragma once

// Lets screen readers see a TSpeedButton as a push button (or, in a group, a toggle that is
// down or up) named by its hint, and press it. Installed once, before the first button shows.
void InstallSpeedButtonAccessibility();
