// Accessors of the built-in format descriptors, in registration order.
//
// registerImporters() and registerExporters() append them in exactly the
// order below; the position is the registry index inside every message id, so
// the order must not change.
//
//   importer index: 0 default, 1 obj, 2 mtl, 3 ply, 4 fbx, 5 3ds, 6 dae,
//                   7 wrl, 8 stl, then the texture image readers (9..17).
//   exporter index: 0 default, 1 obj, 2 ply, 3 fbx, 4 dae, 5 stl.
//
// Each format defines its own accessor in its own source file. A format that
// is not written yet has a stand-in in formats/PendingFormats.cpp that only
// reports "format not available"; whoever writes the format deletes that
// stand-in in the same commit. The FBX family stands in for the exchange
// built over Assimp in formats/UnavailableFormats.cpp.
#pragma once

class Importer;
class Exporter;

Importer* importerObj();
Importer* importerMtl();
Importer* importerPly();
Importer* importerFbx();
Importer* importer3ds();
Importer* importerDae();
Importer* importerVrml();
Importer* importerStl();

Exporter* exporterObj();
Exporter* exporterPly();
Exporter* exporterFbx();
Exporter* exporterDae();
Exporter* exporterStl();
