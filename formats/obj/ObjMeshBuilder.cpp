// Mesh building: every OBJ mesh record becomes one Mesh under the model
// group, optionally nested in group nodes made from the words of the
// record names.
//
// The parsed data exists once: element and triangle chunks are given back
// as soon as their contents are copied, so the peak memory is about one copy
// of the file's data plus the meshes being built.
//
// Index ranges. With one mesh (singleMesh) the mesh receives every position
// and every value of each attribute kind it uses, in file order, and file
// index i becomes mesh index i - 1. With several meshes each takes the range
// of positions (and of normals, vt, vt2) between the smallest and largest
// index its triangles use, copied from the common arrays, so meshes share
// nothing; values inside the range that no triangle uses become vertices
// (values) without faces.
#include "formats/obj/ObjFaceSets.h"
#include "formats/NameSet.h"
#include "formats/obj/ObjReader.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "runtime/FourCharTag.h"
#include "runtime/KeyTable.h"
#include "runtime/ProgressRecord.h"

#include <algorithm>
#include <limits>

namespace {

constexpr std::uint32_t kFaceLimit = 0x3FFFFFFF;

// One progress step: tag, text, the "%s: %u of %u done" format and maximum.
void beginStep(ProgressRecord* record, const char* tag, const char* text, std::uint32_t maximum)
{
    ProgressReporter progress(record);
    if (!progress) return;
    progress.beginTask(fourCharTag(tag), text);
    progress.setTaskFormat("%s: %u of %u done");
    progress.setMaximum(maximum);
}

// A range of 1-based file indices [base, base + count).
struct IndexRange {
    std::int64_t base = 1;
    std::uint32_t count = 0;
};

// Moves every element of list into array (emptied and reserved first),
// giving each chunk back once copied.
template <typename Item, int Capacity>
bool moveToCommon(ChunkList<Item, Capacity>& list, PooledArray<Item>& array, std::uint32_t count,
                  ProgressRecord* progress)
{
    array.clear();
    if (count != 0 && !array.reserve(count)) return false;
    while (list.oldest != nullptr) {
        const auto* chunk = list.oldest;
        const int n = list.itemsIn(chunk);
        if (array.count + std::uint32_t(n) > array.capacity) return false;
        std::copy(chunk->items, chunk->items + n, array.items + array.count);
        const std::uint32_t before = array.count;
        array.count += std::uint32_t(n);
        if (progress != nullptr && (before >> 16) != (array.count >> 16)) ProgressReporter(progress).setValue(array.count);
        list.dropOldest();
    }
    return true;
}

// Smallest and largest index other than -1 of one column kind over the
// triples of every face set record (vertex indices never hold -1).
template <typename Select>
IndexRange rangeOfRecord(const ObjMeshRecord& record, Select select)
{
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = 0;
    for (const ObjGroupRecord* g = record.firstGroup; g != nullptr; g = g->next) {
        for (const ObjFaceSetRecord* f = g->firstFaceSet; f != nullptr; f = f->next) {
            const Index3ChunkList* list = select(*f);
            if (list == nullptr) continue;
            for (const auto* c = list->oldest; c != nullptr; c = c->newer) {
                const int n = list->itemsIn(c);
                for (int i = 0; i < n; ++i) {
                    for (int k = 0; k < 3; ++k) {
                        const std::int32_t index = c->items[i][std::size_t(k)];
                        if (index <= 0) continue;
                        low = std::min(low, index);
                        high = std::max(high, index);
                    }
                }
            }
        }
    }
    IndexRange range;
    if (high != 0) {
        range.base = low;
        range.count = std::uint32_t(high - low + 1);
    }
    return range;
}

// What a record's face set records hold in all.
struct RecordSummary {
    std::uint64_t triangles = 0;
    bool normals = false;
    bool uvs = false;
    bool uv2s = false;
};

RecordSummary summarise(const ObjMeshRecord& record)
{
    RecordSummary s;
    for (const ObjGroupRecord* g = record.firstGroup; g != nullptr; g = g->next) {
        for (const ObjFaceSetRecord* f = g->firstFaceSet; f != nullptr; f = f->next) {
            s.triangles += f->triangleCount;
            s.normals = s.normals || f->hasNormals;
            s.uvs = s.uvs || f->hasUvs;
            s.uv2s = s.uv2s || f->hasUv2s;
        }
    }
    return s;
}

template <typename Real>
class MeshFiller {
public:
    MeshFiller(ObjReader<Real>& reader, ObjMeshRecord& record) : r_(reader), record_(record) {}

    // Builds the record's mesh under parent; false sets nothing itself (the
    // caller marks the import failed).
    bool fillObjMesh(GroupNode* parent);

private:
    void computeRanges();
    bool addVertices(MeshCoreT<Real>& core);
    template <typename Item, int Capacity, typename Value>
    bool addValues(ChunkList<Item, Capacity>& list, const PooledArray<Item>& common, const IndexRange& range,
                   PooledArray<Value>& values);
    bool addFaces(MeshBase& mesh, MeshCoreT<Real>& core);
    bool addFaceSetFaces(MeshCoreT<Real>& core, ObjFaceSetRecord& set);

    ObjReader<Real>& r_;
    ObjMeshRecord& record_;
    RecordSummary summary_;
    IndexRange positions_, normals_, uvs_, uv2s_;
    std::uint32_t facesAdded_ = 0;
};

template <typename Real>
void MeshFiller<Real>::computeRanges()
{
    if (r_.singleMesh) {
        positions_ = {1, r_.vertexCount};
        normals_ = {1, r_.normalCount};
        uvs_ = {1, r_.uvCount};
        uv2s_ = {1, r_.uv2Count};
        return;
    }
    positions_ = rangeOfRecord(record_, [](const ObjFaceSetRecord& f) { return &f.triangles; });
    if (summary_.normals)
        normals_ = rangeOfRecord(record_, [](const ObjFaceSetRecord& f) {
            return f.hasNormals ? &f.normalTriples : nullptr;
        });
    if (summary_.uvs)
        uvs_ = rangeOfRecord(record_, [](const ObjFaceSetRecord& f) { return f.hasUvs ? &f.uvTriples : nullptr; });
    if (summary_.uv2s)
        uv2s_ = rangeOfRecord(record_, [](const ObjFaceSetRecord& f) { return f.hasUv2s ? &f.uv2Triples : nullptr; });
}

template <typename Real>
bool MeshFiller<Real>::fillObjMesh(GroupNode* parent)
{
    summary_ = summarise(record_);
    if (summary_.triangles > kFaceLimit) {
        const std::int32_t found = std::int32_t(std::min<std::uint64_t>(summary_.triangles, 0x7FFFFFFF));
        r_.reporter.reportNumbers(kObjTooManyTriangles, 0, std::int32_t(kFaceLimit), found, 3);
        return false;
    }
    computeRanges();
    MeshBase* mesh = createObjMeshNodes(r_, record_, parent, precisionOf<Real>);
    if (mesh == nullptr) return false;
    mesh->sourceAttributes = summary_.normals ? source_attributes::Normals : 0;
    MeshCoreT<Real>& core = static_cast<Mesh<Real>*>(mesh)->core;

    if (!addVertices(core)) return false;
    if (summary_.normals) {
        beginStep(r_.progress, "IOMN", "Adding mesh normals", normals_.count);
        if (!core.createNormals(normals_.count) ||
            !addValues(r_.normals, r_.commonNormals, normals_, core.normals->values))
            return false;
    }
    if (summary_.uvs) {
        beginStep(r_.progress, "IOMT", "Adding mesh texture coordinates", uvs_.count);
        if (!core.createUVs(uvs_.count) || !addValues(r_.uvs, r_.commonUvs, uvs_, core.uvs->values)) return false;
    }
    if (summary_.uv2s) {
        beginStep(r_.progress, "IOMT", "Adding mesh texture coordinates", uv2s_.count);
        if (!core.createUV2s(uv2s_.count) || !addValues(r_.uv2s, r_.commonUv2s, uv2s_, core.uv2s->values))
            return false;
    }
    if (!addFaces(*mesh, core)) return false;
    if (core.faceSets != nullptr) core.sortFacesByFaceSet();
    return true;
}

template <typename Real>
bool MeshFiller<Real>::addVertices(MeshCoreT<Real>& core)
{
    const std::uint32_t count = positions_.count;
    beginStep(r_.progress, "IOMV", "Adding mesh vertices", count);
    ProgressReporter progress(r_.progress);
    if (!core.reserveVertices(count)) return false;
    auto add = [&](const std::array<Real, 3>& p) {
        const std::uint32_t v = core.addVertex();
        if (v == kNoIndex) return false;
        core.positions.items[v] = Triple<Real>{{p[0], p[1], p[2]}};
        if ((core.vertexCount & 0xFFFFu) == 0 && progress) progress.setValue(core.vertexCount);
        return true;
    };
    if (r_.singleMesh) {
        while (r_.positions.oldest != nullptr) {
            const auto* chunk = r_.positions.oldest;
            const int n = r_.positions.itemsIn(chunk);
            for (int i = 0; i < n; ++i)
                if (!add(chunk->items[i])) return false;
            r_.positions.dropOldest();
        }
        return true;
    }
    const std::size_t first = std::size_t(positions_.base - 1);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!add(r_.commonPositions.items[first + i])) return false;
    return true;
}

// Appends the values of one attribute kind (normals, vt or vt2) of the
// range to the mesh's value array, which createNormals / createUVs reserved
// for exactly that many.
template <typename Real>
template <typename Item, int Capacity, typename Value>
bool MeshFiller<Real>::addValues(ChunkList<Item, Capacity>& list, const PooledArray<Item>& common,
                                 const IndexRange& range, PooledArray<Value>& values)
{
    ProgressReporter progress(r_.progress);
    if (values.capacity < range.count && !values.reserve(range.count)) return false;
    auto add = [&](const Item& item) {
        Value& value = values.items[values.count];
        for (std::size_t k = 0; k < item.size(); ++k) value[k] = item[k];
        ++values.count;
        if ((values.count & 0xFFFFu) == 0 && progress) progress.setValue(values.count);
    };
    if (r_.singleMesh) {
        while (list.oldest != nullptr) {
            const auto* chunk = list.oldest;
            const int n = list.itemsIn(chunk);
            for (int i = 0; i < n && values.count < range.count; ++i) add(chunk->items[i]);
            list.dropOldest();
        }
        return true;
    }
    const std::size_t first = std::size_t(range.base - 1);
    for (std::uint32_t i = 0; i < range.count; ++i) add(common.items[first + i]);
    return true;
}

template <typename Real>
bool MeshFiller<Real>::addFaces(MeshBase& mesh, MeshCoreT<Real>& core)
{
    const std::uint32_t total = std::uint32_t(summary_.triangles);
    beginStep(r_.progress, "IOMF", "Adding mesh faces", total);
    if (total != 0 && !core.reserveFaces(total)) return false;
    // Every triangle becomes a face: the face and corner channels are sized
    // for all of them at once (their defaults: -1 for the corner indices, 0
    // for the smoothing groups and face sets), so that adding a face never
    // grows a channel on its own.
    if (total != 0 && (!core.faceChannels.setElementCount(core.faceSlotCount + total) ||
                       !core.cornerChannels.setElementCount(3 * (core.faceSlotCount + total))))
        return false;
    const CornerLinkScope scope(core);
    const DeferredLinkScope deferred(core);
    for (ObjGroupRecord* g = record_.firstGroup; g != nullptr; g = g->next) {
        for (ObjFaceSetRecord* f = g->firstFaceSet; f != nullptr; f = f->next) {
            if (core.faceSets != nullptr && f->faceSetIndex >= 0 &&
                !mesh.setCurrentFaceSet(std::uint32_t(f->faceSetIndex)))
                return false;
            if (!addFaceSetFaces(core, *f)) return false;
        }
    }
    return true;
}

// The triangle lists of a face set record all hold 41 items a chunk, so the
// chunks of the parallel lists cover the same triangles and are given back
// together.
template <typename Real>
bool MeshFiller<Real>::addFaceSetFaces(MeshCoreT<Real>& core, ObjFaceSetRecord& set)
{
    ProgressReporter progress(r_.progress);
    MeshCore& topology = core;
    const std::int64_t vertexBase = positions_.base;
    std::int32_t* normalIndex = set.hasNormals && topology.normals ? topology.normals->index.get<std::int32_t>() : nullptr;
    std::int32_t* uvIndex = set.hasUvs && topology.uvs ? topology.uvs->index.get<std::int32_t>() : nullptr;
    std::int32_t* uv2Index = set.hasUv2s && topology.uv2s ? topology.uv2s->index.get<std::int32_t>() : nullptr;
    auto writeCorners = [](std::int32_t* channel, std::uint32_t f, const IndexTriple& triple, std::int64_t base) {
        for (std::uint32_t k = 0; k < 3; ++k)
            if (triple[k] != -1) channel[3 * f + k] = std::int32_t(triple[k] - base);
    };
    while (set.triangles.oldest != nullptr) {
        const auto* tc = set.triangles.oldest;
        const int n = set.triangles.itemsIn(tc);
        const auto* sc = set.smoothingGroups.oldest;
        const auto* nc = set.hasNormals ? set.normalTriples.oldest : nullptr;
        const auto* uc = set.hasUvs ? set.uvTriples.oldest : nullptr;
        const auto* u2c = set.hasUv2s ? set.uv2Triples.oldest : nullptr;
        for (int i = 0; i < n; ++i) {
            const IndexTriple& t = tc->items[i];
            core.currentSmoothingGroups = std::uint32_t(sc->items[i]);
            const std::uint32_t f = core.addTriangle(std::uint32_t(t[0] - vertexBase), std::uint32_t(t[1] - vertexBase),
                                                     std::uint32_t(t[2] - vertexBase));
            if (f == kNoIndex) return false;
            // Growing the corner channels may have moved them.
            if (set.hasNormals && topology.normals) normalIndex = topology.normals->index.get<std::int32_t>();
            if (set.hasUvs && topology.uvs) uvIndex = topology.uvs->index.get<std::int32_t>();
            if (set.hasUv2s && topology.uv2s) uv2Index = topology.uv2s->index.get<std::int32_t>();
            if (normalIndex != nullptr) writeCorners(normalIndex, f, nc->items[i], normals_.base);
            if (uvIndex != nullptr) writeCorners(uvIndex, f, uc->items[i], uvs_.base);
            if (uv2Index != nullptr) writeCorners(uv2Index, f, u2c->items[i], uv2s_.base);
            if ((++facesAdded_ & 0xFFFu) == 0 && progress) progress.setValue(facesAdded_);
        }
        set.triangles.dropOldest();
        set.smoothingGroups.dropOldest();
        if (set.hasNormals) set.normalTriples.dropOldest();
        if (set.hasUvs) set.uvTriples.dropOldest();
        if (set.hasUv2s) set.uv2Triples.dropOldest();
    }
    core.currentSmoothingGroups = 0;
    return true;
}

// ---------------------------------------------------------------------------
// The hierarchy of complex names

// The hierarchy groups made so far, numbered in the order they were made
// (the model group is number 0), and the child of each by its word: tens
// of thousands of records under one group find theirs in constant time.
class HierarchyGroups {
public:
    explicit HierarchyGroups(GroupNode* root) { ok_ = groups_.pushBack(root); }

    // The group below parent named word, made when missing; null when
    // memory ran out.
    std::uint32_t child(std::uint32_t parent, const RefString& word)
    {
        if (!ok_) return kNone;
        std::uint32_t w = words_.find(word);
        if (w == NameSet::kAbsent) {
            w = words_.size();
            if (!words_.insert(word)) return kNone;
        }
        const std::uint64_t key = std::uint64_t(parent) << 32 | w;
        if (const std::uint32_t* found = children_.find(key)) return *found;
        GroupNode* group = new GroupNode();
        if (group == nullptr) return kNone;
        group->name = word;
        SceneNode::addChild(groups_.items[parent], group);  // the parent owns it from here
        bool inserted = false;
        if (!groups_.pushBack(group) || children_.findOrInsert(key, groups_.count - 1, inserted) == nullptr)
            return kNone;
        return groups_.count - 1;
    }

    GroupNode* group(std::uint32_t number) const { return groups_.items[number]; }

    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

private:
    PooledArray<GroupNode*> groups_;
    NameSet words_;
    KeyTable children_;  // parent number, word number -> group number
    bool ok_ = false;
};

// Finds or makes the hierarchy groups of one record and sets its final name.
// The words are taken from the front (shared first words) or from the back
// (shared last words); each removed word names a plain group under the
// current parent. The model's "Materials" group is never taken for a
// hierarchy group of the same name: it holds the libraries, not meshes.
GroupNode* buildObjGroupNodes(ObjReaderBase& reader, HierarchyGroups& groups, ObjMeshRecord& record)
{
    if (!reader.sharedFirstWord && !reader.sharedLastWord) return reader.resultNode;
    std::uint32_t parent = 0;
    const StringListEntry* front = record.nameWords.first();
    const StringListEntry* back = record.nameWords.last();
    std::uint32_t left = std::uint32_t(record.nameWords.size());
    for (;;) {
        if (left == 0) {
            record.name = RefString("object");
            return groups.group(parent);
        }
        if (left == 1) {
            record.name = front->text;
            return groups.group(parent);
        }
        const RefString* word;
        if (reader.sharedFirstWord) {
            word = &front->text;
            front = record.nameWords.next(front);
        } else {
            word = &back->text;
            back = record.nameWords.previous(back);
        }
        --left;
        parent = groups.child(parent, *word);
        if (parent == HierarchyGroups::kNone) return nullptr;
    }
}

}  // namespace

template <typename Real>
void buildObjMeshes(ObjReader<Real>& reader)
{
    ProgressReporter progress(reader.progress);
    if (!reader.singleMesh) {
        if (progress) {
            progress.setGroupText("Initializing common mesh vertices...");
        }
        beginStep(reader.progress, "IOGV", "Processing vertex coordinates", reader.vertexCount);
        bool ok = moveToCommon(reader.positions, reader.commonPositions, reader.vertexCount, reader.progress);
        beginStep(reader.progress, "IOGN", "Processing vertex normals", reader.normalCount);
        ok = ok && moveToCommon(reader.normals, reader.commonNormals, reader.normalCount, reader.progress);
        beginStep(reader.progress, "IOGT", "Processing vertex texture coordinates", reader.uvCount);
        ok = ok && moveToCommon(reader.uvs, reader.commonUvs, reader.uvCount, reader.progress);
        beginStep(reader.progress, "IOGT", "Processing vertex texture coordinates", reader.uv2Count);
        ok = ok && moveToCommon(reader.uv2s, reader.commonUv2s, reader.uv2Count, reader.progress);
        if (!ok) {
            reader.failed = 1;
            return;
        }
        if (reader.options->buildHierarchy) reader.analyseNames();
    }
    const std::uint32_t records = reader.meshRecordCount();
    progress.setGroupFormat("Constructing mesh %u of %u");
    progress.setGroupCount(records);
    progress.setGroupIndex(0);
    std::uint32_t position = 0;
    HierarchyGroups groups(reader.resultNode);
    for (ObjMeshRecord* record = reader.firstMeshRecord; record != nullptr && !reader.failed; record = record->next) {
        progress.setGroupIndex(++position);
        if (!reader.singleMesh && (record->firstGroup == nullptr || (record->firstGroup == record->lastGroup &&
                                                                     record->firstGroup->firstFaceSet == nullptr)))
            continue;
        GroupNode* parent = buildObjGroupNodes(reader, groups, *record);
        MeshFiller<Real> filler(reader, *record);
        if (parent == nullptr || !filler.fillObjMesh(parent)) reader.failed = 1;
    }
}

template void buildObjMeshes<float>(ObjReader<float>&);
template void buildObjMeshes<double>(ObjReader<double>&);
