// SceneView: what is drawn over the model (boundary edges by class, locked
// vertices, vertices to join, the picked element) and what a pick does (lock
// a vertex, select an object, the tool-tip text).
//
// A pick names a node by id and a primitive within what the picking pass
// drew for it: for a vertex the index into the mesh's used-vertex list, for
// a face its index within the drawn face set. A stale id (the model changed
// since) or a node of another kind ends every operation here silently.
#include <QString>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/MeshEngine.h"
#include "model/Mesh.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "model/Transform.h"
#include "repair/JoinableVertices.h"
#include "viewer/GLRenderer.h"
#include "viewer/SceneView.h"
#include "viewer/SceneViewWalk.h"

namespace {

// The A colour is used for the centre of a picked vertex and the fill of a picked face, B for the
// dot behind the centre and the outline of the face.
const float kHighlightA[3] = {0.9f, 1.0f, 0.2f};
const float kHighlightB[3] = {0.0f, 0.55f, 0.3f};
const float kLockedOuter[3] = {0.75f, 0.15f, 0.18f};
// Row k colours the k-th of the three locked-vertex lists in drawLockedVertices, so the rows must
// stay in the order of its counts and parts arrays.
const float kLockedInner[3][3] = {{1.0f, 0.7f, 0.23f}, {0.8f, 1.0f, 0.2f}, {1.0f, 1.0f, 1.0f}};
const float kJoinColor[3] = {0.1f, 0.5f, 1.0f};
const float kNonManifoldColor[3] = {1.0f, 0.3f, 0.0f};

// The mesh or face-set node a pick names, or null.
SceneNode* pickedNode(Scene* scene, const glv::PickResult& pick)
{
    // An id above the signed 32-bit range would turn negative in the cast below, so it is refused
    // before the lookup.
    if (scene == nullptr || pick.objectId > 0x7fffffffu)
        return nullptr;
    SceneNode* node = scene->nodeById(std::int32_t(pick.objectId));
    if (node == nullptr || (node->tag != node_tags::Mesh && node->tag != node_tags::MeshFaceSet))
        return nullptr;
    const MeshBinding* b = node->meshRef();
    // Callers dereference meshRef() and its mesh without a further test; this check is what lets
    // them.
    return b != nullptr && b->mesh != nullptr ? node : nullptr;
}

// The mesh face a face pick names: the primitive counts from the first face
// of the drawn face set.
bool pickedFace(const MeshBase& mesh, const MeshBinding& binding, const glv::PickResult& pick, std::uint32_t& face)
{
    // The sum is kept in 64 bits, so that adding the first face cannot wrap round to a small
    // number that passes the range test below. Primitive 5 in a face set whose first face is 100
    // names mesh face 105; for a mesh drawn whole the primitive is the face number itself.
    std::uint64_t f = pick.primitiveId;
    if (binding.faceSetIndex >= 0 && mesh.hasFaceSets()) {
        const std::uint32_t first = mesh.faceSetFirstFace(std::uint32_t(binding.faceSetIndex));
        // All ones means that the set has no first face, so no face can be named.
        if (first == 0xffffffffu)
            return false;
        f += first;
    }
    if (f >= mesh.faceCount())
        return false;
    face = std::uint32_t(f);
    return true;
}

// Numbers as the C library's %.Ng writes them, whatever the user's locale.
QString g(double value, int precision) { return QString::number(value, 'g', precision); }

// Point sizes of the overlays: the big point P and the small point Q.
int bigPoint(int s) { return ((2 * s) / 16) * 3 + 1; }

// All divisions are integer ones, so the sizes move in steps. At s = 16 the big point is 2 * 3 + 1
// = 7 and the small one 7 - 2 = 5; at 24 they are 10 and 8, at 32 they are 13 and 9.
int smallPoint(int s) { return bigPoint(s) - (s / 16) * 2; }

}  // namespace

std::int64_t SceneView::usedVertexOf(const MeshBase& mesh, const glv::PickResult& pick)
{
    // The primitive is a position in the used-vertex list, not a vertex number: with the list {2,
    // 5, 9}, primitive 1 gives vertex 5. The test against the count also covers a pick made before
    // the list became shorter.
    if (pick.pickType != glv::kPickVertex || pick.primitiveId >= mesh.usedVertexCount())
        return -1;
    const std::uint32_t* list = mesh.usedVertexList();
    return list != nullptr ? std::int64_t(list[pick.primitiveId]) : -1;
}

// ---- overlays ---------------------------------------------------------------------------------

void SceneView::drawBoundaries(GLRenderer& renderer)
{
    glLineWidth(boundaryLineWidth);
    auto drawClasses = [&](SceneNode& node, MeshBase& mesh, std::int32_t faceSet) {
        // Leaving the lambda here skips this node only; the walk goes on with the next one. The
        // class lists must be valid because their entries are used as indices into the positions
        // without further checks.
        if (!mesh.isCompact() || mesh.vertexCount() == 0 || mesh.edgeClassListsValid() == 0)
            return;
        renderer.setPositionArray(3, glComponentType(mesh.positionType), 0, mesh.positionData(),
                                  mesh.geometryBufferId());
        renderer.setModelTransform(worldOf(node));
        // The class number also picks the row of boundaryColors, so a new edge class needs a
        // colour row of its own.
        for (std::uint32_t c = 0; c < kEdgeClassCount; ++c) {
            // A negative face set asks for the lists of the entire mesh, otherwise for the part
            // that belongs to that one face set.
            const bool whole = faceSet < 0;
            const std::uint32_t n = whole ? mesh.edgeClassTotal(c) : mesh.edgeClassCount(std::uint32_t(faceSet), c);
            if (n == 0)
                continue;
            const std::uint64_t* entries =
                whole ? mesh.edgeClassEntriesAll(c) : mesh.edgeClassEntries(std::uint32_t(faceSet), c);
            if (entries == nullptr)
                return;
            renderer.setColorUniform(boundaryColors[c]);
            // Each entry is a start and an end vertex, low word first: two
            // 32-bit indices of a line.
            glDrawElements(GL_LINES, GLsizei(2 * n), GL_UNSIGNED_INT, entries);
        }
    };
    // The walk enters the children of mesh nodes. A mesh node that has children draws nothing
    // itself, because its face-set nodes draw their own shares and the edges would otherwise
    // appear twice.
    walk(
        shownGroup(), false,
        [&](SceneNode& node, MeshBinding& b) {
            if (!node.hasChildren())
                drawClasses(node, *b.mesh, -1);
        },
        [&](SceneNode& node, MeshBinding& b) { drawClasses(node, *b.mesh, b.faceSetIndex); });
}

// Expects the caller to have set the model transform and to have called lockedVertexCount() first,
// since that call brings the lists read here up to date.
void SceneView::drawLockedVertices(GLRenderer& renderer, MeshBase& mesh)
{
    if (engine == nullptr || mesh.engineIndex < 0 || !mesh.isCompact() || mesh.vertexCount() == 0)
        return;
    VertexLockFacade* locks = engine->vertexLocks(std::uint32_t(mesh.engineIndex));
    if (locks == nullptr || locks->lockedListSize() == 0 || locks->lockedVertices() == nullptr)
        return;
    renderer.unbindArrayBuffer();
    // These points take nothing but positions. Normal or texture arrays left enabled by an earlier
    // pass would still be read for each index drawn.
    renderer.disableNormalArray();
    renderer.disableTexCoordArray();
    renderer.setPositionArray(3, glComponentType(mesh.positionType), 0, mesh.positionData(), mesh.geometryBufferId());
    glPolygonOffset(0.0f, renderer.polygonOffsetUnit * 0.2f);
    // A dark red dot with a centre coloured by the lock value.
    glPointSize(float(bigPoint(iconMetric)));
    renderer.setColorUniform(kLockedOuter);
    // The complete list is drawn large first; the loop below then puts the smaller centres over
    // it, so the dark colour remains as a rim.
    glDrawElements(GL_POINTS, GLsizei(locks->lockedListSize()), GL_UNSIGNED_INT, locks->lockedVertices());
    glPointSize(float(smallPoint(iconMetric)));
    // The two arrays run in parallel: counts[k] is the length of parts[k]. Any of the three lists
    // may be empty and is then skipped on its own.
    const std::uint32_t counts[3] = {locks->lockedCount1(), locks->lockedCount2(), locks->lockedCount3()};
    const std::uint32_t* parts[3] = {locks->lockedVertices(), locks->lockedVertices2(), locks->lockedVertices3()};
    for (int k = 0; k < 3; ++k) {
        if (counts[k] == 0 || parts[k] == nullptr)
            continue;
        renderer.setColorUniform(kLockedInner[k]);
        glDrawElements(GL_POINTS, GLsizei(counts[k]), GL_UNSIGNED_INT, parts[k]);
    }
}

void SceneView::drawOverlays(GLRenderer& renderer)
{
    if (scene == nullptr || engine == nullptr)
        return;
    // Held for the whole method, because the engine's counts and lists are read between the walks
    // as well. The walks lock again, which works because the lock is recursive.
    glv::OptionalLock guard(engineLock);
    if (showBoundaries && boundaryMask() != 0 && engine->classifiedEdgeCount() != 0)
        drawBoundaries(renderer);

    // Non-manifold vertices: those where more than one fan of faces meets.
    if (showNonManifoldVertices) {
        glPointSize(9.0f);
        renderer.setColorUniform(kNonManifoldColor);
        // One buffer serves all meshes of the walk and is cleared for each. That is possible
        // because glDrawElements has finished reading client-side indices when it returns.
        std::vector<std::uint32_t> vertices;
        // Only mesh nodes are visited: the vertices belong to the mesh as a whole, and going
        // through its face-set nodes would draw them repeatedly.
        walk(
            shownGroup(), true,
            [&](SceneNode& node, MeshBinding& b) {
                const MeshCore& core = b.mesh->topology();
                vertices.clear();
                for (std::uint32_t v = 0; v < core.vertexCount; ++v)
                    if (core.extraFanList(v) != nullptr)
                        vertices.push_back(v);
                if (vertices.empty())
                    return;
                renderer.setModelTransform(worldOf(node));
                renderer.bindPositionsOnly(*b.mesh);
                glDrawElements(GL_POINTS, GLsizei(vertices.size()), GL_UNSIGNED_INT, vertices.data());
            },
            [](SceneNode&, MeshBinding&) {});
    }

    // Vertices to join: the members of the joinable-vertex rings that the
    // last search left with each mesh, while the geometry is unchanged.
    if (showVerticesToJoin) {
        glPointSize(float(bigPoint(iconMetric)));
        renderer.setColorUniform(kJoinColor);
        walk(
            shownGroup(), true,
            [&](SceneNode& node, MeshBinding& b) {
                MeshCore& core = b.mesh->topology();
                AttributeObjectHandle h;
                // A mesh without this attribute has no search result and shows nothing. The tag is
                // what justifies the static_cast below, so objects of another type must not be
                // stored under it.
                if (!core.attributes.find(h, tags::JoinedVertexData) || h.object == nullptr)
                    return;
                const auto& data = static_cast<const JoinedVertexData&>(*h.object);
                // Once the vertices are welded or the geometry has changed, the stored vertex
                // numbers may no longer fit the mesh, so the old result is not drawn.
                if (data.welded || !joinedDataIsCurrent(core, data))
                    return;
                std::vector<std::uint32_t> members;
                // The ring array is indexed by vertex, and all ones marks a vertex that is in no
                // ring. With four vertices where 0 and 3 refer to each other and the other two
                // hold all ones, the members are 0 and 3.
                for (std::uint32_t v = 0; v < data.ring.count; ++v)
                    if (data.ring.items[v] != 0xffffffffu)
                        members.push_back(v);
                if (members.empty())
                    return;
                renderer.setModelTransform(worldOf(node));
                renderer.bindPositionsOnly(*b.mesh);
                glDrawElements(GL_POINTS, GLsizei(members.size()), GL_UNSIGNED_INT, members.data());
            },
            [](SceneNode&, MeshBinding&) {});
    }

    // The count also rebuilds every mesh's list of locked vertices.
    if (showLockedVertices && engine->lockedVertexCount() != 0) {
        walk(
            shownGroup(), true,
            [&](SceneNode& node, MeshBinding& b) {
                renderer.setModelTransform(worldOf(node));
                drawLockedVertices(renderer, *b.mesh);
            },
            [](SceneNode&, MeshBinding&) {});
    }
    // Whatever is drawn next must not inherit the transform of the last mesh visited.
    renderer.setModelTransform(nullptr);
}

void SceneView::drawPicked(GLRenderer& renderer, const glv::PickResult& pick)
{
    glv::OptionalLock guard(engineLock);
    SceneNode* node = pickedNode(scene, pick);
    if (node == nullptr)
        return;
    const MeshBinding& binding = *node->meshRef();
    MeshBase& mesh = *binding.mesh;
    if (mesh.vertexCount() == 0 || mesh.positionData() == nullptr)
        return;
    renderer.setModelTransform(worldOf(*node));
    glPolygonOffset(0.0f, renderer.polygonOffsetUnit * 0.3f);
    renderer.unbindArrayBuffer();
    // The kind of pick and the active mode must agree: a vertex pick draws nothing while only
    // faces are being picked.
    if (pick.pickType == glv::kPickVertex && picksVertices()) {
        const std::int64_t v = usedVertexOf(mesh, pick);
        float p[3];
        if (v < 0 || !mesh.getPosition(std::uint32_t(v), p))
            return;
        // The array points at a local variable. It is set only after the last early return of the
        // branch, here and for faces, so each path that sets it also reaches the reset at the end.
        renderer.setPositionArray(3, GL_FLOAT, 0, p, -1);
        // A green dot with a yellow centre.
        renderer.useColorProgram(kHighlightB);
        glPointSize(float(bigPoint(iconMetric)));
        glDrawArrays(GL_POINTS, 0, 1);
        renderer.setColorUniform(kHighlightA);
        glPointSize(float(bigPoint(iconMetric) - (iconMetric / 16) * 2));
        glDrawArrays(GL_POINTS, 0, 1);
    } else if (pick.pickType == glv::kPickFace && picksFaces()) {
        std::uint32_t f = 0, v[3];
        // The order matters: pickedFace fills in f, and getFaceVertices may use it only when that
        // succeeded.
        if (!pickedFace(mesh, binding, pick, f) || !mesh.getFaceVertices(f, v[0], v[1], v[2]))
            return;
        float p[9];
        for (int k = 0; k < 3; ++k)
            if (!mesh.getPosition(v[k], p + 3 * k))
                return;
        renderer.setPositionArray(3, GL_FLOAT, 0, p, -1);
        renderer.setColorUniform(kHighlightA);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        renderer.setColorUniform(kHighlightB);
        glLineWidth(1.0f);
        glDrawArrays(GL_LINE_LOOP, 0, 3);
    } else {
        return;
    }
    // The positions were on this stack frame.
    renderer.positionData = nullptr;
}

// ---- pick reports -------------------------------------------------------------------------------

void SceneView::onPickSelect(const glv::PickResult& pick)
{
    // Picks outside the vertex-locking mode are dropped before the lock is taken.
    if (scene == nullptr || pick.pickType != glv::kPickVertex || pickMode != PickMode::LockVertices)
        return;
    glv::OptionalLock guard(engineLock);
    SceneNode* node = pickedNode(scene, pick);
    // pickedNode also accepts face-set nodes; locking works on mesh nodes alone.
    if (node == nullptr || node->tag != node_tags::Mesh || engine == nullptr)
        return;
    MeshBase& mesh = *node->meshRef()->mesh;
    const std::int64_t v = usedVertexOf(mesh, pick);
    if (v < 0 || mesh.engineIndex < 0)
        return;
    VertexLockFacade* locks = engine->vertexLocks(std::uint32_t(mesh.engineIndex));
    // When lockVertex reports failure the host is not told, so the hierarchy is marked stale only
    // after a successful call.
    if (locks == nullptr || !locks->lockVertex(std::uint32_t(v), true))
        return;
    if (host != nullptr)
        host->vertexLocksChanged();
}

void SceneView::onPickObject(const glv::PickResult& pick)
{
    SceneNode* node = pickedNode(scene, pick);
    if (node == nullptr)
        return;
    // Bit 8 stands for Ctrl. A plain click replaces the selection with this node; a Ctrl click
    // leaves the others alone and flips this one, so a selected node becomes deselected.
    const bool ctrl = (clickModifiers & 8) != 0;
    bool selected = true;
    if (ctrl)
        selected = !node->hasFlag(SceneNode::Selected);
    if (host != nullptr) {
        // Clearing has to come before selecting, or the node just picked would be cleared too.
        if (!ctrl)
            host->clearSelection();
        host->selectNodeItem(node, selected);
        return;
    }
    // Without a workspace the flags are the selection.
    if (!ctrl && shownGroup() != nullptr)
        shownGroup()->setSelected(false);
    node->setSelected(selected);
}

std::string SceneView::pickInfoText(const glv::PickResult& pick)
{
    if (scene == nullptr)
        return std::string();
    glv::OptionalLock guard(engineLock);
    SceneNode* node = pickedNode(scene, pick);
    if (node == nullptr)
        return std::string();
    const MeshBinding& binding = *node->meshRef();
    MeshBase& mesh = *binding.mesh;
    // The length is passed in bytes, as fromUtf8 expects, not in characters.
    const QString name = QString::fromUtf8(node->name.c_str(), int(node->name.length()));
    QString text;
    if (pick.pickType == glv::kPickVertex && picksVertices()) {
        const std::int64_t v = usedVertexOf(mesh, pick);
        double p[3];
        if (v < 0 || !mesh.getPositionD(std::uint32_t(v), p))
            return std::string();
        QString extras;
        float uv[2];
        // UV and lock state are optional lines: a vertex without them still gets its number and
        // position.
        if (mesh.getVertexUV(std::uint32_t(v), uv))
            extras += QStringLiteral("\nUV: (%1, %2)").arg(g(uv[0], 5), g(uv[1], 5));
        // The index is tested before the cast, since -1 would become a huge unsigned index.
        VertexLockFacade* locks =
            engine != nullptr && mesh.engineIndex >= 0 ? engine->vertexLocks(std::uint32_t(mesh.engineIndex)) : nullptr;
        if (locks != nullptr && locks->isVertexLocked(std::uint32_t(v)))
            extras += QStringLiteral("\nLocked: yes");
        if (!name.isEmpty())
            text = QStringLiteral("Object: ") + name + QLatin1Char('\n');
        text += QStringLiteral("Vertex: %1\n(%2, %3, %4)%5")
                    .arg(QString::number(v), g(p[0], 6), g(p[1], 6), g(p[2], 6), extras);
    } else if (pick.pickType == glv::kPickFace && picksFaces()) {
        std::uint32_t f = 0, v[3], c[3], sg = 0;
        double p[3][3];
        if (!pickedFace(mesh, binding, pick, f) || !mesh.getFaceVertices(f, v[0], v[1], v[2]))
            return std::string();
        for (int k = 0; k < 3; ++k)
            if (!mesh.getPositionD(v[k], p[k]))
                return std::string();
        // Missing corners or smoothing groups suppress the whole text, whereas missing texture
        // coordinates further down only leave out their own part.
        if (!mesh.getFaceCorners(f, c[0], c[1], c[2]) || !mesh.getFaceSmoothingGroups(f, sg))
            return std::string();
        QString twins[3], edges;
        for (int k = 0; k < 3; ++k) {
            std::uint32_t twin = 0;
            twins[k] = mesh.getTwinCorner(c[k], twin) ? QStringLiteral("yes") : QStringLiteral("no");
            // The result of the call is ignored, so the zero set here is what shows as all dashes
            // if nothing is written to flags.
            std::uint8_t flags = 0;
            (void)mesh.getCornerEdgeFlags(c[k], flags);
            QString letters;
            // Each flag bit has a fixed place, with a dash when it is clear: flags 5 gives
            // "S-T---" and flags 18 gives "-N--sg-".
            letters += (flags & 1) ? QLatin1Char('S') : QLatin1Char('-');
            letters += (flags & 2) ? QLatin1Char('N') : QLatin1Char('-');
            letters += (flags & 4) ? QLatin1Char('T') : QLatin1Char('-');
            letters += (flags & 8) ? QLatin1Char('G') : QLatin1Char('-');
            letters += (flags & 16) ? QStringLiteral("sg") : QStringLiteral("-");
            letters += (flags & 32) ? QStringLiteral("sn") : QStringLiteral("-");
            edges += QStringLiteral("Edge %1 boundaries: %2\n").arg(k).arg(letters);
        }
        QString uvPart;
        std::uint32_t t[3];
        float tu[3], tv[3];
        if (mesh.hasTextureCoordinates() && mesh.getFaceUVIndices(f, t[0], t[1], t[2]) &&
            mesh.getUV(t[0], tu[0], tv[0]) && mesh.getUV(t[1], tu[1], tv[1]) && mesh.getUV(t[2], tu[2], tv[2])) {
            // Half the 2D cross product of two edges, so the sign gives the winding in texture
            // space: (0,0), (1,0), (0,1) yields 0.5, and swapping the last two yields -0.5.
            const double area =
                (double(tu[1] - tu[0]) * (tv[2] - tv[0]) - double(tu[2] - tu[0]) * (tv[1] - tv[0])) / 2.0;
            // Becomes the longest squared edge length. The triangle (0,0), (1,0), (0,1) has
            // squared edges 1, 2 and 1, so the extent is 2 and the last figure printed is 0.5 / 2
            // = 0.25. That ratio does not depend on scale and shrinks as the triangle gets
            // thinner.
            double extent = 0.0;
            for (int k = 0; k < 3; ++k) {
                const double du = tu[(k + 1) % 3] - tu[k], dv = tv[(k + 1) % 3] - tv[k];
                extent = std::max(extent, du * du + dv * dv);
            }
            uvPart = QStringLiteral("UV indices: (%1, %2, %3)\nUV signed area: %4\nUV extent^2: %5\nUV min angle: %6\n")
                         .arg(t[0])
                         .arg(t[1])
                         .arg(t[2])
                         .arg(g(area, 6), g(extent, 6), g(std::abs(area) / extent, 6));
        }
        std::uint32_t set = 0;
        // A face outside every face set says so rather than printing -1 as
        // an unsigned number.
        const QString faceSet =
            mesh.getFaceSet(f, set) && set != 0xffffffffu ? QString::number(set) : QStringLiteral("none");
        double e1[3], e2[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = p[1][i] - p[0][i];
            e2[i] = p[2][i] - p[0][i];
        }
        // The cross product of the two edges from v0; half its length is the area, never negative.
        // For (0,0,0), (3,0,0), (0,4,0) it is (0,0,12), giving 6.
        const double cx = e1[1] * e2[2] - e1[2] * e2[1], cy = e1[2] * e2[0] - e1[0] * e2[2],
                     cz = e1[0] * e2[1] - e1[1] * e2[0];
        const double area = std::sqrt(cx * cx + cy * cy + cz * cz) / 2.0;
        auto point = [&](int k) {
            return QStringLiteral("(%1, %2, %3)").arg(g(p[k][0], 6), g(p[k][1], 6), g(p[k][2], 6));
        };
        auto number = [](std::uint32_t n) { return QString::number(n); };
        // Concatenated, not filled in with arg(): a node name may itself hold
        // "%2".
        text = QStringLiteral("Object: ") + name + QStringLiteral("\nFace: ") + number(f) + QStringLiteral(" (") +
               number(v[0]) + QStringLiteral(", ") + number(v[1]) + QStringLiteral(", ") + number(v[2]) +
               QStringLiteral(")\nv0: ") + point(0) + QStringLiteral("\nv1: ") + point(1) + QStringLiteral("\nv2: ") +
               point(2) + QStringLiteral("\nEdge twins: (") + twins[0] + QStringLiteral(", ") + twins[1] +
               QStringLiteral(", ") + twins[2] + QStringLiteral(")\n") + edges + uvPart +
               QStringLiteral("Smoothing group: ") + number(sg) + QStringLiteral("\nFace set: ") + faceSet +
               QStringLiteral("\narea: ") + g(area, 6);
    } else {
        // A pick whose kind does not match the active mode has no text.
        return std::string();
    }
    return text.toStdString();
}
