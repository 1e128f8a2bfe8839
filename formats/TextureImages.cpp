#include "formats/TextureImages.h"

#include "formats/Registry.h"
#include "formats/WideText.h"
#include "model/ImageData.h"
#include "model/SceneNode.h"

#include <cstring>
#include <utility>

namespace {

const char* const kTextureExtensions[] = {"jpg", "jpeg", "bmp", "png", "pbm", "ppm", "tif", "tiff", "tga"};

// Set once at start-up, before any worker runs, by the image readers.
ImageBytesDecoder imageBytesDecoder = nullptr;

// The lower-cased text after the last '.' of a UTF-8 path, at most 7 bytes
// (longer texts are no texture extension); empty when there is no '.' or the
// text holds a directory separator.
void extensionOf(const RefString& path, char (&out)[8])
{
    out[0] = 0;
    const char* text = path.c_str();
    const char* dot = std::strrchr(text, '.');
    if (dot == nullptr)
        return;
    const char* e = dot + 1;
    std::size_t n = 0;
    for (; e[n] != 0; ++n) {
        if (n == 7 || e[n] == '/' || e[n] == '\\') {
            out[0] = 0;
            return;
        }
        const char c = e[n];
        out[n] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    out[n] = 0;
}

}  // namespace

bool isTextureImageExtension(const char* extension)
{
    for (const char* known : kTextureExtensions)
        if (std::strcmp(known, extension) == 0)
            return true;
    return false;
}

ImageNode* createImageNode(const WideRefString& path)
{
    ImageData* data = new ImageData();
    if (data == nullptr)
        return nullptr;
    data->path = wideToUtf8(path);
    ImageNode* node = new ImageNode(data);
    NodePayload::release(data);  // the node holds it now (or nobody)
    return node;
}

ImageNode* loadImage(const WideRefString& path) { return createImageNode(path); }

void setImageBytesDecoder(ImageBytesDecoder decoder) { imageBytesDecoder = decoder; }

// The pixels are taken over from the image node the reader returns; an
// image that cannot be read (missing file, unknown or broken format, no
// image reader registered) marks this ImageData failed, so that every later
// preparation of the model neither reads the file again nor takes the empty
// image for a loaded one.
bool ImageData::loadPixels(MessageLog* messages)
{
    if (hasPixels() || loadFailed)
        return false;
    loadFailed = 1;
    if (encoded.count != 0) {
        // An embedded image: decoded once, its bytes then freed (pixels
        // are never dropped again).
        if (imageBytesDecoder == nullptr ||
            !imageBytesDecoder(encoded.items, encoded.count, formatHint, kMaxTexturePixels, *this))
            return false;
        encoded.clear();
        loadFailed = 0;
        return true;
    }
    char extension[8];
    extensionOf(path, extension);
    if (!isTextureImageExtension(extension))
        return false;
    const WideRefString widePath = utf8ToWide(path.c_str());
    if (widePath.length() == 0)
        return false;

    ImportContext context;
    context.log.parent = messages;
    SceneNode* node = importFile(context, extension, widePath.c_str(), Precision::Single);
    if (node == nullptr)
        return false;
    bool loaded = false;
    if (node->tag == node_tags::Image) {
        ImageData* read = static_cast<ImageNode*>(node)->image;
        if (read != nullptr && read->hasPixels()) {
            std::swap(pixels, read->pixels);
            std::swap(width, read->width);
            std::swap(height, read->height);
            std::swap(loadedWidth, read->loadedWidth);
            std::swap(loadedHeight, read->loadedHeight);
            hasAlpha = read->hasAlpha;
            loadFailed = 0;
            loaded = true;
        }
    }
    delete node;
    return loaded;
}
