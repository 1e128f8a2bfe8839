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
// A library replaces its file only with the OBJ file it belongs to: it is
// written in full beside its name first and committed once the OBJ file is
// complete (commitMaterialLibraries), so a failed export leaves every former
// library as it was.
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
// name) for the writer's output directory, into the writer's pending
// libraries. False, message reported, when the file cannot be created or
// written.
bool writeMtlFile(ObjFileWriter& writer, const MaterialsNode& node, const RefString& libraryName);

// Puts every pending library of the export under its name. False, message
// reported with the library's path, when one cannot be; the libraries not
// committed by then are discarded.
bool commitMaterialLibraries(ObjFileWriter& writer);
// Removes the pending libraries' files; the files they were to replace keep
// what they held.
void discardMaterialLibraries(ObjFileWriter& writer);
