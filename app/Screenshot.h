// A picture of the window for people to look at (tools/screenshot.sh): when
// the environment names a file in QUORVANE_SCREENSHOT, the program saves the
// window there as PNG once it has drawn its first frames, and quits (exit
// code 1 when the picture could not be written).
#pragma once

class Quorvane;

void scheduleScreenshotIfAsked(Quorvane& window);
