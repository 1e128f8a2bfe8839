// The material libraries of an OBJ export: the "mtllib" lines at the top of
// the OBJ file and the MTL files written beside it.
//
// Every materials node under the export root (placeholders of names no
// library defined excepted) gets one "mtllib" line:
// - A node read from a library (its name ends in "mtl") is referred to under
//   its stored name when a library of that name beside the output already
//   holds the node's materials (re-reading it gives the same names, colours,
//   opacity, shininess and maps): typically the library the model was read
//   with, when it is saved into its own directory. Such a file is never
//   rewritten.
// - Every other node is written to a new library named after the OBJ file
//   ("car.obj" -> "car.mtl"). Libraries of one export never share a file
//   name, and a new library never takes the name of a library some node was
//   read from while a file of that name exists beside the output: the next
//   free name "car_2.mtl", "car_3.mtl" ... is taken instead.
// A library that cannot be created or written fails the export with the
// OBJ exporter's messages (ObjWriter.h); no "mtllib" line then names it.
#pragma once

#include "runtime/RefString.h"

class AsyncFileWriter;
class MaterialsNode;
class SceneNode;
struct ObjFileWriter;

// The library step: writes the new libraries and the "mtllib" lines into
// objFile. False (message reported) when a library could not be written, or
// memory ran out.
bool writeMaterialLibraries(ObjFileWriter& writer, SceneNode* root, AsyncFileWriter& objFile);

// Writes the materials of node as the library libraryName (UTF-8, a file
// name) into the writer's output directory. False, message reported, when
// the file cannot be created or written.
bool writeMtlFile(ObjFileWriter& writer, const MaterialsNode& node, const RefString& libraryName);
