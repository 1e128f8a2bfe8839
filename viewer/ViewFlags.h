// The display bits of the 3D view and the renderer's drawing modes.
//
// GLRenderer::viewFlags holds one word of these bits; the display commands
// of the main window set them and announce the change through the scene
// view's displayChanged notifier.
#pragma once

#include <cstdint>

namespace view_flags {
inline constexpr std::uint32_t ShowSolid = 0x2;                // surfaces are drawn
inline constexpr std::uint32_t ShowVertices = 0x4;             // vertices as points
inline constexpr std::uint32_t ShowWireframe = 0x8;            // the wireframe pass runs
inline constexpr std::uint32_t ShowTexture = 0x10;             // materials with an image are textured
inline constexpr std::uint32_t ShowBackFaces = 0x20;           // no culling, both sides filled
inline constexpr std::uint32_t ColorBackFaces = 0x40;          // back faces tinted by the back colour
inline constexpr std::uint32_t ShowSelectionEdges = 0x80;      // the selection outlined
inline constexpr std::uint32_t ShowSelectionSurfaces = 0x100;  // the selection filled, translucent
inline constexpr std::uint32_t ShowSelectionBoxes = 0x200;     // boxes around the selection
inline constexpr std::uint32_t UseLighting = 0x400;            // lit surfaces and points
inline constexpr std::uint32_t FlatShading = 0x800;            // one normal per triangle
inline constexpr std::uint32_t DirtyShading = 0x2000;          // concave regions marked dark red

// Solid, back faces in the back colour, the selection outlined and filled,
// lit.
inline constexpr std::uint32_t Defaults =
    ShowSolid | ShowBackFaces | ColorBackFaces | ShowSelectionEdges | ShowSelectionSurfaces | UseLighting;
static_assert(Defaults == 0x5e2);
}  // namespace view_flags

// What a frame draws: everything, or (while a heavy model is dragged) only
// its vertices as lit points.
enum class RenderMode : std::int32_t {
    Full = 0,
    FastNavigation = 2,
};
