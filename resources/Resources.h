// The program's icon bundle (":/pic/<name>.png").
#pragma once

// Registers the bundle with Qt; returns 1. It stays registered until the
// process ends; registering twice is harmless.
int registerResources();
