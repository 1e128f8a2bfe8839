// GLRenderer: drawing of meshes, edges, points and boxes.
#include "model/Material.h"
#include "model/Mesh.h"
#include "viewer/GLRenderer.h"

namespace {

// Corners to draw of a mesh or of one of its face sets, and where their
// vertex indices start.
struct IndexRange {
    std::uint32_t count = 0;
    const std::uint32_t* indices = nullptr;
};

// A faceSet of -1 stands for the whole mesh, and a mesh without face sets gives its full index
// list whatever number is passed.
IndexRange indexRange(const MeshBase& mesh, std::int32_t faceSet)
{
    IndexRange r;
    if (mesh.hasFaceSets() && faceSet != -1) {
        r.count = mesh.faceSetCornerCount(std::uint32_t(faceSet));
        r.indices = mesh.faceSetVertexIndexData(std::uint32_t(faceSet));
    } else {
        r.count = mesh.cornerCount();
        r.indices = mesh.vertexIndexData();
    }
    // Without index data the range becomes empty, so drawTriangles returns before glDrawElements
    // is given a null pointer.
    if (r.indices == nullptr)
        r.count = 0;
    return r;
}

GLenum normalType(const MeshBase& mesh) { return mesh.vertexNormalComponentSize() == 1 ? GL_BYTE : GL_FLOAT; }

}  // namespace

// Chooses the shading program and its texture, then leaves the draw call to drawElements, which
// sets the arrays again for itself. A mesh that is not compact is skipped without touching any
// state.
void GLRenderer::drawMesh(const DrawItem& item, const float* transform)
{
    MeshBase& mesh = *item.mesh;
    if (!mesh.isCompact())
        return;
    setPositionArray(3, glComponentType(mesh.positionType), 0, mesh.positionData(), mesh.geometryBufferId());
    DrawRecord record;
    const float* uv = nullptr;
    if ((viewFlags & view_flags::ShowTexture) && isTexturing() && mesh.hasVertexUVs()) {
        // The upload comes first, so the buffer id passed to setTexCoordArray is the one in force
        // after it.
        uploadUVs(mesh);
        setTexCoordArray(2, GL_FLOAT, 0, mesh.vertexUVData(), mesh.uvBufferId());
        // From here on uv also serves as the flag for a textured draw: null means texturing is off
        // or the mesh has no UVs.
        uv = mesh.vertexUVData();
    }
    setModelTransform(transform);
    // A handle of -1 marks an image without a texture; the record then keeps its default.
    if (const ImageData* image = textureImageOf(item.material); image != nullptr && image->textureHandle != -1)
        record.texture = image->textureHandle;
    // Texturing wins over dirty shading, flat shading over dirty shading.
    const bool flat = (viewFlags & view_flags::FlatShading) != 0;
    if (uv != nullptr)
        useLitProgram(flat ? FlatTexturedProgram : SmoothTexturedProgram, record);
    else if (flat)
        useFlatLitProgram(record);
    else if (viewFlags & view_flags::DirtyShading)
        useDirtyProgram(record);
    else
        useSmoothLitProgram(record);
    drawElements(mesh, item.faceSet);
    disableTexCoordArray();
    disableNormalArray();
}

void GLRenderer::drawElements(MeshBase& mesh, std::int32_t faceSet) { drawTriangles(mesh, faceSet, true); }

// Issues the same primitives as drawElements but with positions only. Triangles come out as lines
// only while the polygon mode is GL_LINE, which the caller must set.
void GLRenderer::drawEdges(MeshBase& mesh, std::int32_t faceSet) { drawTriangles(mesh, faceSet, false); }

void GLRenderer::drawTriangles(MeshBase& mesh, std::int32_t faceSet, bool withAttributes)
{
    if (!mesh.isCompact())
        return;
    const IndexRange range = indexRange(mesh, faceSet);
    if (mesh.vertexCount() == 0 || range.count == 0)
        return;
    setPositionArray(3, glComponentType(mesh.positionType), 0, mesh.positionData(), mesh.geometryBufferId());
    // The else branches matter: an array left enabled from an earlier mesh would be read with this
    // mesh's indices.
    if (withAttributes && mesh.hasVertexNormals())
        setNormalArray(3, normalType(mesh), 0, mesh.vertexNormalData(), mesh.normalBufferId());
    else
        disableNormalArray();
    if (withAttributes && isTexturing() && mesh.hasVertexUVs())
        setTexCoordArray(2, GL_FLOAT, 0, mesh.vertexUVData(), mesh.uvBufferId());
    else
        disableTexCoordArray();
    glDrawElements(glPrimitiveType(mesh.primitiveType), GLsizei(range.count), glIndexType(mesh.indexType),
                   range.indices);
    // Counts four bytes per index, so 300 corners add 1200. The 4ull makes the product 64 bits
    // wide, so a large count cannot wrap.
    drawnIndexBytes += 4ull * range.count;
    // The attribute arrays stay off after a draw.
    disableTexCoordArray();
    disableNormalArray();
}

// Draws with whatever program, point size and model transform the caller has set.
void GLRenderer::drawVertexPoints(const DrawItem& item, bool withNormals, bool usedOnly)
{
    MeshBase& mesh = *item.mesh;
    // A mesh without faces (a point set) is drawn too: its points are all it
    // shows.
    if (!mesh.isCompact() || mesh.vertexCount() == 0)
        return;
    if (withNormals && mesh.hasVertexNormals()) {
        uploadNormals(mesh);
        setNormalArray(3, normalType(mesh), 0, mesh.vertexNormalData(), mesh.normalBufferId());
    } else {
        disableNormalArray();
    }
    if (isTexturing() && mesh.hasVertexUVs())
        setTexCoordArray(2, GL_FLOAT, 0, mesh.vertexUVData(), mesh.uvBufferId());
    else
        disableTexCoordArray();
    setPositionArray(3, glComponentType(mesh.positionType), 0, mesh.positionData(), mesh.geometryBufferId());
    // The used vertices are drawn through their own index list. If the mesh has no such list, all
    // its vertices are drawn instead.
    if (usedOnly && mesh.usedVertexList() != nullptr) {
        glDrawElements(GL_POINTS, GLsizei(mesh.usedVertexCount()), glIndexType(mesh.indexType), mesh.usedVertexList());
        drawnIndexBytes += 4ull * mesh.usedVertexCount();
    } else {
        glDrawArrays(GL_POINTS, 0, GLsizei(mesh.vertexCount()));
    }
    disableNormalArray();
    disableTexCoordArray();
}

void GLRenderer::drawBoxOutline(const float min[3], const float max[3])
{
    setFaceCulling(false);
    disableNormalArray();
    disableTexCoordArray();
    // The corners below are in client memory. With an array buffer still bound, GL would take
    // their address for an offset into that buffer.
    unbindArrayBuffer();
    const float x0 = min[0], y0 = min[1], z0 = min[2];
    const float x1 = max[0], y1 = max[1], z1 = max[2];
    // Four closed loops (the faces at y1, y0, z0 and z1) cover all twelve
    // edges.
    const float corners[16][3] = {
        {x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z0}, {x0, y0, z1}, {x1, y0, z1}, {x1, y0, z0},
        {x0, y0, z0}, {x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1},
    };
    setPositionArray(3, GL_FLOAT, 0, corners, -1);
    // Loop k uses corners 4k to 4k + 3; k = 2 draws corners 8 to 11, the face at z0.
    for (int k = 0; k < 4; ++k)
        glDrawArrays(GL_LINE_LOOP, 4 * k, 4);
    // The corners live on this stack frame: a later set must not take the
    // address for the same array.
    positionData = nullptr;
}
