// info and convert: the import and export roads without engine work.
#include <string>
#include <unordered_map>
#include <vector>

#include "driver/Commands.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"

namespace {

std::string nameOf(const RefString& name) { return std::string(name.c_str(), name.length()); }

// One "node" record per node of the model's subtree, in pre-order, and one
// "material" record per material of its materials nodes. Links are listed
// with their target's id and not followed.
void describeTree(SceneNode* model, Report& report)
{
    struct Entry {
        SceneNode* node;
        std::uint32_t depth;
    };
    std::vector<Entry> stack{{model, 0}};
    while (!stack.empty()) {
        const Entry e = stack.back();
        stack.pop_back();
        SceneNode* node = e.node;
        Report::Fields fields{{"depth", ReportValue::ofCount(e.depth)},
                              {"kind", ReportValue::ofText(node->typeName())},
                              {"id", ReportValue::ofCount(std::uint64_t(std::int64_t(node->id)))},
                              {"name", ReportValue::ofText(nameOf(node->name))}};
        if (const MeshBinding* b = node->meshRef()) {
            if (b->mesh != nullptr && b->mesh->engineIndex >= 0)
                fields.emplace_back("mesh", ReportValue::ofCount(std::uint64_t(b->mesh->engineIndex)));
            if (b->faceSetIndex >= 0)
                fields.emplace_back("faceSet", ReportValue::ofCount(std::uint64_t(b->faceSetIndex)));
            if (b->material != nullptr)
                fields.emplace_back("material", ReportValue::ofText(nameOf(b->material->name)));
        }
        if (node->tag == node_tags::Link) {
            const SceneNode* target = static_cast<LinkNode*>(node)->target;
            if (target != nullptr)
                fields.emplace_back("target", ReportValue::ofCount(std::uint64_t(std::int64_t(target->id))));
        }
        report.addRecord("node", "nodes", std::move(fields));
        if (node->tag == node_tags::Materials) {
            const auto* materials = static_cast<MaterialsNode*>(node);
            for (std::uint32_t i = 0; i < materials->materials.count; ++i)
                report.addRecord("material", "materials",
                                 {{"node", ReportValue::ofCount(std::uint64_t(std::int64_t(node->id)))},
                                  {"name", ReportValue::ofText(nameOf(materials->materials.items[i]->name))}});
        }
        if (const GroupNode* group = node->asGroup()) {
            // Children pushed last-first so that they pop in file order.
            std::vector<SceneNode*> children;
            for (SceneNode* c = group->firstChild(); c != nullptr; c = c->nextSibling())
                children.push_back(c);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, e.depth + 1});
        }
    }
}

}  // namespace

namespace {

std::uint32_t usedVertexCount(const MeshBase& mesh)
{
    const MeshCore& core = mesh.topology();
    std::uint32_t used = 0;
    for (std::uint32_t v = 0; v < core.vertexCount; ++v)
        used += core.vertexCorner.items[v] != kNoIndex;
    return used;
}

// A reader may keep what it read before a fault, and a file may hold points
// alone or faces in a form the reader does not take. Without a face there is
// nothing to check, simplify, repair or write, and no command may pass that
// off as a result (an empty mesh is watertight, and its file reads back as
// nothing).
bool rejectEmptyModel(DriverSession& session, StepOutcome& outcome)
{
    const MeshEngine& engine = session.engine();
    if (engine.faceCount() != 0)
        return false;
    if (engine.vertexCount() == 0)
        outcome.error = "no vertices were read from the file";
    else
        outcome.error = "the model has no faces (" + std::to_string(engine.vertexCount()) + " vertices were read)";
    return true;
}

}  // namespace

ModelTotals countModel(DriverSession& session)
{
    ModelTotals totals;
    std::unordered_map<const MeshBase*, std::uint32_t> used;  // each mesh counted once
    SceneIterator it(session.document().scene.models);
    while (it.current != nullptr) {
        SceneNode* node = it.current;
        if (node->tag != node_tags::Mesh) {
            it.next();
            continue;
        }
        // A mesh node's children are the face sets of its own mesh.
        const MeshBase* mesh = static_cast<MeshNode*>(node)->binding.mesh;
        if (mesh != nullptr) {
            ++totals.instances;
            totals.vertices += mesh->vertexCount();
            totals.faces += mesh->faceCount();
            const auto [entry, fresh] = used.try_emplace(mesh, 0u);
            if (fresh)
                entry->second = usedVertexCount(*mesh);
            totals.usedVertices += entry->second;
        }
        it.skipSubtree();
    }
    return totals;
}

std::uint64_t verticesInUse(DriverSession& session)
{
    MeshEngine& engine = session.engine();
    std::uint64_t used = 0;
    for (std::uint32_t i = 0; i < engine.meshCount(); ++i)
        used += usedVertexCount(*engine.mesh(i));
    return used;
}

SceneNode* importInput(const DriverOptions& options, DriverSession& session, Report& report, double& seconds)
{
    StepOutcome outcome;
    SceneNode* model = session.importModel(options.input, outcome);
    seconds = outcome.seconds;
    if (model != nullptr && rejectEmptyModel(session, outcome))
        model = nullptr;
    outcome.addTo(report);
    return model;
}

bool exportOutput(const DriverOptions& options, DriverSession& session, Report& report)
{
    // The joins may leave a model of absurd extent (a damaged file) without
    // a face: a file without faces is no result, and nothing is written.
    if (session.engine().faceCount() == 0) {
        report.setText("error", "no faces are left to write");
        return false;
    }
    StepOutcome outcome;
    const bool ok = session.exportModel(options.output, options.exportFaceLimit, outcome);
    report.setSeconds("time.export", outcome.seconds);
    if (ok)
        report.setCount("faces.written", countModel(session).faces);
    outcome.addTo(report);
    return ok;
}

int runInfo(const DriverOptions& options, DriverSession& session, Report& report)
{
    StepOutcome outcome;
    SceneNode* model = session.importModel(options.input, outcome);
    if (model == nullptr) {
        outcome.addTo(report);
        return 1;
    }
    MeshEngine& engine = session.engine();
    // The totals count each mesh node, as a file written from the model
    // holds it; the mesh records below count each mesh once.
    const ModelTotals totals = countModel(session);
    report.setCount("meshes", engine.meshCount());
    report.setCount("vertices", totals.vertices);
    report.setCount("faces", totals.faces);
    report.setCount("instances", totals.instances);
    describeTree(model, report);
    const bool empty = rejectEmptyModel(session, outcome);
    for (std::uint32_t i = 0; i < engine.meshCount(); ++i) {
        MeshBase* mesh = engine.mesh(i);
        report.addRecord("mesh", "meshList",
                         {{"index", ReportValue::ofCount(i)},
                          {"name", ReportValue::ofText(nameOf(mesh->name))},
                          {"vertices", ReportValue::ofCount(mesh->vertexCount())},
                          {"faces", ReportValue::ofCount(mesh->faceCount())},
                          {"faceSets", ReportValue::ofCount(mesh->faceSetCount())},
                          {"precision", ReportValue::ofText(mesh->isDoublePrecision() ? "double" : "single")}});
    }
    outcome.addTo(report);
    report.setSeconds("time.import", outcome.seconds);
    return empty ? 1 : 0;
}

int runConvert(const DriverOptions& options, DriverSession& session, Report& report)
{
    double importSeconds = 0.0;
    if (importInput(options, session, report, importSeconds) == nullptr)
        return 1;
    report.setSeconds("time.import", importSeconds);
    const ModelTotals totals = countModel(session);
    report.setCount("meshes", session.engine().meshCount());
    report.setCount("vertices", totals.vertices);
    report.setCount("faces", totals.faces);
    report.setCount("instances", totals.instances);
    return exportOutput(options, session, report) ? 0 : 1;
}
