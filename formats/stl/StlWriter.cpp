#include "formats/stl/StlWriter.h"

#include "formats/BuiltinFormats.h"
#include "formats/ExportSelection.h"
#include "formats/Registry.h"
#include "model/FaceOrder.h"
#include "model/FaceSet.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Transform.h"
#include "runtime/AsyncFileWriter.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

const char* const kStlExportMessages[StlExportMessageCount] = {
    "cannot create output file: %1",
    "cannot write output file: %1",
};

constexpr char kBinaryHeaderText[] = "STL-binary: Created by Telmira Quorvane kVex";
static_assert(sizeof kBinaryHeaderText - 1 == 44);
constexpr std::uint32_t kProgressFacets = 4096;

// What a walk hands over: one mesh (faceSet -1) or one face set of it, with
// the world matrix of the node that shows it (null: identity).
class ExportMeshVisitor {
public:
    virtual void visit(const MeshBase& mesh, std::int32_t faceSet, const float* worldMatrix) = 0;

protected:
    ~ExportMeshVisitor() = default;
};

const float* worldMatrixOf(const SceneNode& node)
{
    return node.worldMatrix != nullptr ? node.worldMatrix->m : nullptr;
}

// The filtered scene walk, the same for the counting and the writing pass.
void forEachExportedMesh(const ExportSelection& selection, SceneNode* root, ExportMeshVisitor& visitor)
{
    forEachExportedMeshNode(selection, root, [&](MeshNode& node) {
        const MeshBase* mesh = node.binding.mesh;
        if (mesh == nullptr)
            return true;
        if (!mesh->hasFaceSets()) {
            if (selectionKeeps(selection, node))
                visitor.visit(*mesh, -1, worldMatrixOf(node));
            return true;
        }
        forEachSelectedFaceSet(selection, node, *mesh, [&](MeshFaceSetNode& setNode, std::uint32_t set) {
            visitor.visit(*mesh, std::int32_t(set), worldMatrixOf(setNode));
        });
        return true;
    });
}

// Calls fn(f) for every live face of the mesh (faceSet -1) or of one face
// set: the set's contiguous range in a compact, sorted mesh, else the live
// faces whose set index matches.
//
// With a face order (a permutation of the live faces, model/FaceOrder.h)
// the same faces come out in that order instead.
template <typename Fn>
void forEachExportedFace(const MeshBase& mesh, std::int32_t faceSet, Fn&& fn, const FaceOrder* order = nullptr)
{
    const MeshCore& core = mesh.topology();
    if (order != nullptr) {
        const std::int32_t* sets = core.faceSets != nullptr ? core.faceSets->setIndices() : nullptr;
        if (faceSet >= 0 && sets == nullptr)
            return;
        for (std::uint32_t p = 0; p < order->order.count; ++p) {
            const std::uint32_t f = order->order.items[p];
            if (faceSet < 0 || sets[f] == faceSet)
                fn(f);
        }
        return;
    }
    if (faceSet < 0) {
        for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
            if (core.isFaceLive(f))
                fn(f);
        }
        return;
    }
    const FaceSetTable* table = core.faceSets;
    if (table == nullptr || std::uint32_t(faceSet) >= table->count())
        return;
    const FaceSetRecord& record = table->records.items[faceSet];
    if (core.isCompact() && table->sorted && record.firstFace != kNoIndex) {
        for (std::uint32_t f = record.firstFace; f < record.firstFace + record.faceCount && f < core.faceSlotCount; ++f)
            fn(f);
        return;
    }
    const std::int32_t* sets = table->setIndices();
    if (sets == nullptr)
        return;
    for (std::uint32_t f = 0; f < core.faceSlotCount; ++f) {
        if (core.isFaceLive(f) && sets[f] == faceSet)
            fn(f);
    }
}

class StlFacetCounter final : public ExportMeshVisitor {
public:
    void visit(const MeshBase& mesh, std::int32_t faceSet, const float*) override
    {
        forEachExportedFace(mesh, faceSet, [this](std::uint32_t) { ++total; });
    }
    std::uint64_t total = 0;
};

// The placement of a mesh in world space from a column-major 4x4 world
// matrix: a (row i, column k) is its linear part, t its translation. Normals
// map with the inverse transpose of a, which up to a positive factor is its
// cofactor matrix times the sign of the determinant. A mirroring matrix
// (determinant below 0) turns the corner order of every facet inside out, so
// the writer then exchanges corners 1 and 2 to keep facets facing outwards.
template <typename Real>
struct Placement {
    bool identity = true;
    bool mirrored = false;
    Real a[3][3] = {};
    Real t[3] = {};
    Real normalMap[3][3] = {};

    explicit Placement(const float* m)
    {
        if (m == nullptr)
            return;
        identity = false;
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k)
                a[i][k] = Real(m[4 * k + i]);
            t[i] = Real(m[12 + i]);
        }
        for (int i = 0; i < 3; ++i) {
            for (int k = 0; k < 3; ++k) {
                const int i1 = (i + 1) % 3, i2 = (i + 2) % 3, k1 = (k + 1) % 3, k2 = (k + 2) % 3;
                normalMap[i][k] = a[i1][k1] * a[i2][k2] - a[i1][k2] * a[i2][k1];
            }
        }
        const Real det = a[0][0] * normalMap[0][0] + a[0][1] * normalMap[0][1] + a[0][2] * normalMap[0][2];
        if (det < Real(0)) {
            mirrored = true;
            for (auto& row : normalMap)
                for (Real& v : row)
                    v = -v;
        }
    }
    void point(const Real* p, Real* out) const
    {
        if (identity) {
            for (int i = 0; i < 3; ++i)
                out[i] = p[i];
            return;
        }
        for (int i = 0; i < 3; ++i)
            out[i] = a[i][0] * p[0] + a[i][1] * p[1] + a[i][2] * p[2] + t[i];
    }
    void normal(const float* n, Real* out) const
    {
        for (int i = 0; i < 3; ++i)
            out[i] = identity
                         ? Real(n[i])
                         : normalMap[i][0] * Real(n[0]) + normalMap[i][1] * Real(n[1]) + normalMap[i][2] * Real(n[2]);
    }
};

// Scales n to unit length; a vector with |x| + |y| + |z| exactly 0 stays 0.
template <typename Real>
void normalise(Real* n)
{
    if (std::fabs(n[0]) + std::fabs(n[1]) + std::fabs(n[2]) == Real(0))
        return;
    const Real length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (!(length > Real(0)))
        return;
    for (int i = 0; i < 3; ++i)
        n[i] /= length;
}

void putLe32(AsyncFileWriter& file, std::uint32_t v)
{
    const unsigned char b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    file.putBytes(b, 4);
}

void putLineEnd(AsyncFileWriter& file) { file.putString(file.crlf() ? "\r\n" : "\n"); }

// Writes the facets of one visit in precision Real.
template <typename Real>
class StlMeshWriter {
public:
    StlMeshWriter(const StlExportOptions& options, AsyncFileWriter& file, ProgressReporter progress)
        : options_(options), file_(file), progress_(progress)
    {}

    // Writes at most limit - counter facets and advances counter.
    void writeFacets(const Mesh<Real>& mesh, std::int32_t faceSet, const float* worldMatrix, std::uint64_t& counter,
                     std::uint64_t limit)
    {
        const MeshCore& core = mesh.topology();
        const Placement<Real> placement(worldMatrix);
        // Face normals from the file or the engine, when asked for and held
        // as floats; byte-quantised normals are recomputed from the corners.
        AttributeHandle faceNormals;
        if (options_.saveNormals && (core.flags & MeshCore::FaceNormals) && !(core.flags & MeshCore::FaceNormalBytes))
            (void)const_cast<AttributeChannelSet&>(core.faceChannels).findChannel(faceNormals, tags::Normal);
        const Float3* normals = faceNormals.get<Float3>();
        const Triple<Real>* positions = mesh.core.positions.items;
        const std::uint32_t* corners = core.cornerVertex.items;
        AttributeObjectHandle orderHandle;
        const FaceOrder* order = usableFaceOrder(const_cast<MeshCore&>(core), orderHandle);

        forEachExportedFace(
            mesh, faceSet,
            [&](std::uint32_t f) {
                if (counter >= limit)
                    return;
                Real p[3][3];
                for (int k = 0; k < 3; ++k) {
                    const int corner = placement.mirrored && k != 0 ? 3 - k : k;
                    placement.point(positions[corners[3u * f + corner]].v, p[k]);
                }
                Real n[3] = {0, 0, 0};
                if (options_.saveNormals) {
                    if (normals != nullptr)
                        placement.normal(normals[f].v, n);
                    else
                        crossOfEdges(p, n);
                    normalise(n);
                    // Products beyond the range of Real (points far out) or a
                    // held normal that is not finite: the facet's own normal,
                    // worked out so that it cannot overflow.
                    if (!finite3(n))
                        unitNormalOf(p, n);
                    // -0 would print as "-0": +0 reads the same and looks it.
                    for (Real& x : n)
                        x += Real(0);
                }
                if (options_.binary)
                    writeBinaryFacet(p, n);
                else
                    writeAsciiFacet(p, n);
                ++counter;
                if (counter % kProgressFacets == 0)
                    progress_.setValue(std::uint32_t(counter));
            },
            order);
    }

private:
    static bool finite3(const Real* n) { return std::isfinite(n[0]) && std::isfinite(n[1]) && std::isfinite(n[2]); }

    // The unit normal of the facet in double, each edge first scaled to a
    // largest component of 1; zero for a facet without area or with a point
    // that is not finite.
    static void unitNormalOf(const Real (*p)[3], Real* n)
    {
        double e[2][3];
        for (int k = 0; k < 2; ++k) {
            double largest = 0.0;
            for (int i = 0; i < 3; ++i) {
                e[k][i] = double(p[k + 1][i]) - double(p[0][i]);
                largest = std::max(largest, std::fabs(e[k][i]));
            }
            if (largest > 0.0 && std::isfinite(largest))
                for (double& x : e[k])
                    x /= largest;
        }
        const double c[3] = {e[0][1] * e[1][2] - e[0][2] * e[1][1], e[0][2] * e[1][0] - e[0][0] * e[1][2],
                             e[0][0] * e[1][1] - e[0][1] * e[1][0]};
        const double length = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        const bool usable = length > 0.0 && std::isfinite(length);
        for (int i = 0; i < 3; ++i)
            n[i] = usable ? Real(c[i] / length) : Real(0);
    }

    static void crossOfEdges(const Real (*p)[3], Real* n)
    {
        const Real u[3] = {p[1][0] - p[0][0], p[1][1] - p[0][1], p[1][2] - p[0][2]};
        const Real v[3] = {p[2][0] - p[0][0], p[2][1] - p[0][1], p[2][2] - p[0][2]};
        n[0] = u[1] * v[2] - u[2] * v[1];
        n[1] = u[2] * v[0] - u[0] * v[2];
        n[2] = u[0] * v[1] - u[1] * v[0];
    }

    void writeBinaryFacet(const Real (*p)[3], const Real* n)
    {
        unsigned char record[50];
        float values[12];
        for (int i = 0; i < 3; ++i)
            values[i] = float(n[i]);
        for (int k = 0; k < 3; ++k) {
            for (int i = 0; i < 3; ++i)
                values[3 + 3 * k + i] = float(p[k][i]);
        }
        for (int i = 0; i < 12; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &values[i], sizeof bits);
            for (int b = 0; b < 4; ++b)
                record[4 * i + b] = std::uint8_t(bits >> (8 * b));
        }
        record[48] = record[49] = 0;
        file_.putBytes(record, sizeof record);
    }

    void writeAsciiFacet(const Real (*p)[3], const Real* n)
    {
        file_.putString("  facet");
        if (options_.saveNormals) {
            const double normal[3] = {double(float(n[0])), double(float(n[1])), double(float(n[2]))};
            putNumbers(" normal ", normal, 7);
        }
        putLineEnd(file_);
        file_.putString("    outer loop");
        putLineEnd(file_);
        for (int k = 0; k < 3; ++k) {
            // Positions of double-precision meshes keep 15 digits.
            const double position[3] = {double(p[k][0]), double(p[k][1]), double(p[k][2])};
            putNumbers("      vertex ", position, sizeof(Real) == sizeof(double) ? 15 : 7);
            putLineEnd(file_);
        }
        file_.putString("    endloop");
        putLineEnd(file_);
        file_.putString("  endfacet");
        putLineEnd(file_);
    }

    // prefix, then the three values as "%.<digits>g" gives them in the "C"
    // locale (never with the process locale's decimal comma).
    void putNumbers(const char* prefix, const double (&values)[3], int digits)
    {
        char text[128];
        char* at = text;
        for (int i = 0; i < 3; ++i) {
            if (i != 0)
                *at++ = ' ';
            at = std::to_chars(at, text + sizeof text, values[i], std::chars_format::general, digits).ptr;
        }
        file_.putString(prefix);
        file_.putBytes(text, std::size_t(at - text));
    }

    const StlExportOptions& options_;
    AsyncFileWriter& file_;
    ProgressReporter progress_;
};

class StlFacetEmitter final : public ExportMeshVisitor {
public:
    StlFacetEmitter(const StlExportOptions& options, AsyncFileWriter& file, ProgressReporter progress,
                    std::uint64_t total)
        : single_(options, file, progress), double_(options, file, progress), total_(total)
    {}
    void visit(const MeshBase& mesh, std::int32_t faceSet, const float* worldMatrix) override
    {
        if (mesh.isDoublePrecision())
            double_.writeFacets(static_cast<const MeshD&>(mesh), faceSet, worldMatrix, counter, total_);
        else
            single_.writeFacets(static_cast<const MeshF&>(mesh), faceSet, worldMatrix, counter, total_);
    }
    std::uint64_t counter = 0;

private:
    StlMeshWriter<float> single_;
    StlMeshWriter<double> double_;
    std::uint64_t total_;
};

void putSolidLine(AsyncFileWriter& file, const char* keyword, const RefString& name)
{
    file.putString(keyword);
    if (!name.empty()) {
        file.putChar(' ');
        file.putRefString(name);
    }
    putLineEnd(file);
}

class StlExporter final : public TableExporter {
public:
    StlExporter() : TableExporter("stl", kStlExportMessages) {}
    bool exportModel(SceneNode* root, const char16_t* path, MessageSink* sink) override
    {
        return writeStlFile(options, root, path, sink, progress);
    }

    StlExportOptions options;
};

StlExporter& stlExporter()
{
    static StlExporter exporter;
    return exporter;
}

}  // namespace

Exporter* exporterStl() { return &stlExporter(); }

StlExportOptions* stlExportOptions() { return &stlExporter().options; }

bool writeStlFile(const StlExportOptions& options, SceneNode* root, const char16_t* path, MessageSink* sink,
                  ProgressRecord* record)
{
    // Checked before the file exists, so a refused export leaves nothing.
    if (root == nullptr || (root->tag != node_tags::Group && root->tag != node_tags::Mesh))
        return false;
    AsyncFileWriter file(path);
    if (file.closed()) {
        if (sink != nullptr)
            sink->reportWideText(StlExportCannotCreate, 0, 0, path);
        return false;
    }
    const ExportSelection selection = exportSelection();
    const ProgressReporter progress(record);
    root->syncHighlight();

    StlFacetCounter counter;
    forEachExportedMesh(selection, root, counter);
    // The binary count is 32 bits; a selection beyond it is cut there.
    const std::uint64_t total = counter.total > 0xFFFFFFFFu ? 0xFFFFFFFFu : counter.total;

    const RefString name = root->name;
    if (options.binary) {
        unsigned char header[80] = {};
        std::memcpy(header, kBinaryHeaderText, sizeof kBinaryHeaderText - 1);
        file.putBytes(header, sizeof header);
        putLe32(file, std::uint32_t(total));
    } else {
        putSolidLine(file, "solid", name);
    }

    progress.setGroupText("Writing STL file...");
    progress.beginTask(fourCharTag("ESWF"), "Writing facets");
    progress.setTaskFormat("%s: %u of %u done");
    progress.setMaximum(std::uint32_t(total));

    StlFacetEmitter emitter(options, file, progress, total);
    forEachExportedMesh(selection, root, emitter);
    if (!options.binary)
        putSolidLine(file, "endsolid", name);

    if (!file.close()) {
        if (sink != nullptr)
            sink->reportWideText(StlExportWriteFailed, 0, 0, path);
        return false;
    }
    return true;
}
