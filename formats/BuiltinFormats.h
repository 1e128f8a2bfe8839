// Accessors of the format descriptors that this library defines.
//
// registerImporters() and registerExporters() (formats_builtin/) append
// them, with the exchange formats of exchange/FbxFormats.h between them, in this
// order; the position is the registry index inside every message id, so the
// order must not change.
//
//   importer index: 0 default, 1 obj, 2 mtl, 3 ply, 4 fbx, 5 3ds, 6 dae,
//                   7 wrl, 8 stl, then the texture image readers (9..17).
//   exporter index: 0 default, 1 obj, 2 ply, 3 fbx, 4 dae, 5 stl.
//
// Each format defines its own accessor in its own source file.
#pragma once

class Importer;
class Exporter;

Importer* importerObj();
Importer* importerMtl();
Importer* importerPly();
Importer* importerVrml();
Importer* importerStl();

Exporter* exporterObj();
Exporter* exporterPly();
Exporter* exporterStl();
