#include "formats/ExportSelection.h"

ExportSelection& exportSelection()
{
    static ExportSelection selection;
    return selection;
}
