// The long commands of the program as worker tasks.
//
// A task lives on the stack of the command that posts it. The command resets
// the document's ProgressRecord, posts the task to the document's JobWorker
// (or calls run() itself, as the driver does without a terminal) and reads
// the task's results once the worker is idle again:
//
//   ImportTask task(document, utf8ToWide(path));
//   document.progress.reset();
//   if (document.worker.post(&task))
//       ... wait until document.worker.isIdle() ...
//   if (task.result != nullptr) ...
//
// run() holds the document's engine lock for its whole length, so the view,
// which takes the same lock to draw, never sees a half-changed model. Inputs
// that the GUI can edit (thresholds, flags) are copied into the task when it
// is built, so a dialog never races a running task. Results are written by
// the worker and read by the poster only after the worker was seen idle under
// the worker's lock, which orders the accesses.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "formats/Registry.h"
#include "model/EdgeCounts.h"
#include "runtime/JobWorker.h"
#include "runtime/RefString.h"
#include "session/DocumentCore.h"
#include "session/JoinThresholds.h"

class SceneNode;

// The common part of every task: the document, the engine lock around
// work(), and the time work() took.
class SessionTask : public WorkerTask {
public:
    explicit SessionTask(DocumentCore& document) : document_(document) {}
    // Enters the engine lock, runs work(), leaves the lock.
    void run() final;
    // Seconds that work() took, measured inside the lock (0 before run()).
    double seconds() const { return seconds_; }

protected:
    virtual void work() = 0;
    DocumentCore& document_;

private:
    double seconds_ = 0.0;
};

// Reads a model file through the importer registry and hangs it under
// "Models": world transforms, bounds, display colours, and the engine takes
// its meshes.
class ImportTask final : public SessionTask {
public:
    enum class Status {
        NotRun,
        Imported,   // result holds the model's group
        Failed,     // the importer returned nothing (its messages say why)
        NotAModel,  // the file gave a node that is not a plain group (an image): deleted
        SceneFull,  // the model could not be added to the scene (out of memory): deleted
        Empty,      // refuseEmpty and the model holds no vertex (nor face): deleted
    };

    // path: UTF-16 path of the file. The context's progress record is the
    // document's.
    ImportTask(DocumentCore& document, WideRefString path);

    const WideRefString path;
    ImportContext context;
    SceneNode* result = nullptr;
    Status status = Status::NotRun;

    // Set before posting. replaceModels: the model takes the place of the
    // scene's models and the engine's meshes, which are let go only once the
    // file gave a model, so a file that cannot be read leaves them as they
    // were. refuseEmpty: a model without a vertex (a file cut before its
    // first point) is refused; points without faces are a model.
    bool replaceModels = false;
    bool refuseEmpty = false;

protected:
    void work() override;
};

// Writes the "Models" group through the exporter registry.
class ExportTask final : public SessionTask {
public:
    ExportTask(DocumentCore& document, WideRefString path);

    const WideRefString path;
    ExportContext context;
    bool result = false;

protected:
    void work() override;
};

// Prepares every mesh (per-vertex attributes) and orders its faces for the
// vertex cache, for the writers.
class ReorderFacesTask final : public SessionTask {
public:
    ReorderFacesTask(DocumentCore& document, bool forTriangleStrips)
        : SessionTask(document), forTriangleStrips_(forTriangleStrips)
    {}
    bool result = false;

protected:
    void work() override;

private:
    bool forTriangleStrips_;
};

// Prepares every mesh (per-vertex attributes), as textured display needs.
class ConvertForTextureTask final : public SessionTask {
public:
    using SessionTask::SessionTask;

protected:
    void work() override;
};

// Builds the simplification hierarchy: drops normals derived from faces,
// prepares the meshes, simplifies. An abort leaves the progress record's
// aborted flag set.
class BuildHierarchyTask final : public SessionTask {
public:
    using SessionTask::SessionTask;

protected:
    void work() override;
};

// A one-shot simplification to one face count (MeshEngine::simplifyTo):
// drops normals derived from faces, prepares the meshes and leaves the model
// at the target, with no walk back to full detail and no saved levels. An
// abort leaves the progress record's aborted flag set.
class SimplifyToTask final : public SessionTask {
public:
    SimplifyToTask(DocumentCore& document, const MeshEngine::FaceTarget& target)
        : SessionTask(document), target_(target)
    {}

protected:
    void work() override;

private:
    MeshEngine::FaceTarget target_;
};

// Moves the model along its hierarchy to a face count.
class MoveToFaceCountTask final : public SessionTask {
public:
    MoveToFaceCountTask(DocumentCore& document, std::uint32_t faces) : SessionTask(document), faces_(faces) {}

protected:
    void work() override;

private:
    std::uint32_t faces_;
};

// Moves the model along its hierarchy to a step (0 = full detail).
class MoveToStepTask final : public SessionTask {
public:
    MoveToStepTask(DocumentCore& document, std::uint32_t step) : SessionTask(document), step_(step) {}

protected:
    void work() override;

private:
    std::uint32_t step_;
};

// Computes smooth vertex normals (face normals first where the model has
// normals derived from faces).
class ComputeNormalsTask final : public SessionTask {
public:
    using SessionTask::SessionTask;

protected:
    void work() override;
};

// Joins coincident vertices within the thresholds' distance (a percentage of
// the model's size), not across normals farther apart than their angle when
// that test is on.
class JoinVerticesTask final : public SessionTask {
public:
    JoinVerticesTask(DocumentCore& document, const JoinThresholds& thresholds)
        : SessionTask(document), thresholds_(thresholds)
    {}
    std::uint32_t result = 0;             // rings of vertices merged
    std::uint32_t resultingVertices = 0;  // vertices used by faces after the join, and points
    float distanceUsed = 0.0f;            // the distance passed to the engine

protected:
    void work() override;

private:
    JoinThresholds thresholds_;
};

// Joins normals within the thresholds' angle.
class JoinNormalsTask final : public SessionTask {
public:
    JoinNormalsTask(DocumentCore& document, const JoinThresholds& thresholds)
        : SessionTask(document), angle_(thresholds.joinNormalsThreshold)
    {}
    std::uint32_t result = 0;  // vertices affected

protected:
    void work() override;

private:
    float angle_;
};

// Joins texture coordinates within the thresholds' distance.
class JoinUVsTask final : public SessionTask {
public:
    JoinUVsTask(DocumentCore& document, const JoinThresholds& thresholds)
        : SessionTask(document), distance_(thresholds.joinUVsThreshold)
    {}
    std::uint32_t result = 0;  // vertices affected

protected:
    void work() override;

private:
    float distance_;
};

// Splits edges at T-junctions.
class EliminateTJunctionsTask final : public SessionTask {
public:
    // The tolerance of the program's command.
    static constexpr float kTolerance = 0.1f;

    explicit EliminateTJunctionsTask(DocumentCore& document, float tolerance = kTolerance)
        : SessionTask(document), tolerance_(tolerance)
    {}
    std::uint32_t result = 0;  // edge splits

protected:
    void work() override;

private:
    float tolerance_;
};

// Counts surface-boundary and surface-intersection edges; a model is
// watertight when it has no surface boundary.
class WatertightnessTask final : public SessionTask {
public:
    using SessionTask::SessionTask;
    OpenEdgeClasses result;

protected:
    void work() override;
};

// Counts the edges by class, computing the edge flags first where they are
// not current.
class BoundaryStatsTask final : public SessionTask {
public:
    using SessionTask::SessionTask;
    EdgeStatistics result;

protected:
    void work() override;
};

// Any other engine call (the driver's repair steps with tolerances of its
// command line).
class EngineCallTask final : public SessionTask {
public:
    EngineCallTask(DocumentCore& document, std::function<void(MeshEngine&)> call)
        : SessionTask(document), call_(std::move(call))
    {}

protected:
    void work() override;

private:
    std::function<void(MeshEngine&)> call_;
};
