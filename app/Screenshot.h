// A picture of the window for people to look at (tools/screenshot.sh): when
// the environment names a file in QUORVANE_SCREENSHOT, the program saves the
// window there as PNG once it has drawn its first frames, and quits (exit
// code 1 when the picture could not be written).
//
// QUORVANE_SCREENSHOT_VIEW may name view steps to take first, separated by
// spaces: the objectName of an action to trigger (actionShowWireframe,
// actionShowTexture, ...), "rotate:DX,DY", a drag of the camera by DX and
// DY pixels, or "zoom:N", N wheel notches in. A question the program asks
// meanwhile is answered with its default button.
#pragma once

class Quorvane;

void scheduleScreenshotIfAsked(Quorvane& window);
