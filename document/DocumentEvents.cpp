// The signals themselves are generated from DocumentEvents.h.
#include "document/DocumentEvents.h"
