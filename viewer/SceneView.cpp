// SceneView: walks, the drawing and picking passes, the preparation for
// drawing. Overlays and pick reports are in SceneViewOverlays.cpp.
#include "viewer/SceneView.h"

#include <utility>

#include "engine/MeshEngine.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "model/Transform.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"
#include "viewer/GLRenderer.h"
#include "viewer/SceneViewWalk.h"

namespace {

// No material counts as opaque. The test is for exactly 1, so 0.999 already puts an item into the
// translucent pass.
bool isTranslucent(const Material* material)
{
    // A NaN opacity counts as opaque, as the renderer draws it.
    return material != nullptr && material->dissolve != 1.0f && material->dissolve == material->dissolve;
}

// The material an item is drawn in: its own unless colours alternate or it
// is a placeholder for a material the file named but never defined.
bool usesOwnMaterial(const Material* material, bool alternateColors)
{
    return !alternateColors && material != nullptr && material->notFound == 0;
}

// Mixes one value into a running stamp (FNV-1a over 64-bit words).
std::uint64_t mixStamp(std::uint64_t stamp, std::uint64_t value) { return (stamp ^ value) * 0x100000001b3ull; }

}  // namespace

SceneView::SceneView() = default;

SceneView::~SceneView() = default;

SceneNode* SceneView::shownGroup() const
{
    if (scene == nullptr)
        return nullptr;
    // An isolated group without children is passed over, so the view falls back to the whole model
    // instead of going blank.
    if (scene->isolated != nullptr && scene->isolated->hasChildren())
        return scene->isolated;
    return scene->models;
}

// ---- drawing passes ------------------------------------------------------------------------

void SceneView::drawSurfaces(GLRenderer& renderer)
{
    if (scene == nullptr)
        return;
    const Material* defaultMaterial = scene->defaultMaterial;
    const bool alternate = alternateMaterialColors;
    const bool dirty = renderer.hasFlag(view_flags::DirtyShading);
    bool translucentSeen = false;
    // Pass 0 draws each item and notes whether one is translucent; pass 1 runs only in that case
    // and draws the translucent ones again, once all opaque items are in the frame.
    int pass = 0;
    auto drawItem = [&](SceneNode& node, MeshBase& mesh, const Material* material, std::int32_t faceSet) {
        renderer.setModelTransform(worldOf(node));
        if (usesOwnMaterial(material, alternate)) {
            if (pass == 1 && !isTranslucent(material))
                return;
            if (pass == 0 && isTranslucent(material))
                translucentSeen = true;
            renderer.setMaterial(material);
        } else {
            renderer.setMaterial(defaultMaterial);
            if (alternate) {
                const MeshBinding* b = node.meshRef();
                renderer.setAlternateColor(b->color[0], b->color[1], b->color[2]);
            }
            // Items in the default material or an alternate colour count as opaque and are
            // finished after pass 0.
            if (pass == 1)
                return;
        }
        if (dirty) {
            const std::uint32_t index = std::uint32_t(mesh.engineIndex);
            // A negative engineIndex means the mesh has no curvature to look up. The array is then
            // disabled, or this mesh would be drawn with the values of the one before it.
            const float* values = engine != nullptr && mesh.engineIndex >= 0 ? engine->meanCurvature(index) : nullptr;
            if (values != nullptr)
                renderer.setValueArray(GL_FLOAT, 0, values);
            else
                renderer.disableValueArray();
        }
        renderer.drawMesh(DrawItem{&mesh, usesOwnMaterial(material, alternate) ? material : defaultMaterial, faceSet},
                          worldOf(node));
        renderer.setModelTransform(nullptr);
    };
    auto onMesh = [&](SceneNode& node, MeshBinding& b) {
        renderer.uploadPositions(*b.mesh);
        renderer.uploadNormals(*b.mesh);
        // A mesh with child nodes is only uploaded here; its face sets draw the faces, each in its
        // own material. Drawing it here too would put the same faces down twice.
        if (!node.hasChildren())
            drawItem(node, *b.mesh, b.material, -1);
    };
    auto onFaceSet = [&](SceneNode& node, MeshBinding& b) { drawItem(node, *b.mesh, b.material, b.faceSetIndex); };
    walk(shownGroup(), false, onMesh, onFaceSet);
    if (translucentSeen) {
        // The callbacks capture pass by reference, so the same pair now takes the translucent
        // branch.
        pass = 1;
        walk(shownGroup(), false, onMesh, onFaceSet);
    }
}

void SceneView::drawWireframe(GLRenderer& renderer)
{
    auto onMesh = [&](SceneNode& node, MeshBinding& b) {
        renderer.uploadPositions(*b.mesh);
        // As in drawSurfaces, the face sets draw the edges of a mesh that has children.
        if (node.hasChildren())
            return;
        renderer.setModelTransform(worldOf(node));
        renderer.drawEdges(*b.mesh, -1);
        renderer.setModelTransform(nullptr);
    };
    auto onFaceSet = [&](SceneNode& node, MeshBinding& b) {
        renderer.setModelTransform(worldOf(node));
        renderer.drawEdges(*b.mesh, b.faceSetIndex);
        renderer.setModelTransform(nullptr);
    };
    walk(shownGroup(), false, onMesh, onFaceSet);
}

void SceneView::drawVertices(GLRenderer& renderer)
{
    if (scene == nullptr)
        return;
    // The lists of used vertices must be current before the walk draws from them; the lock is held
    // for the collection alone, not for the drawing.
    if (usedVerticesOnly && engine != nullptr) {
        glv::OptionalLock guard(engineLock);
        engine->collectUsedVertices();
    }
    const bool fast = renderer.renderMode == RenderMode::FastNavigation;
    // Points are lit only when neither faces nor wireframe are shown with them, or during fast
    // navigation. Lighting on with the wireframe shown therefore gives unlit points.
    const bool lit = (renderer.hasFlag(view_flags::UseLighting) && !renderer.hasFlag(view_flags::ShowSolid) &&
                      !renderer.hasFlag(view_flags::ShowWireframe)) ||
                     fast;
    auto onMesh = [&](SceneNode& node, MeshBinding& b) {
        MeshBase& mesh = *b.mesh;
        renderer.setModelTransform(worldOf(node));
        renderer.uploadPositions(mesh);
        if (lit) {
            renderer.setMaterial(scene->defaultMaterial);
            if (alternateMaterialColors)
                renderer.setAlternateColor(b.color[0], b.color[1], b.color[2]);
            renderer.uploadColors();
        }
        if (fast) {
            // Fast navigation: every vertex, lit.
            renderer.uploadNormals(mesh);
            // Passing false for the last argument ignores usedVerticesOnly while navigating.
            renderer.drawVertexPoints(DrawItem{&mesh, nullptr, -1}, true, false);
        } else {
            renderer.drawVertexPoints(DrawItem{&mesh, nullptr, -1}, lit, usedVerticesOnly);
        }
    };
    // The face-set callback is empty because the mesh callback has already drawn the vertices of
    // the whole mesh.
    walk(shownGroup(), true, onMesh, [](SceneNode&, MeshBinding&) {});
}

void SceneView::drawSelection(GLRenderer& renderer)
{
    SceneNode* group = shownGroup();
    if (group == nullptr)
        return;
    {
        // syncHighlight has to run before the walk, which tests the Highlighted flags. The lock is
        // released again before any drawing.
        glv::OptionalLock guard(engineLock);
        group->syncHighlight();
    }
    auto onMesh = [&](SceneNode& node, MeshBinding& b) {
        // A highlighted mesh with children draws nothing itself; those of its face sets that carry
        // the flag are outlined below.
        if (node.hasChildren() || !node.hasFlag(SceneNode::Highlighted))
            return;
        renderer.setModelTransform(worldOf(node));
        renderer.drawEdges(*b.mesh, -1);
        renderer.setModelTransform(nullptr);
    };
    auto onFaceSet = [&](SceneNode& node, MeshBinding& b) {
        if (!node.hasFlag(SceneNode::Highlighted))
            return;
        renderer.setModelTransform(worldOf(node));
        renderer.drawEdges(*b.mesh, b.faceSetIndex);
        renderer.setModelTransform(nullptr);
    };
    walk(group, false, onMesh, onFaceSet);
}

void SceneView::drawSelectionBoxes(GLRenderer& renderer)
{
    // One callback serves meshes and face sets alike. It sets no model transform, so the corners
    // reach the renderer just as the node's bounds give them: centre 5 and half extent 2 span 3 to
    // 7.
    auto box = [&](SceneNode& node, MeshBinding&) {
        if (!node.hasFlag(SceneNode::Selected) || !node.bounds.isValid())
            return;
        glLineWidth(4.0f);
        float lo[3], hi[3];
        for (int i = 0; i < 3; ++i) {
            lo[i] = node.bounds.center[i] - node.bounds.halfExtents[i];
            hi[i] = node.bounds.center[i] + node.bounds.halfExtents[i];
        }
        renderer.drawBoxOutline(lo, hi);
    };
    walk(shownGroup(), false, box, box);
}

void SceneView::drawForPicking(GLRenderer& renderer, bool)
{
    if (scene == nullptr)
        return;
    // Unlike the drawing passes, this one keeps the lock to its end, because the vertex walk below
    // reads the used-vertex lists directly.
    glv::OptionalLock guard(engineLock);
    if (engine != nullptr)
        engine->collectUsedVertices();
    auto drawFaces = [&](SceneNode& node, MeshBase& mesh, std::int32_t faceSet) {
        renderer.setModelTransform(worldOf(node));
        renderer.setPickObjectId(std::uint32_t(node.id));
        renderer.setPickType(glv::kPickFace);
        // GLUIController::pick has set the polygon mode to GL_FILL and bound the pick program
        // before this call, so the pass is meant to cover whole faces, not just their outlines.
        renderer.drawEdges(mesh, faceSet);
    };
    walk(
        shownGroup(), false,
        [&](SceneNode& node, MeshBinding& b) {
            if (!node.hasChildren())
                drawFaces(node, *b.mesh, -1);
        },
        [&](SceneNode& node, MeshBinding& b) { drawFaces(node, *b.mesh, b.faceSetIndex); });
    // Vertices come after the faces, whose depths are then in the buffer to test the points
    // against. Where both leave pixels near the pointer, chooseWinner prefers the vertex, having
    // the smaller pick type.
    if (picksVertices()) {
        walk(
            shownGroup(), true,
            [&](SceneNode& node, MeshBinding& b) {
                MeshBase& mesh = *b.mesh;
                if (!mesh.isCompact() || mesh.vertexCount() == 0)
                    return;
                renderer.setModelTransform(worldOf(node));
                renderer.setPickObjectId(std::uint32_t(node.id));
                renderer.setPickType(glv::kPickVertex);
                renderer.setPositionArray(3, glComponentType(mesh.positionType), 0, mesh.positionData(),
                                          mesh.geometryBufferId());
                // With a list, the k-th point is vertex list[k]; without one it is vertex k. A
                // primitive number read back from this draw has to be understood accordingly.
                if (mesh.usedVertexList() != nullptr)
                    glDrawElements(GL_POINTS, GLsizei(mesh.usedVertexCount()), GL_UNSIGNED_INT, mesh.usedVertexList());
                else
                    glDrawArrays(GL_POINTS, 0, GLsizei(mesh.vertexCount()));
            },
            [](SceneNode&, MeshBinding&) {});
    }
    renderer.setModelTransform(nullptr);
}

// Leaves min and max untouched when there is no group or its box is not valid, so the caller must
// set them beforehand.
void SceneView::sceneBounds(float min[3], float max[3])
{
    SceneNode* group = shownGroup();
    if (group == nullptr)
        return;
    glv::OptionalLock guard(engineLock);
    // The isolated group's box is made when it is first asked for: isolating
    // only adds links (which carry their targets' boxes).
    if (group == scene->isolated && !group->bounds.isValid())
        group->updateBounds();
    const NodeBounds& b = group->bounds;
    if (!b.isValid())
        return;
    for (int i = 0; i < 3; ++i) {
        min[i] = b.center[i] - b.halfExtents[i];
        max[i] = b.center[i] + b.halfExtents[i];
    }
}

// ---- pick modes -------------------------------------------------------------------------------

void SceneView::setPickMode(PickMode mode)
{
    pickMode = mode;
    // The mask has one bit per kind of element: 1 vertex, 2 edge, 4 face. These are not the pick
    // types written to the pick buffer, where a face is 3.
    switch (mode) {
    case PickMode::None: pickMask = 0; break;
    case PickMode::StripVertex:
    case PickMode::LockVertices: pickMask = 1; break;
    case PickMode::StripEdge: pickMask = 2; break;
    case PickMode::StripFace: pickMask = 4; break;
    }
}

void SceneView::clearPickMode()
{
    pickMode = PickMode::None;
    pickMask = 0;
}

// ---- preparation ---------------------------------------------------------------------------

bool SceneView::needsPreparation() const
{
    auto stale = [](const ChangeTracker& t, const ChangeNotifier& n) {
        // Either sign is enough: a notification since the last acknowledge, or a tracker marked
        // dirty by hand.
        return t.token != n.token() || t.dirty.load() != 0;
    };
    return stale(preparedDisplay_, notifiers[3]) || stale(preparedScene_, notifiers[5]);
}

std::vector<std::string> SceneView::takePendingLogLines()
{
    // loadTextures appends to this list under the same lock. The exchange leaves it empty, so each
    // line is handed out once.
    glv::OptionalLock guard(engineLock);
    return std::exchange(pendingLogLines_, {});
}

void SceneView::prepareForDrawing(GLRenderer& renderer)
{
    // Returning before the acknowledgements keeps a pending change pending until there is a scene
    // to prepare.
    if (scene == nullptr)
        return;
    glv::OptionalLock guard(engineLock);
    // Changes notified from here on call for another preparation.
    preparedDisplay_.acknowledge(notifiers[3]);
    preparedScene_.acknowledge(notifiers[5]);
    if (progress != nullptr) {
        progress->setGroupText("Preparing model for visualization...");
        progress->beginTask(fourCharTag("PCFD"), "Analyzing model");
    }
    // The steps from here on take no lock of their own; they rely on the one held above.
    if (renderer.hasFlag(view_flags::DirtyShading))
        updateCurvature();
    prepareMeshes(renderer);
    prepareBoundaries();
    if (renderer.hasFlag(view_flags::ShowTexture))
        loadTextures();
}

void SceneView::updateCurvature()
{
    if (engine == nullptr)
        return;
    // The curvature follows the geometry: computed again only when a mesh's
    // positions or faces changed since.
    std::uint64_t stamp = 0xcbf29ce484222325ull;
    bool missing = false;
    for (std::uint32_t i = 0; i < engine->meshCount(); ++i) {
        MeshBase* mesh = engine->mesh(i);
        const MeshCore& core = mesh->topology();
        // The address makes a replaced mesh change the stamp even if its counters happen to match.
        // Since each step multiplies, the order of the meshes counts as well.
        stamp = mixStamp(stamp, reinterpret_cast<std::uintptr_t>(mesh));
        stamp = mixStamp(stamp, core.geometryCounter);
        stamp = mixStamp(stamp, core.faceSlotCounter);
        stamp = mixStamp(stamp, core.vertexCount);
        // Values the engine no longer has force a new computation, although the stamp may be
        // unchanged.
        missing = missing || !engine->hasMeanCurvature(i);
    }
    if (!missing && stamp == curvatureStamp_)
        return;
    engine->computeMeanCurvature(true);
    // Stored only after the computation, so one that ends in an exception is tried again next
    // time.
    curvatureStamp_ = stamp;
}

void SceneView::prepareMeshes(const GLRenderer& renderer)
{
    const bool flat = renderer.hasFlag(view_flags::FlatShading);
    const bool texture = renderer.hasFlag(view_flags::ShowTexture);
    // Starts at models, not at shownGroup: meshes hidden by isolation are prepared too and are
    // ready when it ends.
    walk(
        scene->models, true,
        [&](SceneNode&, MeshBinding& b) {
            MeshBase& mesh = *b.mesh;
            // Flat shading does without render normals, but the vertex normals below are made in
            // either case.
            if (!mesh.hasRenderNormals() && !flat)
                mesh.recomputeNormals();
            // Every draw reads per-vertex normals (lit surfaces, lit points and
            // fast navigation), so a mesh that has only indexed normals gets
            // vertex normals too.
            if (!mesh.hasVertexNormals())
                mesh.computeVertexNormals();
            if (texture && mesh.hasTextureCoordinates() && !mesh.hasVertexUVs())
                mesh.updateVertexUVs();
        },
        [](SceneNode&, MeshBinding&) {});
}

std::uint8_t SceneView::boundaryMask() const
{
    std::uint8_t mask = 0;
    if (showSurfaceBoundaries)
        mask |= 1;
    if (showNormalBoundaries)
        mask |= 2;
    if (showTextureBoundaries)
        mask |= 4;
    if (showMaterialBoundaries)
        mask |= 8;
    // Smoothing groups take two bits, 16 and 32. Together with surface boundaries the mask is 49.
    if (showSmoothingGroupBoundaries)
        mask |= 48;
    return mask;
}

void SceneView::prepareBoundaries()
{
    if (engine == nullptr)
        return;
    const bool changed = engine->constructBoundaries(false);
    const std::uint8_t mask = boundaryMask();
    // Switching a boundary kind on or off changes only the mask, say from 1 to 3 when normal
    // boundaries join surface ones; the existing boundaries are then just filtered again.
    if (changed || mask != boundaryFilterMask) {
        engine->filterBoundaries(mask);
        boundaryFilterMask = mask;
    }
}

void SceneView::loadTextures()
{
    SceneIterator all(scene->models);
    for (; all.current != nullptr; all.next()) {
        // The tag check is what makes the cast to MaterialsNode below valid.
        if (all.current->tag != node_tags::Materials)
            continue;
        auto* node = static_cast<MaterialsNode*>(all.current);
        if (node->texturesLoaded)
            continue;
        if (progress != nullptr) {
            progress->beginTask(fourCharTag("BCTX"), "Loading textures");
            progress->setTaskFormat("%s: %u of %u done");
            progress->setMaximum(node->materials.count);
        }
        for (std::uint32_t i = 0; i < node->materials.count; ++i) {
            // Reported before the work on item i, so the dialog counts finished materials and
            // starts at 0.
            if (progress != nullptr)
                progress->setValue(i);
            Material* material = node->materials.items[i];
            ImageData* image = textureImageOf(material);
            // Only materials that something besides the materials node holds
            // are drawn.
            if (material == nullptr || material->extraOwners == 0 || image == nullptr || image->hasPixels() ||
                image->loadFailed)
                continue;
            // A failure is queued instead of written: this may run on the worker, while LogSink
            // expects the GUI thread. takePendingLogLines collects it later.
            if (!image->loadPixels(nullptr))
                pendingLogLines_.push_back(std::string("Texture image not loaded: ") + image->path.c_str());
        }
        // Set even if an image failed, so later preparations pass this node by.
        node->texturesLoaded = 1;
    }
}

void SceneView::forgetGpuResources()
{
    if (scene == nullptr)
        return;
    glv::OptionalLock guard(engineLock);
    // Starts at the root, since material nodes and meshes outside the shown group hold handles as
    // well.
    for (SceneIterator it(scene->root); it.current != nullptr; it.next()) {
        SceneNode* node = it.current;
        if (MeshBinding* b = node->meshRef(); b != nullptr && b->mesh != nullptr) {
            MeshBase& mesh = *b->mesh;
            // Deletes no GL object; it only drops the references. -1 stands for no buffer, and the
            // cleared pointers no longer claim that any data has been uploaded. A mesh bound by
            // several nodes is reset repeatedly, with the same result.
            mesh.bufferIds[0] = mesh.bufferIds[1] = mesh.bufferIds[2] = -1;
            mesh.uploadedPositions = mesh.uploadedNormals = mesh.uploadedUVs = nullptr;
        }
        if (node->tag == node_tags::Materials) {
            auto* materials = static_cast<MaterialsNode*>(node);
            for (Material* m : materials->materials)
                for (ImageData* image : {m->diffuseMap, m->ambientMap, m->specularMap})
                    if (image != nullptr)
                        image->textureHandle = -1;
        }
    }
}
