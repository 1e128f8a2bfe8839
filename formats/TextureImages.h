// Deferred texture images: what material readers record for a texture, and
// how its pixels are loaded on first use.
//
// A material reader (MTL, the FBX exchange) does not read images while a
// model is imported. It calls loadImage(path), keeps the ImageData (one more
// owner) and destroys the node at once; the image has a path and no pixels.
// The viewer, when it first prepares the model, calls
// ImageData::loadPixels(), which reads the file through the texture image
// readers of the importer registry (formats/images/, registered by the
// application). Nothing here depends on the GUI toolkit.
//
// A texture path is only ever handed to an image reader: a path whose
// extension names a model format (a texture called "x.obj") is not
// imported, and the image is marked failed.
//
// A texture the model file embeds (its PNG or JPEG bytes inside the file)
// is kept as those bytes (ImageData::encoded) and decoded on first use by
// the same readers, through the decoder they install.
#pragma once

#include "runtime/RefString.h"

#include <cstdint>

class ImageData;
class ImageNode;

// A new image node (empty name, no parent) whose ImageData has no pixels
// and the given path (converted to UTF-8). Null when memory ran out.
ImageNode* createImageNode(const WideRefString& path);
// The entry for material readers: createImageNode(path).
ImageNode* loadImage(const WideRefString& path);

// Whether the lower-case extension (without the dot) is one of the texture
// image extensions: jpg, jpeg, bmp, png, pbm, ppm, tif, tiff, tga.
bool isTextureImageExtension(const char* extension);

// Decodes an image file held in memory into data's pixels (data's size and
// alpha flag set with them). formatHint: the lower-case extension the bytes
// came with, or empty. An image declaring more than maxPixels pixels is
// refused before it is decoded. False when the bytes hold no image the
// readers can decode; data is then left without pixels.
using ImageBytesDecoder = bool (*)(const std::uint8_t* bytes, std::uint32_t count, const char* formatHint,
                                   std::uint64_t maxPixels, ImageData& data);
// Installed by the texture image readers (registerImageReaders); without
// them embedded images stay without pixels.
void setImageBytesDecoder(ImageBytesDecoder decoder);
// The most pixels a texture may declare, a file's or an embedded one
// (8192 x 8192: 256 MB as 32-bit pixels). The readers refuse a larger image
// before they decode anything, so a few bytes of header cannot make them
// take gigabytes.
inline constexpr std::uint64_t kMaxTexturePixels = std::uint64_t(1) << 26;
