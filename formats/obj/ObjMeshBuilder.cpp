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
#include "formats/NameSet.h"
#include "formats/obj/ObjFaceSets.h"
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
    if (!progress)
        return;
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
    if (count != 0 && !array.reserve(count))
        return false;
    while (list.oldest != nullptr) {
        const auto* chunk = list.oldest;
        const int n = list.itemsIn(chunk);
        if (array.count + std::uint32_t(n) > array.capacity)
            return false;
        std::copy(chunk->items, chunk->items + n, array.items + array.count);
        const std::uint32_t before = array.count;
        array.count += std::uint32_t(n);
        if (progress != nullptr && (before >> 16) != (array.count >> 16))
            ProgressReporter(progress).setValue(array.count);
        list.dropOldest();
    }
    return true;
}

// The reader's triangle stream by position. Face sets take their triangles
// in record order, which need not be file order, so each list's chunks are
// reached through a table, and the chunks at one table entry are given back
// together as soon as every triangle in them went into a mesh: the parsed
// triangles and the finished faces are never both held in full.
class TriangleStream {
    static constexpr int kPerChunk = Index3ChunkList::kCapacity;
    static_assert(IntChunkList::kCapacity == kPerChunk, "the stream's lists are chunked alike");

    template <typename Chunk>
    static const auto& at(const PooledArray<Chunk*>& table, std::uint32_t p)
    {
        return table.items[p / kPerChunk]->items[p % kPerChunk];
    }

public:
    explicit TriangleStream(ObjReaderBase& reader) : r_(reader) {}

    // False when memory ran out.
    bool index()
    {
        const std::uint32_t chunks = std::uint32_t((std::uint64_t(r_.triangleTotal) + kPerChunk - 1) / kPerChunk);
        if (!tableOf(r_.triangles, triangles_, chunks) || !tableOf(r_.smoothingGroups, smoothing_, chunks) ||
            (r_.keepsNormalTriples && !tableOf(r_.normalTriples, normals_, chunks)) ||
            (r_.keepsUvTriples && !tableOf(r_.uvTriples, uvs_, chunks)) ||
            (r_.keepsUv2Triples && !tableOf(r_.uv2Triples, uv2s_, chunks)) || !left_.resizeFill(chunks, 0))
            return false;
        for (std::uint32_t c = 0; c < chunks; ++c)
            left_.items[c] = std::uint8_t(r_.triangles.itemsIn(triangles_.items[c]));
        return true;
    }

    const IndexTriple& triangle(std::uint32_t p) const { return at(triangles_, p); }
    std::int32_t smoothingGroup(std::uint32_t p) const { return at(smoothing_, p); }
    // Null when the stream keeps no triples of the kind.
    const IndexTriple* normals(std::uint32_t p) const { return r_.keepsNormalTriples ? &at(normals_, p) : nullptr; }
    const IndexTriple* uvs(std::uint32_t p) const { return r_.keepsUvTriples ? &at(uvs_, p) : nullptr; }
    const IndexTriple* uv2s(std::uint32_t p) const { return r_.keepsUv2Triples ? &at(uv2s_, p) : nullptr; }

    // The triangle at p went into its mesh; nothing reads p after this.
    void release(std::uint32_t p)
    {
        const std::uint32_t c = p / kPerChunk;
        if (--left_.items[c] != 0)
            return;
        r_.triangles.drop(triangles_.items[c]);
        r_.smoothingGroups.drop(smoothing_.items[c]);
        if (r_.keepsNormalTriples)
            r_.normalTriples.drop(normals_.items[c]);
        if (r_.keepsUvTriples)
            r_.uvTriples.drop(uvs_.items[c]);
        if (r_.keepsUv2Triples)
            r_.uv2Triples.drop(uv2s_.items[c]);
    }

private:
    template <typename List>
    static bool tableOf(List& list, PooledArray<typename List::Chunk*>& table, std::uint32_t chunks)
    {
        if (chunks != 0 && !table.reserve(chunks))
            return false;
        for (auto* c = list.oldest; c != nullptr && table.count < chunks; c = c->newer)
            table.items[table.count++] = c;
        return table.count == chunks;
    }

    ObjReaderBase& r_;
    PooledArray<Index3ChunkList::Chunk*> triangles_;
    PooledArray<IntChunkList::Chunk*> smoothing_;
    PooledArray<Index3ChunkList::Chunk*> normals_;
    PooledArray<Index3ChunkList::Chunk*> uvs_;
    PooledArray<Index3ChunkList::Chunk*> uv2s_;
    PooledArray<std::uint8_t> left_;  // triangles of each chunk not yet in a mesh
};

// Calls visit(p) for each stream position of a face set, in file order.
template <typename Visit>
bool forEachPosition(const ObjReaderBase& reader, const ObjFaceSetRecord& set, Visit visit)
{
    for (std::uint32_t run = set.firstRun; run != kNoObjRun; run = reader.runs.items[run].next) {
        const ObjTriangleRun& r = reader.runs.items[run];
        for (std::uint32_t p = r.start; p != r.start + r.count; ++p)
            if (!visit(p))
                return false;
    }
    return true;
}

// Smallest and largest index other than -1 of one column kind over the
// triples of every face set record (vertex indices never hold -1).
template <typename Select>
IndexRange rangeOfRecord(const ObjReaderBase& reader, const ObjMeshRecord& record, Select select)
{
    std::int32_t low = std::numeric_limits<std::int32_t>::max();
    std::int32_t high = 0;
    for (const ObjGroupRecord* g = record.firstGroup; g != nullptr; g = g->next) {
        for (const ObjFaceSetRecord* f = g->firstFaceSet; f != nullptr; f = f->next) {
            (void)forEachPosition(reader, *f, [&](std::uint32_t p) {
                const IndexTriple* triple = select(*f, p);
                if (triple == nullptr)
                    return false;  // the set has none of the kind
                for (std::size_t k = 0; k < 3; ++k) {
                    const std::int32_t index = (*triple)[k];
                    if (index <= 0)
                        continue;
                    low = std::min(low, index);
                    high = std::max(high, index);
                }
                return true;
            });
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
    MeshFiller(ObjReader<Real>& reader, TriangleStream& stream, ObjMeshRecord& record)
        : r_(reader), stream_(stream), record_(record)
    {}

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
    TriangleStream& stream_;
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
    const TriangleStream& s = stream_;
    positions_ = rangeOfRecord(r_, record_, [&](const ObjFaceSetRecord&, std::uint32_t p) { return &s.triangle(p); });
    if (summary_.normals)
        normals_ = rangeOfRecord(r_, record_, [&](const ObjFaceSetRecord& f, std::uint32_t p) {
            return f.hasNormals ? s.normals(p) : nullptr;
        });
    if (summary_.uvs)
        uvs_ = rangeOfRecord(r_, record_,
                             [&](const ObjFaceSetRecord& f, std::uint32_t p) { return f.hasUvs ? s.uvs(p) : nullptr; });
    if (summary_.uv2s)
        uv2s_ = rangeOfRecord(r_, record_, [&](const ObjFaceSetRecord& f, std::uint32_t p) {
            return f.hasUv2s ? s.uv2s(p) : nullptr;
        });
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
    if (mesh == nullptr)
        return false;
    mesh->sourceAttributes = summary_.normals ? source_attributes::Normals : 0;
    MeshCoreT<Real>& core = static_cast<Mesh<Real>*>(mesh)->core;

    if (!addVertices(core))
        return false;
    if (summary_.normals) {
        beginStep(r_.progress, "IOMN", "Adding mesh normals", normals_.count);
        if (!core.createNormals(normals_.count) ||
            !addValues(r_.normals, r_.commonNormals, normals_, core.normals->values))
            return false;
    }
    if (summary_.uvs) {
        beginStep(r_.progress, "IOMT", "Adding mesh texture coordinates", uvs_.count);
        if (!core.createUVs(uvs_.count) || !addValues(r_.uvs, r_.commonUvs, uvs_, core.uvs->values))
            return false;
    }
    if (summary_.uv2s) {
        beginStep(r_.progress, "IOMT", "Adding mesh texture coordinates", uv2s_.count);
        if (!core.createUV2s(uv2s_.count) || !addValues(r_.uv2s, r_.commonUv2s, uv2s_, core.uv2s->values))
            return false;
    }
    if (!addFaces(*mesh, core))
        return false;
    if (core.faceSets != nullptr)
        core.sortFacesByFaceSet();
    return true;
}

template <typename Real>
bool MeshFiller<Real>::addVertices(MeshCoreT<Real>& core)
{
    const std::uint32_t count = positions_.count;
    beginStep(r_.progress, "IOMV", "Adding mesh vertices", count);
    ProgressReporter progress(r_.progress);
    if (!core.reserveVertices(count))
        return false;
    auto add = [&](const std::array<Real, 3>& p) {
        const std::uint32_t v = core.addVertex();
        if (v == kNoIndex)
            return false;
        core.positions.items[v] = Triple<Real>{{p[0], p[1], p[2]}};
        if ((core.vertexCount & 0xFFFFu) == 0 && progress)
            progress.setValue(core.vertexCount);
        return true;
    };
    if (r_.singleMesh) {
        while (r_.positions.oldest != nullptr) {
            const auto* chunk = r_.positions.oldest;
            const int n = r_.positions.itemsIn(chunk);
            for (int i = 0; i < n; ++i)
                if (!add(chunk->items[i]))
                    return false;
            r_.positions.dropOldest();
        }
        return true;
    }
    const std::size_t first = std::size_t(positions_.base - 1);
    for (std::uint32_t i = 0; i < count; ++i)
        if (!add(r_.commonPositions.items[first + i]))
            return false;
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
    if (values.capacity < range.count && !values.reserve(range.count))
        return false;
    auto add = [&](const Item& item) {
        Value& value = values.items[values.count];
        for (std::size_t k = 0; k < item.size(); ++k)
            value[k] = item[k];
        ++values.count;
        if ((values.count & 0xFFFFu) == 0 && progress)
            progress.setValue(values.count);
    };
    if (r_.singleMesh) {
        while (list.oldest != nullptr) {
            const auto* chunk = list.oldest;
            const int n = list.itemsIn(chunk);
            for (int i = 0; i < n && values.count < range.count; ++i)
                add(chunk->items[i]);
            list.dropOldest();
        }
        return true;
    }
    const std::size_t first = std::size_t(range.base - 1);
    for (std::uint32_t i = 0; i < range.count; ++i)
        add(common.items[first + i]);
    return true;
}

template <typename Real>
bool MeshFiller<Real>::addFaces(MeshBase& mesh, MeshCoreT<Real>& core)
{
    const std::uint32_t total = std::uint32_t(summary_.triangles);
    beginStep(r_.progress, "IOMF", "Adding mesh faces", total);
    if (total != 0 && !core.reserveFaces(total))
        return false;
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
            if (!addFaceSetFaces(core, *f))
                return false;
        }
    }
    return true;
}

// The set's triangles in file order, each given back to the stream once
// its face is made.
template <typename Real>
bool MeshFiller<Real>::addFaceSetFaces(MeshCoreT<Real>& core, ObjFaceSetRecord& set)
{
    ProgressReporter progress(r_.progress);
    MeshCore& topology = core;
    const std::int64_t vertexBase = positions_.base;
    const bool normals = set.hasNormals && topology.normals != nullptr;
    const bool uvs = set.hasUvs && topology.uvs != nullptr;
    const bool uv2s = set.hasUv2s && topology.uv2s != nullptr;
    auto writeCorners = [](std::int32_t* channel, std::uint32_t f, const IndexTriple& triple, std::int64_t base) {
        for (std::uint32_t k = 0; k < 3; ++k)
            if (triple[k] != -1)
                channel[3 * f + k] = std::int32_t(triple[k] - base);
    };
    const bool added = forEachPosition(r_, set, [&](std::uint32_t p) {
        const IndexTriple& t = stream_.triangle(p);
        core.currentSmoothingGroups = std::uint32_t(stream_.smoothingGroup(p));
        const std::uint32_t f = core.addTriangle(std::uint32_t(t[0] - vertexBase), std::uint32_t(t[1] - vertexBase),
                                                 std::uint32_t(t[2] - vertexBase));
        if (f == kNoIndex)
            return false;
        // Read the corner channels after the face: growing them may move them.
        if (normals)
            writeCorners(topology.normals->index.get<std::int32_t>(), f, *stream_.normals(p), normals_.base);
        if (uvs)
            writeCorners(topology.uvs->index.get<std::int32_t>(), f, *stream_.uvs(p), uvs_.base);
        if (uv2s)
            writeCorners(topology.uv2s->index.get<std::int32_t>(), f, *stream_.uv2s(p), uv2s_.base);
        stream_.release(p);
        if ((++facesAdded_ & 0xFFFu) == 0 && progress)
            progress.setValue(facesAdded_);
        return true;
    });
    core.currentSmoothingGroups = 0;
    return added;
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
        if (!ok_)
            return kNone;
        std::uint32_t w = words_.find(word);
        if (w == NameSet::kAbsent) {
            w = words_.size();
            if (!words_.insert(word))
                return kNone;
        }
        const std::uint64_t key = std::uint64_t(parent) << 32 | w;
        if (const std::uint32_t* found = children_.find(key))
            return *found;
        GroupNode* group = new GroupNode();
        if (group == nullptr)
            return kNone;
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
    if (!reader.sharedFirstWord && !reader.sharedLastWord)
        return reader.resultNode;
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
        if (parent == HierarchyGroups::kNone)
            return nullptr;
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
        if (reader.options->buildHierarchy)
            reader.analyseNames();
    }
    const std::uint32_t records = reader.meshRecordCount();
    progress.setGroupFormat("Constructing mesh %u of %u");
    progress.setGroupCount(records);
    progress.setGroupIndex(0);
    std::uint32_t position = 0;
    TriangleStream stream(reader);
    if (!stream.index()) {
        reader.failed = 1;
        return;
    }
    HierarchyGroups groups(reader.resultNode);
    for (ObjMeshRecord* record = reader.firstMeshRecord; record != nullptr && !reader.failed; record = record->next) {
        progress.setGroupIndex(++position);
        if (!reader.singleMesh && (record->firstGroup == nullptr || (record->firstGroup == record->lastGroup &&
                                                                     record->firstGroup->firstFaceSet == nullptr)))
            continue;
        GroupNode* parent = buildObjGroupNodes(reader, groups, *record);
        MeshFiller<Real> filler(reader, stream, *record);
        if (parent == nullptr || !filler.fillObjMesh(parent))
            reader.failed = 1;
    }
}

template void buildObjMeshes<float>(ObjReader<float>&);
template void buildObjMeshes<double>(ObjReader<double>&);
