// The exchange entries of the format registries: FBX, 3DS and DAE files read,
// FBX (binary or ASCII) and DAE files written, all through Assimp.
//
//   importerFbx(), importer3ds(), importerDae()   one importer class, three
//       extensions; Assimp recognises the file by its content, so a file
//       whose extension lies still reads
//   exporterFbx(), exporterDae()                   one exporter class; the
//       FBX entry writes binary or ASCII FBX by fbxExportOptions().binary,
//       the DAE entry always COLLADA
//
// The registration library (formats_builtin/) enters them at their fixed
// registry places: importers after "ply" and before "wrl", exporters after
// "ply" and before "stl". The message tables below are what the log printer
// resolves ids against; their indexes are part of the message ids.
//
// An import returns a model group named after the file: a "Materials" group
// first, then one MeshNode per mesh node of the file (or one shared MeshNode
// when the meshes merge). The group keeps Assimp's scene (FbxContext.h) so
// that an export of the model writes the file's hierarchy, skeleton and
// animation back.
#pragma once

#include <cstdint>

class Importer;
class Exporter;

// Messages of the three importers. The table keeps the numbering of the
// exchange's original message list (many entries are never reported here);
// entry 27 carries Assimp's own reason when it cannot read a file.
enum FbxImportMessage : std::uint16_t {
    kFbxCannotOpen = 0,             // "cannot open input file: %1" (path)
    kFbxInvalidFile = 2,            // "invalid FBX file"
    kFbxInvalidLine = 5,            // "invalid line"
    kFbxInvalidNormalMapping = 7,   // "invalid normal mapping"
    kFbxInvalidUVMapping = 8,       // "invalid UV coordinate mapping"
    kFbxVertexExpected = 10,        // "vertex statement is expected": polygon of 1 or 2 vertices
    kFbxInvalidCoordinates = 13,    // "invalid vertex coordinates": a corner or node placement not finite
    kFbxInvalidMaterialIndex = 14,  // "invalid mesh material index"
    kFbxNoPolygons = 15,            // "face has less than 3 vertices": a mesh node without polygons
    kFbxBadTriangle = 16,           // "face has invalid or identical vertex indices"
    kFbxTooManyFaces = 22,          // "the number of faces exceeded %1 (%2 found)"
    kFbxLayeredTexture = 26,        // "Layered Texture present but not implemented"
    kFbxReaderError = 27,           // "the file could not be read: %1" (Assimp's reason)
};
inline constexpr std::uint16_t kFbxImportMessageCount = 28;

// Messages of the two exporters.
enum FbxExportMessage : std::uint16_t {
    kFbxCannotCreate = 0,  // "cannot create output file: %1" (path)
    kFbxWriterError = 1,   // "the file could not be written: %1" (Assimp's reason)
};
inline constexpr std::uint16_t kFbxExportMessageCount = 2;

// Options of the import, one record for the whole run (not stored in the
// settings).
struct FbxImportOptions {
    // The meshes of a file go into one Mesh when the merge rule allows it
    // (several mesh nodes, no skeleton, equal transforms).
    std::uint8_t mergeIntoSingleMesh = 1;
    // Edited by the importer's preferences page; the import does not read it.
    std::uint8_t forceMerge = 0;
};

// Options of the FBX exporter; the settings store keeps `binary` (group
// "exportFBX").
struct FbxExportOptions {
    std::uint8_t binary = 1;       // binary FBX, else ASCII FBX; DAE ignores it
    std::uint8_t saveNormals = 1;  // edited by the exporter's page; not read by the export

    void setDefaults()
    {
        binary = 1;
        saveNormals = 1;
    }
};

// The records; the same objects for the whole run.
FbxImportOptions& fbxImportOptions();
FbxExportOptions& fbxExportOptions();

// The static registry entries.
Importer* importerFbx();
Importer* importer3ds();
Importer* importerDae();
Exporter* exporterFbx();
Exporter* exporterDae();
