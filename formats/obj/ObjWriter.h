// The OBJ exporter: the meshes of the exported part of a scene as one
// Wavefront OBJ text file, with "mtllib" references to material libraries
// and, where the scene's materials are not already in a library beside the
// output, a new MTL file written next to it.
//
//   objExportOptions().saveNormals = 0;       // process-wide, set by the GUI
//   ExportContext context;
//   exportFile(context, scene.models, "obj", path);
//
// What is written: every mesh node that has content (visible ones only, or
// selected ones only, as exportSelection() says); positions in world space
// (the node's world matrix applied), normals turned with them; vertex,
// normal and texture-coordinate numbers continue across the meshes of one
// file. Faces follow a mesh's FaceOrder (model/FaceOrder.h) when it has a
// current one. Every line ends with CR LF.
//
// Messages (exporter table): 0 "cannot create output file: %1" and
// 1 "error writing output file: %1" (disk full, I/O error, out of memory),
// both with the path of the OBJ or MTL file concerned; the export then
// returns 0.
#pragma once

#include <cstdint>

struct ObjExportOptions {
    // Write "vt" lines and texture-coordinate references. Key "saveUVs".
    bool saveUVs = true;
    // Write "vn" lines and normal references. Key "saveNormals".
    bool saveNormals = true;
    // Faces refer to normals only where the normals were read from the
    // model file. Key "saveNormalsIfOrg".
    bool saveNormalsIfOrg = true;
    // Also write vertices that no written face uses. Key
    // "saveNotConnectedVertices".
    bool saveNotConnectedVertices = false;
    // Write "s" lines from the faces' smoothing groups (no settings key).
    bool saveSmoothingGroups = true;
    // Write every coincident copy of a vertex of a prepared mesh on its own
    // lines. Key "duplicateVertexAttribs".
    bool duplicateVertexAttribs = false;

    static void setDefaults(ObjExportOptions& options) { options = ObjExportOptions(); }
};

// The options of the one OBJ exporter (written on the GUI thread while no
// export runs).
ObjExportOptions& objExportOptions();

enum ObjExportMessage : std::uint16_t {
    kObjExportCannotCreate = 0,
    kObjExportWriteFailed = 1,
};
inline constexpr std::uint16_t kObjExportMessageCount = 2;
