// The built-in formats of the program, entered into the registries at
// start-up.
//
// This library stands above both the formats library (OBJ/MTL, PLY, STL,
// VRML and the registries themselves) and the exchange library (exchange/: FBX,
// 3DS, DAE over Assimp, which is built on the formats library). Neither of
// those names the other's formats; only the list here does, so the library
// graph stays one-way: formats <- fbx <- builtin registration.
//
// Each program calls both functions once, before any import or export:
//
//   registerImporters();      // indexes 0 default, 1 obj, 2 mtl, 3 ply,
//                             // 4 fbx, 5 3ds, 6 dae, 7 wrl, 8 stl
//   registerImageReaders();   // the application: texture images, 9..17
//   registerExporters();      // 0 default, 1 obj, 2 ply, 3 fbx, 4 dae, 5 stl
//
// A second call appends the formats again; callers check importerCount()
// and exporterCount() first when they may run twice.
#pragma once

void registerImporters();
void registerExporters();
