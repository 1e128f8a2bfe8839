// The VRML 2.0 importer: parse a ".wrl" file into VrmlNode trees, then turn
// them into scene nodes.
//
//   SceneNode* model = importVrmlFile(path, precision, sink);
//
// The result is a group named after the file (extension included) without
// parent, or null: for a mode other than 1 (single precision) or 3 (double
// precision), after any parse error (the message says which, with line and
// column) and when a bound on the model's size was hit. Only grouping nodes
// (Anchor, Billboard, Collision, Group, Transform) and Shapes whose geometry
// is an IndexedFaceSet with coordinates produce scene nodes; everything else
// is read and dropped. Prototypes, routes and interface declarations are
// refused with message 2 naming the keyword.
//
// DEF/USE sharing in the file becomes sharing in the scene: a node met again
// yields a clone of the scene node made the first time (sharing its Mesh,
// Material and Transform). Clones are bounded: the conversion builds at most
// kVrmlMaxSceneNodes scene nodes and nests them at most kVrmlMaxNesting
// deep, so a file of USE doublings cannot blow up.
#pragma once

#include "formats/vrml/VrmlFields.h"
#include "model/Precision.h"

#include <cstdint>

class MessageSink;
class SceneNode;

constexpr std::uint32_t kVrmlMaxSceneNodes = 262144;

// Parses the file into root (a top-level list) with the node types of
// catalog (may be null: then every node type is undeclared). True when the
// whole file was read without an error message. Numbers must be finite:
// points in the given precision (that of the meshes they go into), every
// other real value in single precision; any other is an error (message 13).
bool readVrmlFile(VrmlMFNode& root, const VrmlNodeCatalog* catalog, const char16_t* path, MessageSink* sink,
                  Precision points = Precision::Double);

// Reads the file at the zero-terminated UTF-16 path with meshes of the given
// precision; a value outside the enumeration returns null without opening
// the file.
SceneNode* importVrmlFile(const char16_t* path, Precision precision, MessageSink* sink);
