// The OBJ importer: the registry entry through which every OBJ file is read.
//
//   importerObj()        the descriptor (extension "obj", 21 messages); the
//                        registry enters it second, after the default handler
//   objImportOptions()   its option record (ObjReader.h), for the options
//                        store ("importOBJ": buildHierarchy) and the
//                        preferences page (splitByGroups, not stored)
//
// An import builds single-precision meshes for meshFlag 1 / double 0 and
// double-precision meshes for meshFlag 1 / double 1; any other combination
// returns null without reading the file. The result is a new GroupNode named
// after the file, owned by the caller: a "Materials" group first when the
// file names material libraries (or materials no library defines), then one
// MeshNode per mesh (or a hierarchy of groups over them).
#pragma once

#include "formats/obj/ObjReader.h"

class Importer;

Importer* importerObj();
ObjImportOptions* objImportOptions();
