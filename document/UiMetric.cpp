/*
 * Holds the single definition behind the header's extern declaration.
 */
#include "document/UiMetric.h"

int uiIconMetric = 16;
