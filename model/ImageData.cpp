#include "model/ImageData.h"

ImageData::ImageData() : NodePayload(payload_tags::Image) {}

// The members free themselves: the path drops its share of the string block,
// the pixel array returns its block to the byte allocator.
ImageData::~ImageData() = default;
