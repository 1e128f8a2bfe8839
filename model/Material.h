// Material payloads: the surface description that mesh and face-set nodes
// bind, as read from MTL libraries, VRML appearances and FBX materials.
//
// Colours are optional: each is null until a reader sets it, else four
// floats R, G, B, A in a 16-byte block owned by the material (readers write
// A = 1). Texture maps are counted ImageData references or null.
#pragma once

#include "model/ImageData.h"
#include "model/NodePayload.h"
#include "runtime/StaticPools.h"

#include <cstdint>

class Material : public NodePayload {
    QV_POOLED_OBJECT(Material)
public:
    // Empty name, no colours and no maps, dissolve 1, shininess 0, optical
    // density 1, illum -1.
    Material();
    // Frees the colour blocks, releases the maps, deletes ownedObject.
    ~Material() override;

    float* ambient = nullptr;          // MTL "Ka"
    float* diffuse = nullptr;          // "Kd"
    float* specular = nullptr;         // "Ks"
    float* emissive = nullptr;         // VRML emissiveColor
    float* extraColor = nullptr;       // kept for the record layout; no reader sets it
    float* transmission = nullptr;     // "Tf"
    ImageData* ambientMap = nullptr;   // "map_Ka"
    ImageData* diffuseMap = nullptr;   // "map_Kd"
    ImageData* specularMap = nullptr;  // "map_Ks"
    float dissolve = 1.0f;             // "d"
    float shininess = 0.0f;            // "Ns"
    float opticalDensity = 1.0f;       // "Ni"
    std::int32_t illum = -1;           // "illum"; -1 when not given
    // Source object of an outside library (the FBX exchange); not owned.
    void* sourceLink = nullptr;
    // Deleted with the material.
    OwnedObject* ownedObject = nullptr;
    // Placeholder made by the OBJ reader for a material name that no library
    // defines; never written out.
    std::uint8_t notFound = 0;

    // Sets one colour record (taking a block when it has none). False, record
    // left absent, when out of memory.
    static bool setColor(float*& record, float r, float g, float b, float a = 1.0f);
    // Points a texture slot at image (one more owner; null clears the slot)
    // and releases the image it held.
    static void setMap(ImageData*& slot, ImageData* image);
};

// The material used for meshes that name none: empty name, ambient
// (0.2, 0.2, 0.2, 1), diffuse (0.65, 0.65, 0.65, 1), every other field at its
// default. Null when out of memory.
Material* createDefaultMaterial();
