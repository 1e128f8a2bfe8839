#include "formats/obj/ObjImporter.h"
#include "model/Material.h"

#include "ObjTestSupport.h"

#include <gtest/gtest.h>

using namespace objtest;

namespace {

// x coordinate of each vertex of face f (the fixtures give vertex i the x
// coordinate i, so these are the 1-based file indices).
std::vector<float> faceXs(const MeshBase& mesh, std::uint32_t f)
{
    std::vector<float> xs;
    for (std::uint32_t v : faceVertices(mesh, f)) {
        float p[3];
        mesh.getPosition(v, p);
        xs.push_back(p[0]);
    }
    return xs;
}

TEST(ObjReader, PentagonBecomesFanAroundFirstVertex)
{
    const std::string path = writeFile("fan.obj", "v 1 0 0\nv 2 0 0\nv 3 0 0\nv 4 0 0\nv 5 0 0\nf 1 2 3 4 5\n");
    Imported r;
    import(r, path);
    ASSERT_NE(r.group(), nullptr);
    EXPECT_EQ(str(r.node->name), "fan.obj");
    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 1u);
    const MeshBase& mesh = *meshes[0]->binding.mesh;
    ASSERT_EQ(mesh.topology().faceCount, 3u);
    EXPECT_EQ(faceXs(mesh, 0), (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(faceXs(mesh, 1), (std::vector<float>{1, 3, 4}));
    EXPECT_EQ(faceXs(mesh, 2), (std::vector<float>{1, 4, 5}));
    EXPECT_TRUE(r.messages.empty());
}

}  // namespace
