// The texture image readers: nine importers, one per image extension, that
// read a file through Qt's QImageReader and return an ImageNode.
//
// The application registers them after the built-in importers, in this
// order (registry indexes 9 to 17):
//
//   registerImporters();
//   registerImageReaders();   // jpg jpeg bmp png pbm ppm tif tiff tga
//
// All nine share one message table and one import operation: the extension
// only routes the file here; Qt recognises the format from the file's
// content. TGA files that Qt's reader refuses (run-length encoded, or without
// the version 2 footer, which is most of them) are decoded by stb_image
// instead. Messages, each with the path:
//   0 "cannot load image file: %1"
//   1 "image larger than 8192 x 8192 pixels: %1" (kMaxTexturePixels, told by
//     the header before any pixel is decoded)
//   2 "image file larger than 512 MB: %1"
// Only a regular file is read (a pipe, a device or a link to one gives
// message 0 at once), whole and bounded, before it is decoded.
//
// The pixels come out as 32-bit ARGB (bytes blue, green, red, alpha), the
// bottom row of the picture first.
#pragma once

#include <cstdint>

class Importer;
class ImageNode;
class MessageSink;

Importer* imageReaderJpg();
Importer* imageReaderJpeg();
Importer* imageReaderBmp();
Importer* imageReaderPng();
Importer* imageReaderPbm();
Importer* imageReaderPpm();
Importer* imageReaderTif();
Importer* imageReaderTiff();
Importer* imageReaderTga();

// Appends the nine descriptors to the importer registry, in the order above,
// and installs the decoder of embedded images (formats/TextureImages.h),
// which reads images held in memory the same way.
void registerImageReaders();

// Reads the image at the UTF-16 path. Always returns a new node (null only
// when memory ran out); when the file cannot be read as an image, message 0
// is reported through sink (may be null) and the node's image has no
// pixels.
ImageNode* loadImageFile(const char16_t* path, MessageSink* sink);
