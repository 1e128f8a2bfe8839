// World-space bounds of scene nodes (NodeBounds in every node).
//
// Mesh nodes take their mesh's bounding record through their world matrix;
// face-set nodes the record of their face set; groups enclose their
// children. Links keep the bounds their target had when they were made.
//
// Updating is explicit: the import task calls updateTransform() and then
// updateBounds() on a new model; the units dialog calls updateBounds() again
// after rescaling meshes.
#pragma once

#include "model/NodeBounds.h"

class GroupNode;
class SceneNode;

// Node bounds from a record in the node's own space (a mesh's sphere):
// without a world matrix the record is copied; with one the centre is
// transformed and the radius and the half extents become worldScale x the
// record's radius (a cube around the scaled sphere, which contains the node
// under any rotation). A record that is not valid (empty mesh) gives bounds
// that are not valid (radius 0).
void transformBounds(SceneNode* node, const NodeBounds& source);

// Bounds that enclose every child of group with valid bounds: the box around
// the children's boxes, and a sphere about its centre grown until every
// child's sphere lies inside. Radius 0 when no child has valid bounds.
void computeGroupBounds(NodeBounds& bounds, const GroupNode* group);
