// The STL writer: the triangles of the exported part of a scene as one
// solid, binary (default) or ascii.
//
//   ExportContext context;
//   exportFile(context, scene.models, nullptr, u"out.stl");   // via the registry
//   // or directly: writeStlFile(*stlExportOptions(), root, path, sink, progress)
//
// Which meshes: a depth-first walk from the root that skips nodes without
// content, hidden subtrees when ExportSelection::visibleOnly is set, and
// nodes that are not highlighted (after SceneNode::syncHighlight on the
// root) when selectedOnly is set. A mesh without face sets is written whole;
// a mesh with face sets is written set by set, in the order of its face-set
// nodes.
//
// Placement: every corner is written in world space, through the world matrix
// of the node that shows the mesh (as the other writers do), so a model with
// transforms exports where it is drawn. Facet normals (saveNormals) come from
// the mesh's per-face '#N' channel mapped the same way, or are computed from
// the placed corners. Under a mirroring matrix corners 1 and 2 of each facet
// are exchanged, so that facets keep facing outwards.
//
// Order: the faces of a mesh come out in the order of its FaceOrder ('#FcO',
// left by the engine's vertex-cache ordering) while that still names every
// live face once, else in face order.
//
// Faces: only live faces are written, so a mesh with free face slots (edited
// and not yet compacted) writes exactly its faces; the binary count is made
// by the same selection and always equals the records that follow.
//
// Failure: 0 with message StlExportCannotCreate when the file cannot be
// created, with StlExportWriteFailed when writing it failed (a full disk,
// say; what was written stays), and 0 without a message and without
// creating a file when the root is neither a group nor a mesh node.
#pragma once

#include "formats/MessageSink.h"

#include <cstdint>

class ProgressRecord;
class SceneNode;

struct StlExportOptions {
    bool binary = true;       // settings key "binary": false writes ascii
    bool saveNormals = true;  // "saveNormals": false writes zero (binary) or no (ascii) normals

    void setDefaults()
    {
        binary = true;
        saveNormals = true;
    }
};

// The option record of the STL exporter (lives for the program's run).
StlExportOptions* stlExportOptions();

enum StlExportMessage : std::uint16_t {
    StlExportCannotCreate = 0,  // "cannot create output file: %1"
    StlExportWriteFailed = 1,   // "cannot write output file: %1"
    StlExportMessageCount = 2,
};

// Writes the exported meshes below root (see above) to the zero-terminated
// UTF-16 path. sink and progress may be null. True when the file was written.
bool writeStlFile(const StlExportOptions& options, SceneNode* root, const char16_t* path, MessageSink* sink,
                  ProgressRecord* progress);
