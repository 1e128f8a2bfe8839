// The MTL reader: a Wavefront material library as one MaterialsNode.
//
//   importerMtl()   the descriptor (extension "mtl", 12 messages); the
//                   registry enters it third. The OBJ reader reaches it for
//                   every "mtllib" name by a nested import with the
//                   extension "mtl"; the import task of the application
//                   reaches it when a user opens a .mtl file (and discards
//                   the result, which is no model group).
//
// The result is a new MaterialsNode without parent and name, holding one
// Material per "newmtl" statement in file order, or null when the file
// cannot be opened or holds no "newmtl". Texture statements record a
// deferred image (formats/TextureImages.h): no image is read here. The mesh
// and precision flags of the import are not used; no progress is reported.
#pragma once

#include <cstdint>

class Importer;
class MaterialsNode;
class MessageSink;

Importer* importerMtl();

// The MTL importer's message indexes.
enum MtlMessage : std::uint16_t {
    kMtlCannotOpen = 0,  // "cannot open input file: %1"
    kMtlUnknownStatement = 1,
    kMtlNoMaterial = 2,  // a statement before the first newmtl
    kMtlNoFileName = 3,
    kMtlXyz = 5,
    kMtlSpectral = 6,
    kMtlHalo = 7,
    kMtlBadRgb = 8,
    kMtlBadOpacity = 9,
    kMtlBadSpecularExponent = 10,
    kMtlBadRefraction = 11,
    kMtlMessageCount = 12,
};

// Reads the library at path; messages go to sink (may be null).
MaterialsNode* importMtlFile(const char16_t* path, MessageSink* sink);
