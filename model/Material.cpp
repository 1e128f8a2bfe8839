/*
 * Manages the colour blocks and texture images a material holds: a colour block is taken from the
 * pool when first set and returned by the destructor, while images are shared through counted
 * references.
 */
#include "model/Material.h"

namespace {

// A colour block: R, G, B, A.
struct ColorRecord {
    float rgba[4];
};

void freeColor(float*& record)
{
    // The field points at rgba, the first member of ColorRecord, so the cast recovers the very
    // block that setColor took from the pool.
    if (record != nullptr)
        poolDelete(reinterpret_cast<ColorRecord*>(record));
    record = nullptr;
}

}  // namespace

Material::Material() : NodePayload(payload_tags::Material) {}

Material::~Material()
{
    freeColor(ambient);
    freeColor(diffuse);
    freeColor(specular);
    freeColor(emissive);
    freeColor(extraColor);
    freeColor(transmission);
    NodePayload::releaseAndClear(ambientMap);
    NodePayload::releaseAndClear(diffuseMap);
    NodePayload::releaseAndClear(specularMap);
    delete ownedObject;
    ownedObject = nullptr;
}

bool Material::setColor(float*& record, float r, float g, float b, float a)
{
    if (record == nullptr) {
        ColorRecord* block = poolNew<ColorRecord>();
        if (block == nullptr)
            return false;
        record = block->rgba;
    }
    record[0] = r;
    record[1] = g;
    record[2] = b;
    record[3] = a;
    return true;
}

void Material::setMap(ImageData*& slot, ImageData* image)
{
    // Take the new share first: image may be the one the slot already holds.
    if (image != nullptr)
        image->acquire();
    NodePayload::release(slot);
    slot = image;
}

Material* createDefaultMaterial()
{
    Material* material = new Material();
    if (material == nullptr)
        return nullptr;
    if (!Material::setColor(material->ambient, 0.2f, 0.2f, 0.2f) ||
        !Material::setColor(material->diffuse, 0.65f, 0.65f, 0.65f)) {
        // Dropping the only owner deletes the material, and its destructor returns the ambient
        // block if only the diffuse one could not be had.
        NodePayload::release(material);
        return nullptr;
    }
    return material;
}
