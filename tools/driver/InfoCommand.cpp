// info and convert: the import and export roads without engine work.
#include <vector>

#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "tools/driver/Commands.h"

namespace {

// Takes the length from the string itself, so a zero byte inside a name does not cut the copy
// short.
std::string nameOf(const RefString& name) { return std::string(name.c_str(), name.length()); }

// One "node" record per node of the model's subtree, in pre-order, and one
// "material" record per material of its materials nodes. Links are listed
// with their target's id and not followed.
void describeTree(SceneNode* model, Report& report)
{
    // A waiting node carries its own depth, because the stack's size says nothing about how deep
    // the node lies in the tree.
    struct Entry {
        SceneNode* node;
        std::uint32_t depth;
    };
    std::vector<Entry> stack{{model, 0}};
    while (!stack.empty()) {
        // Copied rather than referenced: pop_back ends the life of the stack's element, and the
        // pushes further down may move the storage.
        const Entry e = stack.back();
        stack.pop_back();
        SceneNode* node = e.node;
        Report::Fields fields{{"depth", ReportValue::ofCount(e.depth)},
                              {"kind", ReportValue::ofText(node->typeName())},
                              {"id", ReportValue::ofCount(std::uint64_t(std::int64_t(node->id)))},
                              {"name", ReportValue::ofText(nameOf(node->name))}};
        if (const MeshBinding* b = node->meshRef()) {
            // Mesh, face set and material are separate optional fields. A null pointer or a
            // negative index leaves the field out of the record instead of printing a false
            // number.
            if (b->mesh != nullptr && b->mesh->engineIndex >= 0)
                fields.emplace_back("mesh", ReportValue::ofCount(std::uint64_t(b->mesh->engineIndex)));
            if (b->faceSetIndex >= 0)
                fields.emplace_back("faceSet", ReportValue::ofCount(std::uint64_t(b->faceSetIndex)));
            if (b->material != nullptr)
                fields.emplace_back("material", ReportValue::ofText(nameOf(b->material->name)));
        }
        // The tag must be tested before the static_cast, which checks nothing itself.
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
            // The sibling chain can only be walked forwards, so it is collected first and then
            // pushed in reverse. With children A, B, C the pushes are C, B, A; A pops next, and
            // its whole subtree is listed before B.
            for (SceneNode* c = group->firstChild(); c != nullptr; c = c->nextSibling())
                children.push_back(c);
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                stack.push_back({*it, e.depth + 1});
        }
    }
}

}  // namespace

namespace {

// A reader may keep what it read before a fault; when that is nothing at
// all, there is no model to work on and the file counts as bad.
bool rejectEmptyModel(DriverSession& session, StepOutcome& outcome)
{
    // Returns true when the model must be refused. The reason goes into the outcome only, so
    // callers must run this before outcome.addTo.
    if (session.engine().vertexCount() != 0)
        return false;
    outcome.error = "no vertices were read from the file";
    return true;
}

}  // namespace

// Returns null both when the import fails and when it yields no vertices; by then the outcome is
// already in the report, so a caller only has to return its error status. The seconds are set in
// either case.
SceneNode* importInput(const DriverOptions& options, DriverSession& session, Report& report, double& seconds)
{
    StepOutcome outcome;
    SceneNode* model = session.importModel(options.input, outcome);
    seconds = outcome.seconds;
    // The empty test is skipped for a null model, so that an import's own error is not
    // overwritten.
    if (model != nullptr && rejectEmptyModel(session, outcome))
        model = nullptr;
    outcome.addTo(report);
    return model;
}

bool exportOutput(const DriverOptions& options, DriverSession& session, Report& report)
{
    StepOutcome outcome;
    const bool ok = session.exportModel(options.output, outcome);
    report.setSeconds("time.export", outcome.seconds);
    outcome.addTo(report);
    return ok;
}

// Does not go through importInput, because a model without vertices still gets its tree and mesh
// list printed here before the command returns 1.
int runInfo(const DriverOptions& options, DriverSession& session, Report& report)
{
    StepOutcome outcome;
    SceneNode* model = session.importModel(options.input, outcome);
    if (model == nullptr) {
        outcome.addTo(report);
        return 1;
    }
    MeshEngine& engine = session.engine();
    report.setCount("meshes", engine.meshCount());
    report.setCount("vertices", engine.vertexCount());
    report.setCount("faces", engine.faceCount());
    describeTree(model, report);
    // Kept for the exit status. It also puts the error into the outcome, which is why addTo waits
    // until after the mesh list.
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
    report.setCount("meshes", session.engine().meshCount());
    report.setCount("vertices", session.engine().vertexCount());
    report.setCount("faces", session.engine().faceCount());
    // The counts are reported before the export, so they are in the report even when writing
    // fails.
    return exportOutput(options, session, report) ? 0 : 1;
}
