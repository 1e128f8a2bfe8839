/*
 * Carries out the program's long operations on the shared document, one task object for each
 * command. The base class's run() takes the engine lock and times work(), in which the tasks call
 * the importer, the exporter or the engine and leave what the poster needs in their own fields.
 * Tasks that use the engine dereference it without a test, so DocumentCore::recreateEngine must
 * have succeeded before they run. The document is held by reference and must outlive the task.
 */
#include "session/Tasks.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "engine/SimplificationHierarchy.h"
#include "model/Mesh.h"
#include "model/MeshCore.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"

void SessionTask::run()
{
    plat::Guard guard(document_.engineLock);
    // The clock starts after the lock is held, so time spent waiting for another holder is not
    // counted.
    const std::int64_t start = plat::ticks();
    work();
    seconds_ = plat::secondsBetween(start, plat::ticks());
}

namespace {

struct ModelSize {
    std::uint64_t vertices = 0;
    std::uint64_t faces = 0;
};

// The vertices and faces of the meshes under node, each mesh counted once
// however many nodes show it (as the engine counts them).
ModelSize sizeOfModel(SceneNode* node)
{
    ModelSize size;
    std::vector<const MeshBase*> seen;
    for (SceneIterator it(node); it.current != nullptr; it.next()) {
        if (it.current->tag != node_tags::Mesh)
            continue;
        const MeshBinding* binding = it.current->meshRef();
        const MeshBase* mesh = binding != nullptr ? binding->mesh : nullptr;
        // The search is linear, so the cost grows with the mesh nodes times the distinct meshes.
        // Nodes without a binding or a mesh add nothing.
        if (mesh == nullptr || std::find(seen.begin(), seen.end(), mesh) != seen.end())
            continue;
        seen.push_back(mesh);
        size.vertices += mesh->vertexCount();
        size.faces += mesh->faceCount();
    }
    return size;
}

}  // namespace

ImportTask::ImportTask(DocumentCore& document, WideRefString path) : SessionTask(document), path(std::move(path))
{
    context.progress = &document.progress;
}

void ImportTask::work()
{
    // Until it is added to the scene, the returned node belongs to this task, so each refusal
    // below has to delete it.
    SceneNode* node = importFile(context, nullptr, path.c_str(), document_.precision);
    if (node == nullptr) {
        status = Status::Failed;
        return;
    }
    if (node->tag != node_tags::Group) {
        delete node;  // an image or a material library: not a model
        status = Status::NotAModel;
        return;
    }
    if (refuseEmpty && sizeOfModel(node).vertices == 0) {
        delete node;
        status = Status::Empty;
        return;
    }
    node->updateTransform();
    if (replaceModels) {
        // The engine lets go of its meshes before the scene frees them; the other order would
        // leave it pointing at deleted meshes.
        document_.engine->clear();
        document_.scene.clear();
    }
    if (!document_.scene.addModel(node)) {
        delete node;
        status = Status::SceneFull;
        return;
    }
    document_.scene.models->updateBounds();
    document_.scene.assignRandomColors();
    document_.engine->setScene(&document_.scene);
    // Set only on the way to Imported, so a result that is not null means the scene holds the
    // model.
    result = node;
    status = Status::Imported;
}

ExportTask::ExportTask(DocumentCore& document, WideRefString path) : SessionTask(document), path(std::move(path))
{
    context.progress = &document.progress;
}

// A false result means the same before the run as after a failed export; the field alone does not
// tell them apart.
void ExportTask::work() { result = exportScene(context, document_.scene.models, nullptr, path.c_str()); }

void ReorderFacesTask::work()
{
    document_.engine->convertToVertexAttribs();
    result = document_.engine->orderFaces(forTriangleStrips_);
}

void ConvertForTextureTask::work() { document_.engine->convertToVertexAttribs(); }

void BuildHierarchyTask::work()
{
    MeshEngine& engine = *document_.engine;
    engine.discardDerivedNormals();
    engine.prepareForBuild();
    engine.simplify();
}

void SimplifyToTask::work()
{
    MeshEngine& engine = *document_.engine;
    engine.discardDerivedNormals();
    engine.prepareForBuild();
    engine.simplifyTo(target_);
}

void MoveToFaceCountTask::work()
{
    // Without a hierarchy the model stays as it is, and the task reports nothing about it.
    if (SimplificationHierarchy* hierarchy = document_.engine->hierarchy())
        hierarchy->goToFaceCount(faces_);
}

void MoveToStepTask::work()
{
    if (SimplificationHierarchy* hierarchy = document_.engine->hierarchy())
        hierarchy->goToStep(step_);
}

void ComputeNormalsTask::work()
{
    MeshEngine& engine = *document_.engine;
    // Face normals are renewed only where the model already has them; other models go straight to
    // the vertex normals.
    if (engine.hasFaceNormals())
        engine.computeFaceNormals();
    engine.computeNormals(true);
}

void JoinVerticesTask::work()
{
    distanceUsed = thresholds_.joinVerticesThreshold;
    MeshEngine& engine = *document_.engine;
    // With the default thresholds the angle passed is 30; with the normal test switched off it is
    // -1.
    result = engine.joinCoincidentVertices(distanceUsed, true, thresholds_.vertexJoinNormalAngle());
    // Welded-away vertices keep their slots, without corners. A mesh without
    // faces is a set of points, which the join leaves as they are.
    resultingVertices = 0;
    for (std::uint32_t i = 0; i < engine.meshCount(); ++i) {
        const MeshCore& core = engine.mesh(i)->topology();
        if (engine.mesh(i)->faceCount() == 0) {
            resultingVertices += core.vertexCount;
            continue;
        }
        // A slot counts when at least one face corner uses it: 8 slots of which 2 lost their
        // corners add 6. Vertices that no face used before the join are left out as well. A mesh
        // of 100 points without faces took the branch above and added 100.
        for (std::uint32_t v = 0; v < core.vertexCount; ++v)
            if (core.firstCorner(v).valid())
                ++resultingVertices;
    }
}

void JoinNormalsTask::work() { result = document_.engine->joinMeshNormals(angle_); }

void JoinUVsTask::work() { result = document_.engine->joinMeshUVs(distance_); }

void EliminateTJunctionsTask::work() { result = document_.engine->fixTJunctions(tolerance_); }

void WatertightnessTask::work() { result = document_.engine->analyzeWatertightness(); }

void BoundaryStatsTask::work()
{
    // The seams are read from the edge flags: made here where they are not
    // current, so the answer does not depend on whether the view has drawn
    // the boundaries yet.
    document_.engine->constructBoundaries(false);
    result = document_.engine->analyzeBoundaryEdges();
}

// The function must not be empty, since calling an empty std::function throws. Whatever it
// captures by reference has to live until the task has run.
void EngineCallTask::work() { call_(*document_.engine); }
