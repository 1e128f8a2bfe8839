// ImageData payloads: the pixels of a texture image, or a deferred image that
// has only the path of its file until the viewer first needs the pixels.
#pragma once

#include "model/NodePayload.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <cstdint>

class ImageData : public NodePayload {
    QV_POOLED_OBJECT(ImageData)
public:
    // Empty name, no pixels, empty path, size 0 x 0, no texture.
    ImageData();
    // Releases the path and frees the pixels.
    ~ImageData() override;

    // 4 bytes a pixel (blue, green, red, alpha; bottom row first); empty
    // until loaded.
    PooledArray<std::uint8_t> pixels;
    // UTF-8 path of the image file; empty when the pixels were read directly.
    // An image a model file embeds is named as that file names it ("*0").
    RefString path;
    // The file bytes of an embedded image (PNG, JPEG, ...), decoded on first
    // use in place of reading `path`; empty for images on disk. formatHint
    // is the lower-case extension the model file gives them, if any.
    PooledArray<std::uint8_t> encoded;
    char formatHint[8] = {};
    // Size in pixels.
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The size of the pixels actually held, set together with them.
    std::int32_t loadedWidth = 0;
    std::int32_t loadedHeight = 0;
    // The viewer's texture, -1 when none.
    std::int32_t textureHandle = -1;
    // The image had an alpha channel.
    std::uint8_t hasAlpha = 0;
    // A deferred load was tried and gave no image; it is not tried again.
    std::uint8_t loadFailed = 0;

    bool hasPixels() const { return pixels.count != 0; }

    // Loads the pixels of a deferred image from `path` (or decodes
    // `encoded`) through the texture image readers of the importer registry
    // (defined with the formats, in formats/TextureImages.cpp). True when pixels arrived. False, and
    // nothing read, when the image already has pixels or a load already
    // failed; a load that finds no image sets loadFailed, so it is tried
    // once. messages (may be null) receives the load's messages (for example
    // "cannot load image file: %1"), so a failure is reported once.
    bool loadPixels(class MessageLog* messages = nullptr);
};
