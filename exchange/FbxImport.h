// Reading FBX, 3DS and DAE files into the scene model through Assimp.
//
// The file is read whole into memory and handed to Assimp with the format's
// extension as a hint (Assimp still recognises the format by its content).
// What comes back is converted like this:
//
//   every node of Assimp's tree that holds meshes is one "mesh node" of the
//   file. Assimp splits a mesh per material and gives every polygon corner a
//   vertex of its own; the import joins the corners of a mesh node back into
//   vertices (equal positions and, in a skinned mesh, equal influences),
//   its normals and texture coordinates into indexed values, and its
//   per-material meshes into face sets of one Mesh. Polygons become triangles
//   by fanning around their first corner.
//
//   each mesh node becomes a MeshNode under the model group, placed by the
//   node's world matrix (translation, rotation and scale on all three axes);
//   positions stay in the node's own space. When every mesh node has the
//   same world matrix, there is no skeleton and the option allows it, the
//   meshes merge into one Mesh with a MeshGroupNode per mesh node.
//
//   a file with skin deformers is posed: each vertex is moved by its bones
//   from the bind pose to the pose of the node tree, and the bind-pose points
//   and weights are kept ('#AFM', FbxContext.h) for a later export.
//
// Messages go to the sink, each index at most 10 times per file. Nothing
// Assimp throws reaches the caller; a file Assimp cannot read gives message
// 0 with the path and message 27 with Assimp's reason, and no model.
#pragma once

#include "model/Precision.h"
#include "runtime/RefString.h"

#include <cstdint>

class GroupNode;
class MessageSink;
class ProgressRecord;
struct FbxImportOptions;

// Imports path (UTF-16) into meshes of the given precision; a value outside
// the enumeration returns null without reading. hint is the lower-case
// extension the registry chose ("fbx", "3ds", "dae"). sink and progress may
// be null. Returns a new model group (caller owns it) or null.
GroupNode* importFbxFile(const char16_t* path, const char* hint, Precision precision, const FbxImportOptions& options,
                         MessageSink* sink, ProgressRecord* progress);

// The model group's name for a UTF-8 path: the text after the last '/' or
// '\', cut before its first '.' ("dir\car.v2.fbx" gives "car").
RefString fbxFileBaseName(const char* utf8Path);
