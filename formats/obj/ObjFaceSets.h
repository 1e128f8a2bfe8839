// Mesh and node creation for one OBJ mesh record (ObjFaceSets.cpp).
#pragma once

#include "formats/obj/ObjReader.h"
#include "model/Precision.h"

class GroupNode;
class Material;
class MeshBase;

// Creates the record's Mesh (of the given precision) with its MeshNode under
// parent, its face sets with their mesh-group and face-set nodes, the
// material bindings and the '#SG' face channel; stores each face set record's
// faceSetIndex. Adds no vertex and no face. The MeshNode holds the only
// share of the mesh. Null when memory ran out (what was made stays under
// parent and goes with the model group).
MeshBase* createObjMeshNodes(ObjReaderBase& reader, ObjMeshRecord& record, GroupNode* parent, Precision precision);

// The material of that name in the loaded libraries, or the placeholder for
// it under "Materials" / "not found" (made on first need). Not a share of
// its own: the caller binds it. Null when memory ran out.
Material* findObjMaterial(ObjReaderBase& reader, const RefString& name);
