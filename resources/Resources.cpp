/*
 * Registers the compiled icons from the global namespace, as Q_INIT_RESOURCE requires.
 */
#include "resources/Resources.h"

#include <QtCore/qglobal.h>

int registerResources()
{
    Q_INIT_RESOURCE(icons);
    return 1;
}
