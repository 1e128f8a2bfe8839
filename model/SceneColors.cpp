// Random display colours for the meshes of the loaded models.
//
// The colours must be reproducible (the same model gets the same colours on
// every call and on every platform) and readable against the viewer's
// background: not too dark, not too light. The draw uses its own 15-bit
// linear congruential generator (the classic C library one: multiplier
// 214013, increment 2531011, bits 16..30 of the state), seeded with 1 on each
// call. The C library's rand() is not used: its range and sequence differ
// between platforms (on glibc rand() / 32767 is almost always above 1, which
// would make every colour white), and reseeding it would disturb other users.
#include "model/Scene.h"
#include "model/SceneIterator.h"

#include <cstdint>

namespace {

class ColorDraw {
public:
    // 0..1, in steps of 1/32767.
    float unit()
    {
        state_ = state_ * 214013u + 2531011u;
        const std::uint32_t value = (state_ >> 16) & 0x7FFFu;
        float u = float(value) / 32767.0f;
        return u > 1.0f ? 1.0f : u;
    }

    // One candidate: three channels, the smallest of them lifted towards 1
    // by a random share (so no colour is a dark mix of all three), as bytes.
    void candidate(std::uint8_t rgb[3])
    {
        float c[3] = {unit(), unit(), unit()};
        // The smallest channel; on a tie the later one.
        int smallest = c[0] < c[1] ? 0 : 1;
        if (!(c[smallest] < c[2]))
            smallest = 2;
        const float u = unit();
        c[smallest] = (1.0f - u) * c[smallest] + u;
        for (int i = 0; i < 3; ++i)
            rgb[i] = std::uint8_t(int(c[i] * 255.001f));
    }

private:
    std::uint32_t state_ = 1;
};

// Brightness window of an accepted colour (sum of the three bytes).
constexpr int kDarkest = 301;
constexpr int kLightest = 700;
constexpr int kTries = 4;

}  // namespace

void Scene::assignRandomColors()
{
    if (models == nullptr)
        return;
    ColorDraw draw;
    for (SceneIterator it(models); it.current != nullptr; it.next()) {
        MeshBinding* binding = it.current->meshRef();
        if (binding == nullptr)
            continue;
        std::uint8_t rgb[3];
        bool accepted = false;
        for (int attempt = 0; attempt < kTries && !accepted; ++attempt) {
            draw.candidate(rgb);
            const int sum = int(rgb[0]) + int(rgb[1]) + int(rgb[2]);
            accepted = sum >= kDarkest && sum <= kLightest;
        }
        if (!accepted)
            draw.candidate(rgb);
        for (int i = 0; i < 3; ++i)
            binding->color[i] = rgb[i];
    }
}
