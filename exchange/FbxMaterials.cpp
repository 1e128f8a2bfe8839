// Materials of an import: one Material per material of the file, shared by
// every mesh that uses it; colours and shininess from Phong materials; the
// diffuse texture of any material, read from the file named (found beside
// the model when the name does not lead to it) or from the bytes the file
// embeds, which the texture image readers decode on first use.
#include "exchange/FbxContext.h"
#include "exchange/FbxImportState.h"
#include "formats/TextureImages.h"
#include "formats/WideText.h"
#include "formats/obj/ObjPaths.h"
#include "model/ImageData.h"
#include "model/Material.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"

#include <assimp/material.h>
#include <assimp/scene.h>
#include <assimp/texture.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

bool lowerAsciiEqual(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// The file of that name in directory, ignoring the case of ASCII letters
// (files made on Windows name "TEST.PNG" what is stored as "test.png").
// Empty when there is none.
std::string findIgnoringCase(const std::string& directory, const std::string& name)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator it(directory.empty() ? fs::path(".") : fs::path(directory), error);
    if (error)
        return std::string();
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error)
            break;
        const std::string candidate = it->path().filename().string();
        if (lowerAsciiEqual(candidate, name))
            return directory + candidate;
    }
    return std::string();
}

// Where a texture the file names is: the name itself (relative names
// beside the model), else the bare file name beside the model, matched
// exactly or ignoring case. A texture found nowhere keeps the path the name
// gives, so that its failed load names it.
WideRefString locateTexture(const WideRefString& directory, const RefString& utf8Directory, const char* name)
{
    const std::uint32_t length = std::uint32_t(std::strlen(name));
    const WideRefString given = namedFilePath(directory.c_str(), name, length);
    if (plat::fileExists(wideToUtf8(given).c_str()))
        return given;
    const char* bare = name;
    for (const char* p = name; *p != 0; ++p)
        if (*p == '/' || *p == '\\')
            bare = p + 1;
    const WideRefString beside = namedFilePath(directory.c_str(), bare, std::uint32_t(std::strlen(bare)));
    if (plat::fileExists(wideToUtf8(beside).c_str()))
        return beside;
    const std::string found = findIgnoringCase(std::string(utf8Directory.c_str(), utf8Directory.length()), bare);
    if (!found.empty()) {
        const WideRefString wide = utf8ToWide(found.c_str());
        if (wide.length() != 0)
            return wide;
    }
    return given;
}

// An embedded texture as an image: compressed bytes (PNG, JPEG, ...) are
// kept for the texture image readers to decode on first use; raw texels are
// the pixels already (ImageData's layout: blue, green, red, alpha, bottom
// row first). False for texels that cannot be held.
bool takeEmbedded(const aiTexture& texture, ImageData& image)
{
    if (texture.pcData == nullptr || texture.mWidth == 0)
        return false;
    if (texture.mHeight == 0) {
        // Compressed: mWidth is the byte count.
        if (texture.mWidth > 0xFFFFFFF0u || !image.encoded.reserve(texture.mWidth))
            return false;
        std::memcpy(image.encoded.items, texture.pcData, texture.mWidth);
        image.encoded.count = texture.mWidth;
        // The hint names the format ("png", "jpg"); lower case, NUL ended.
        for (std::size_t i = 0;
             i + 1 < sizeof image.formatHint && i < HINTMAXTEXTURELEN && texture.achFormatHint[i] != 0; ++i) {
            const char c = texture.achFormatHint[i];
            image.formatHint[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        return true;
    }
    const std::uint64_t pixels = std::uint64_t(texture.mWidth) * texture.mHeight;
    if (pixels > kMaxTexturePixels || !image.pixels.resizeFill(std::uint32_t(pixels * 4u), std::uint8_t(0)))
        return false;
    const std::uint32_t width = texture.mWidth, height = texture.mHeight;
    bool alpha = false;
    for (std::uint32_t row = 0; row < height; ++row) {
        // Assimp's texels start with the top row.
        std::uint8_t* out = image.pixels.items + std::size_t(height - 1 - row) * width * 4u;
        for (std::uint32_t x = 0; x < width; ++x, out += 4) {
            const aiTexel& t = texture.pcData[std::size_t(row) * width + x];
            out[0] = t.b;
            out[1] = t.g;
            out[2] = t.r;
            out[3] = t.a;
            alpha = alpha || t.a != 0xFF;
        }
    }
    image.width = image.loadedWidth = std::int32_t(width);
    image.height = image.loadedHeight = std::int32_t(height);
    image.hasAlpha = alpha ? 1 : 0;
    return true;
}

// A counted reference to a new image for a texture the file names, or null.
ImageData* textureImage(const aiScene& scene, const WideRefString& directory, const RefString& utf8Directory,
                        const char* name)
{
    if (const aiTexture* embedded = scene.GetEmbeddedTexture(name)) {
        ImageData* image = new ImageData();
        if (image == nullptr)
            return nullptr;
        image->path = RefString(name);
        // A texture that cannot be held is not looked for on the disk.
        if (!takeEmbedded(*embedded, *image))
            image->loadFailed = 1;
        return image;
    }
    ImageNode* node = loadImage(locateTexture(directory, utf8Directory, name));
    if (node == nullptr)
        return nullptr;
    ImageData* image = node->image;
    if (image != nullptr)
        image->acquire();
    delete node;
    return image;
}

bool getColor(const aiMaterial& m, const char* key, unsigned type, unsigned index, aiColor3D& out)
{
    return m.Get(key, type, index, out) == AI_SUCCESS;
}

bool getFloat(const aiMaterial& m, const char* key, unsigned type, unsigned index, float& out)
{
    ai_real value = 0;
    if (m.Get(key, type, index, value) != AI_SUCCESS)
        return false;
    out = float(value);
    return true;
}

// Opacity from the transparency of the file: a factor strictly between 0
// and 1 is the transparency; otherwise the transparent colour's red, when
// below 1. Formats without the factor give their opacity directly.
float opacityOf(const aiMaterial& m)
{
    float factor = 0;
    if (getFloat(m, AI_MATKEY_TRANSPARENCYFACTOR, factor)) {
        float d = 1.0f;
        if (factor > 0.0f && factor < 1.0f) {
            d = 1.0f - factor;
        } else {
            aiColor3D transparent;
            if (getColor(m, AI_MATKEY_COLOR_TRANSPARENT, transparent) && transparent.r < 1.0f)
                d = 1.0f - transparent.r;
        }
        return d >= 0.0f && d <= 1.0f ? d : 1.0f;
    }
    float opacity = 1.0f;
    if (getFloat(m, AI_MATKEY_OPACITY, opacity) && opacity >= 0.0f && opacity <= 1.0f)
        return opacity;
    return 1.0f;
}

// Whether the material is of the Phong kind, whose colours (and shininess)
// a material takes; Lambert, flat and constant materials give only their
// name and texture. Assimp names a DAE <blinn> material Blinn and every
// 3DS material Gouraud, though both carry specular terms as Phong
// materials do: Blinn counts as Phong, and so does a 3DS material with a
// specular colour.
bool givesColours(const aiMaterial& m, bool from3ds)
{
    int shading = 0;
    if (m.Get(AI_MATKEY_SHADING_MODEL, shading) == AI_SUCCESS &&
        (shading == aiShadingMode_Phong || shading == aiShadingMode_Blinn))
        return true;
    aiColor3D specular;
    return from3ds && getColor(m, AI_MATKEY_COLOR_SPECULAR, specular) &&
           (specular.r != 0.0f || specular.g != 0.0f || specular.b != 0.0f);
}

}  // namespace

bool FbxImportState::createMaterialsGroup(GroupNode* group)
{
    MaterialsNode* materials = new MaterialsNode();
    if (materials == nullptr)
        return false;
    materials->name = modelName;
    GroupNode* holder = new GroupNode();
    if (holder == nullptr) {
        delete materials;
        return false;
    }
    holder->name = RefString("Materials");
    SceneNode::addChild(holder, materials);
    SceneNode::prependChild(group, holder);
    materialsNode = materials;
    return materialOfIndex.resizeFill(scene->mNumMaterials, nullptr);
}

// The maps of one mesh node: no face set for any material yet; the model
// materials its meshes use made on first use.
bool FbxImportState::convertMaterials(const aiNode* node)
{
    if (!faceSetByMaterial.resizeFill(0, 0u) || !faceSetByMaterial.resizeFill(scene->mNumMaterials, kNoFaceSet))
        return false;
    for (unsigned i = 0; i < node->mNumMeshes; ++i) {
        const std::uint32_t index = scene->mMeshes[node->mMeshes[i]]->mMaterialIndex;
        if (index >= scene->mNumMaterials) {
            // Assimp's structure check forbids it; kept for a scene that
            // slipped through.
            reporter.report(kFbxInvalidMaterialIndex, 0);
            continue;
        }
        if (materialOfIndex.items[index] == nullptr && convertMaterial(index) == nullptr)
            return false;
    }
    return true;
}

Material* FbxImportState::convertMaterial(std::uint32_t index)
{
    const aiMaterial& source = *scene->mMaterials[index];
    Material* material = new Material();
    if (material == nullptr)
        return nullptr;
    const bool added = materialsNode->addMaterial(material);
    NodePayload::release(material);  // the materials node holds it now (or nobody)
    if (!added)
        return nullptr;
    materialOfIndex.items[index] = material;
    material->sourceLink = scene->mMaterials[index];
    aiString name;
    if (source.Get(AI_MATKEY_NAME, name) == AI_SUCCESS)
        material->name = RefString(name.C_Str());

    if (givesColours(source, std::strcmp(format, "3ds") == 0)) {
        aiColor3D c;
        if (getColor(source, AI_MATKEY_COLOR_DIFFUSE, c))
            Material::setColor(material->diffuse, c.r, c.g, c.b);
        if (getColor(source, AI_MATKEY_COLOR_AMBIENT, c))
            Material::setColor(material->ambient, c.r, c.g, c.b);
        if (getColor(source, AI_MATKEY_COLOR_SPECULAR, c))
            Material::setColor(material->specular, c.r, c.g, c.b);
        material->dissolve = opacityOf(source);
        float shininess = 0;
        if (getFloat(source, AI_MATKEY_SHININESS, shininess))
            material->shininess = shininess;
    }

    // Several textures on the diffuse channel come from a layered texture;
    // the first one is used.
    const unsigned textures = source.GetTextureCount(aiTextureType_DIFFUSE);
    if (textures > 1)
        reporter.report(kFbxLayeredTexture, 0);
    aiString file;
    if (textures != 0 && source.GetTexture(aiTextureType_DIFFUSE, 0, &file) == AI_SUCCESS && file.length != 0) {
        ImageData* image = textureImage(*scene, directory, utf8Directory, file.C_Str());
        Material::setMap(material->diffuseMap, image);
        NodePayload::release(image);
    }
    return material;
}
