// The PLY exporter: the triangles of the exported part of a scene as one
// "vertex" and one "face" element for all meshes together, ascii or binary
// little-endian.
//
//   plyExportOptions().binary = 1;            // process-wide, set by the GUI
//   ExportContext context;
//   exportFile(context, scene.models, "ply", path);
//
// What is written: every mesh node that has content (visible ones only, or
// selected ones only, as exportSelection() says), positions in world space
// (the node's world matrix applied), as float properties, or as double
// properties when any exported mesh holds double-precision positions; with
// saveNormals, unit normals nx, ny, nz in world space after each position.
// Vertices that no exported face uses are left out, and coincident copies
// of a vertex (the '#Dup' rings of a prepared mesh) are written once, unless
// saveNormals keeps apart copies whose normals differ. The face indices are
// int32, or int16/uint16 when vertexIndexType asks for them and the vertex
// total fits. Faces follow the mesh's FaceOrder ('#FcO') while it still
// names every live face once, else their stored order.
//
// Messages (exporter table): 0 "cannot create output file: %1" and
// 1 "error writing output file: %1" (disk full, I/O error), both with the
// path; the export then returns 0.
#pragma once

#include <cstdint>

struct PlyExportOptions {
    // Wanted type of the face indices: 0 int32, 1 int16, 2 uint16 (widened
    // when the vertex total does not fit). Settings key "vertexIndexType".
    std::uint8_t vertexIndexType = 0;
    // A binary little-endian body, else ascii. Key "binary".
    bool binary = true;
    // Write per-vertex normals nx, ny, nz. Key "saveNormals".
    bool saveNormals = false;

    static void setDefaults(PlyExportOptions& options) { options = PlyExportOptions(); }
};

// The options of the one PLY exporter (written on the GUI thread while no
// export runs).
PlyExportOptions& plyExportOptions();

enum PlyExportMessage : std::uint16_t {
    kPlyCannotCreate = 0,
    kPlyWriteFailed = 1,
};
inline constexpr std::uint16_t kPlyExportMessageCount = 2;
