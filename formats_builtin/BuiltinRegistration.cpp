/*
 * Appends the built-in importers and exporters to the registries in a fixed order; an entry's
 * index follows from its position, so inserting or reordering a line renumbers the formats after
 * it.
 */
#include "formats_builtin/BuiltinRegistration.h"

#include "exchange/FbxFormats.h"
#include "formats/BuiltinFormats.h"
#include "formats/Registry.h"

void registerImporters()
{
    registerImporter(importerObj());
    registerImporter(importerMtl());
    registerImporter(importerPly());
    registerImporter(importerFbx());
    registerImporter(importer3ds());
    registerImporter(importerDae());
    registerImporter(importerVrml());
    registerImporter(importerStl());
}

void registerExporters()
{
    registerExporter(exporterObj());
    registerExporter(exporterPly());
    registerExporter(exporterFbx());
    registerExporter(exporterDae());
    registerExporter(exporterStl());
}
