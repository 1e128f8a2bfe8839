// The process-wide size unit of the GUI: the installed style's button-icon
// size (QStyle::PM_ButtonIconSize), 16 until the main window reads it from
// its style. Fixed sizes, spacings and margins are written as
// n * uiIconMetric / 16 (integer arithmetic, multiply first).
#pragma once

extern int uiIconMetric;

// n * uiIconMetric / 16.
inline int scaledByIconMetric(int n) { return n * uiIconMetric / 16; }
