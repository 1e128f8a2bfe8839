/*
 * Defines one global icon metric, which starts at 16.
 */
#include "app/UiMetric.h"

int uiIconMetric = 16;
