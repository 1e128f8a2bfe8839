// The FBX, 3DS and DAE entries of the registries.
//
// The exchange for these formats is not part of this build yet. The entries
// hold their registry places (FBX, 3DS, DAE importers between PLY and VRML;
// FBX, DAE exporters between PLY and STL) because the places are the registry
// indexes inside message ids. An import or export reports that the format is
// not available and fails. The message table is the one the exchange uses,
// with the "not available" text appended after its 27 entries so that the
// shared indexes keep their meaning.
#include "formats/BuiltinFormats.h"
#include "formats/UnavailableFormat.h"

namespace {

const char* const kExchangeImportMessages[] = {
    "cannot open input file: %1",
    "no facets detected",
    "invalid FBX file",
    "invalid format definition",
    "multiple solids are not supported and have been merged",
    "invalid line",
    "facet statement is expected",
    "invalid normal mapping",
    "invalid UV coordinate mapping",
    "outer loop statement is expected",
    "vertex statement is expected",
    "invalid vertex",
    "invalid vertex index",
    "invalid vertex coordinates",
    "invalid mesh material index",
    "face has less than 3 vertices",
    "face has invalid or identical vertex indices",
    "invalid property Type",
    "endloop statement is expected",
    "endfacet statement is expected",
    "error reading facet",
    "endsolid token with a wrong name",
    "the number of faces exceeded %1 (%2 found)",
    "the number of vertices exceeded %1 (%2 found)",
    "trying to read the file as a binary FBX file",
    "face has identical vertex coordinates, ignored",
    "Layered Texture present but not implemented",
    "FBX, 3DS and DAE files are not available in this build: %1",
};
constexpr std::uint16_t kImportNotAvailable = 27;
constexpr std::uint16_t kImportMessageCount = 28;

const char* const kExchangeExportMessages[] = {
    "cannot create output file: %1",
    "FBX and DAE files are not available in this build: %1",
};
constexpr std::uint16_t kExportNotAvailable = 1;
constexpr std::uint16_t kExportMessageCount = 2;

}  // namespace

Importer* importerFbx()
{
    static UnavailableImporter importer("fbx", kExchangeImportMessages, kImportMessageCount, kImportNotAvailable);
    return &importer;
}

Importer* importer3ds()
{
    static UnavailableImporter importer("3ds", kExchangeImportMessages, kImportMessageCount, kImportNotAvailable);
    return &importer;
}

Importer* importerDae()
{
    static UnavailableImporter importer("dae", kExchangeImportMessages, kImportMessageCount, kImportNotAvailable);
    return &importer;
}

Exporter* exporterFbx()
{
    static UnavailableExporter exporter("fbx", kExchangeExportMessages, kExportMessageCount, kExportNotAvailable);
    return &exporter;
}

Exporter* exporterDae()
{
    static UnavailableExporter exporter("dae", kExchangeExportMessages, kExportMessageCount, kExportNotAvailable);
    return &exporter;
}
