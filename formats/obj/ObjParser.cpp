// Parsing of Wavefront OBJ files: one streaming pass that fills an ObjReader.
//
// Recognised statements: v, vn, vt, vt2 (a second set of texture
// coordinates), f, g, o, s, usemtl and mtllib. Keywords are case-sensitive
// and must begin the line; every other line (comments, l, p, curves ...) is
// ignored without a message. A malformed line is reported with its line
// number and never stops the parse.
#include "formats/ImportSteps.h"
#include "formats/ReaderInput.h"
#include "formats/TextUtil.h"
#include "formats/WideText.h"
#include "formats/obj/ObjLineSource.h"
#include "formats/obj/ObjPaths.h"
#include "formats/obj/ObjReader.h"
#include "model/SceneNode.h"
#include "runtime/AsyncFileReader.h"
#include "runtime/FourCharTag.h"
#include "runtime/ProgressRecord.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Stands for an index that does not fit in 32 bits: it resolves to nothing
// valid (with counts below 2^31, c + 1 + INT32_MIN is never positive).
constexpr std::int32_t kOverflowedIndex = std::numeric_limits<std::int32_t>::min();

// Space or one of the bytes 9 to 13.
inline bool isBlank(char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }

inline int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads the digits of an unsigned number at p: "0x" and hexadecimal digits
// (none gives 0), or decimal digits; p must be at a decimal digit. The value
// saturates above 2^32 so that the caller can tell an overflow.
std::uint64_t readUnsigned(const char*& p)
{
    std::uint64_t value = 0;
    constexpr std::uint64_t kSaturated = std::uint64_t(1) << 33;
    if (p[0] == '0' && p[1] == 'x') {
        p += 2;
        for (int d; (d = hexValue(*p)) >= 0; ++p)
            if (value < kSaturated)
                value = value * 16 + std::uint64_t(d);
        return value;
    }
    for (; isDigit(*p); ++p)
        if (value < kSaturated)
            value = value * 10 + std::uint64_t(*p - '0');
    return value;
}

// One index of an `f` token: spaces and tabs, one optional sign directly
// before the number, then the number. False when no digit comes. A number
// outside the 32-bit signed range becomes kOverflowedIndex.
bool readIndex(const char*& p, std::int32_t& value)
{
    const char* q = p;
    while (*q == ' ' || *q == '\t')
        ++q;
    bool negative = false;
    if (*q == '+' || *q == '-')
        negative = *q++ == '-';
    if (!isDigit(*q))
        return false;
    const std::uint64_t magnitude = readUnsigned(q);
    p = q;
    if (negative) {
        value = magnitude <= std::uint64_t(1) << 31 ? std::int32_t(-std::int64_t(magnitude)) : kOverflowedIndex;
        // -2^31 itself is never a valid reference either; keep it distinct
        // from none.
    } else {
        value = magnitude <= std::uint64_t(std::numeric_limits<std::int32_t>::max()) ? std::int32_t(magnitude)
                                                                                     : kOverflowedIndex;
    }
    return true;
}

// The numbers of a `v`, `vn` or `vt` statement: read values past the
// first `read` are missing and become 0; so does a value that is not a
// finite number in the reader's precision (an exponent beyond its range).
// False when any was missing or refused: the statement is reported.
template <typename T>
bool keepFiniteValues(T* values, unsigned read, unsigned wanted)
{
    bool good = read == wanted;
    for (unsigned i = 0; i < wanted; ++i) {
        if (i < read && std::isfinite(values[i]))
            continue;
        values[i] = T(0);
        good = false;
    }
    return good;
}

// Resolves a 1-based or relative index against the count of elements read
// so far: 1..count, or 0 when invalid.
inline std::int32_t resolveIndex(std::int32_t index, std::uint32_t count)
{
    const std::int64_t resolved = index > 0 ? std::int64_t(index) : std::int64_t(count) + 1 + index;
    if (index == 0 || resolved < 1 || resolved > std::int64_t(count) ||
        resolved > std::numeric_limits<std::int32_t>::max())
        return 0;
    return std::int32_t(resolved);
}

// ---------------------------------------------------------------------------
// The parser of one file

template <typename Real>
class ObjParser {
public:
    ObjParser(ObjReader<Real>& reader, const char16_t* path) : r_(reader), path_(path) {}

    GroupNode* run();

private:
    bool createFirstRecords();
    void parseLine(const char* begin, const char* end);
    void parsePosition(const char* text);
    void parseNormal(const char* text);
    void parseTexture(const char* text, Float2ChunkList& list, std::uint32_t& count);
    void parseObjFace(const char* text);
    bool tokeniseFace(const char* text, std::uint32_t& t, std::uint32_t& n, std::uint32_t& t2);
    void decideAttributes(std::uint32_t k, std::uint32_t t, std::uint32_t n, std::uint32_t t2);
    void switchAttributeOn(std::uint8_t& flag, std::uint32_t given, std::uint32_t k, ObjMessage inFace,
                           ObjMessage inSet);
    void keepTriples(std::uint8_t setHas, std::uint8_t& kept, Index3ChunkList& triples);
    bool appendToRun(ObjFaceSetRecord& set);
    bool resolveFace(std::uint32_t k);
    void resolveAttributes(PooledArray<std::int32_t>& indices, std::uint32_t k, std::uint32_t count,
                           ObjMessage invalid);
    void recordTriangles(std::uint32_t k);
    void selectGroup(const char* begin, const char* end);
    void chooseFaceSet(ObjGroupRecord& group);
    void selectMaterial(const char* begin, const char* end);
    void parseSmoothingGroup(const char* text);
    void loadLibraries(const char* text, const char* end);
    void dropTrailingEmptyRecords();
    void startProgress(const AsyncFileReader& file);
    void outOfMemory() { r_.failed = 1; }

    ObjReader<Real>& r_;
    const char16_t* path_;
    std::uint32_t line_ = 0;
    WideRefString directory_;
    bool directoryMade_ = false;
};

template <typename Real>
GroupNode* ObjParser<Real>::run()
{
    r_.reset();
    AsyncFileReader file(path_);
    if (!hasInput(file, path_, r_.reporter, kObjCannotOpen))
        return nullptr;
    r_.resultNode = newModelGroup(path_);
    if (r_.resultNode == nullptr || !createFirstRecords()) {
        delete r_.resultNode;
        r_.resultNode = nullptr;
        return nullptr;
    }
    startProgress(file);

    ObjLineSource lines(file);
    ProgressReporter progress(r_.progress);
    const char* begin;
    const char* end;
    while (!r_.failed && lines.next(begin, end)) {
        if ((line_ & 4095u) == 0 && progress)
            progress.setValue(std::uint32_t(lines.consumed() / 1024));
        ++line_;
        parseLine(begin, end);
    }

    dropTrailingEmptyRecords();
    r_.singleMesh = !r_.options->splitByGroups || r_.meshRecordCount() == 1;
    if (!r_.failed && r_.vertexCount == 0) {
        r_.report(kObjNoVertices, 0);
        r_.failed = 1;
    }
    if (!r_.failed)
        buildObjMeshes(r_);
    GroupNode* result = r_.resultNode;
    r_.resultNode = nullptr;
    if (r_.failed) {
        delete result;
        return nullptr;
    }
    return result;
}

template <typename Real>
bool ObjParser<Real>::createFirstRecords()
{
    ObjMeshRecord* record = r_.appendObjMeshRecord();
    ObjGroupRecord* group = record != nullptr ? appendObjGroupRecord(*record) : nullptr;
    ObjFaceSetRecord* faceSet = group != nullptr ? appendObjFaceSetRecord(*group) : nullptr;
    if (faceSet == nullptr || !r_.nameFaceSet(*group, *faceSet, RefString()))
        return false;
    r_.currentMeshRecord = record;
    r_.currentGroup = group;
    r_.currentFaceSet = faceSet;
    return true;
}

template <typename Real>
void ObjParser<Real>::startProgress(const AsyncFileReader& file)
{
    ProgressReporter progress(r_.progress);
    if (!progress)
        return;
    progress.setGroupText(kImportGroupText);
    progress.beginTask(fourCharTag("IOFR"), "Reading input file");
    progress.setTaskFormat("%s: %u kB of %u kB done");
    progress.setMaximum(std::uint32_t(std::uint64_t(file.fileSize()) / 1024));
}

// Decides the statement on the first bytes of the line. `end` points at a
// byte that stops every number and token (ObjLineSource).
template <typename Real>
void ObjParser<Real>::parseLine(const char* b, const char* e)
{
    const std::size_t length = std::size_t(e - b);
    if (length == 0)
        return;
    switch (b[0]) {
    case 'v':
        if (length >= 2 && isBlank(b[1])) {
            parsePosition(b + 2);
        } else if (length >= 3 && b[1] == 'n' && isBlank(b[2])) {
            parseNormal(b + 3);
        } else if (length >= 3 && b[1] == 't' && isBlank(b[2])) {
            parseTexture(b + 3, r_.uvs, r_.uvCount);
        } else if (length >= 4 && b[1] == 't' && b[2] == '2' && isBlank(b[3])) {
            parseTexture(b + 3, r_.uv2s, r_.uv2Count);
        }
        return;
    case 'f':
        if (length >= 2 && isBlank(b[1]))
            parseObjFace(b + 2);
        return;
    case 'g':
    case 'o':
        if (length > 2 && b[1] == ' ')
            selectGroup(b + 2, e);
        else
            r_.report(kObjInvalidGroup, line_);
        return;
    case 's':
        if (length >= 2 && isBlank(b[1]))
            parseSmoothingGroup(b + 2);
        return;
    case 'u':
        if (length >= 6 && std::memcmp(b, "usemtl", 6) == 0)
            selectMaterial(b + 6, e);
        return;
    case 'm':
        if (length >= 6 && std::memcmp(b, "mtllib", 6) == 0)
            loadLibraries(b + 6, e);
        return;
    default: return;
    }
}

// A statement that fails is still stored and counted, so that later indices
// keep pointing at the right elements.
template <typename Real>
void ObjParser<Real>::parsePosition(const char* text)
{
    typename ObjReader<Real>::Position* p = r_.positions.append({Real(0), Real(0), Real(0)});
    if (p == nullptr)
        return outOfMemory();
    ++r_.vertexCount;
    unsigned read;
    if constexpr (sizeof(Real) == sizeof(float))
        read = parseFloats3(text, p->data());
    else
        read = parseDoubles3(text, p->data());
    if (!keepFiniteValues(p->data(), read, 3))
        r_.report(kObjInvalidVertex, line_);
}

template <typename Real>
void ObjParser<Real>::parseNormal(const char* text)
{
    std::array<float, 3>* n = r_.normals.append({0.0f, 0.0f, 0.0f});
    if (n == nullptr)
        return outOfMemory();
    ++r_.normalCount;
    const unsigned read = parseFloats3(text, n->data());
    if (!keepFiniteValues(n->data(), read, 3))
        r_.report(kObjInvalidNormal, line_);
}

template <typename Real>
void ObjParser<Real>::parseTexture(const char* text, Float2ChunkList& list, std::uint32_t& count)
{
    std::array<float, 2>* uv = list.append({0.0f, 0.0f});
    if (uv == nullptr)
        return outOfMemory();
    ++count;
    const unsigned read = parseFloats2(text, uv->data());
    if (!keepFiniteValues(uv->data(), read, 2))
        r_.report(kObjInvalidTextureVertex, line_);
}

// ---------------------------------------------------------------------------
// Faces

template <typename Real>
void ObjParser<Real>::parseObjFace(const char* text)
{
    std::uint32_t t = 0, n = 0, t2 = 0;
    if (!tokeniseFace(text, t, n, t2))
        return outOfMemory();
    const std::uint32_t k = r_.faceVertexIndices.count;
    decideAttributes(k, t, n, t2);
    if (r_.failed)
        return;
    if (k < 3) {
        r_.report(kObjFewerThanThree, line_);
        return;
    }
    if (!resolveFace(k))
        return;
    recordTriangles(k);
}

// Reads vertex tokens v, v/vt, v//vn, v/vt/vn, v//vn/vt2 or v/vt/vn/vt2
// until one cannot be read; whatever is not such a token (a comment, a
// letter, the end of the line, v/vt//vt2) ends the face there, keeping what
// was read. t, n and t2 count the tokens that gave each kind of index.
template <typename Real>
bool ObjParser<Real>::tokeniseFace(const char* p, std::uint32_t& t, std::uint32_t& n, std::uint32_t& t2)
{
    PooledArray<std::int32_t>& vertices = r_.faceVertexIndices;
    PooledArray<std::int32_t>& uvs = r_.faceUvIndices;
    PooledArray<std::int32_t>& uv2s = r_.faceUv2Indices;
    PooledArray<std::int32_t>& normals = r_.faceNormalIndices;
    vertices.count = uvs.count = uv2s.count = normals.count = 0;
    for (;;) {
        std::int32_t v;
        if (!readIndex(p, v))
            return true;
        if (vertices.count == vertices.capacity) {
            const std::uint32_t want = vertices.count < 16 ? 32 : vertices.count * 2;
            if (want <= vertices.count || !vertices.reserve(want) || !uvs.reserve(want) || !uv2s.reserve(want) ||
                !normals.reserve(want))
                return false;
        }
        const std::uint32_t i = vertices.count;
        vertices.items[i] = v;
        uvs.items[i] = uv2s.items[i] = normals.items[i] = 0;
        vertices.count = uvs.count = uv2s.count = normals.count = i + 1;

        if (*p != '/')
            continue;
        ++p;
        if (*p == ' ')
            continue;
        if (*p != '/') {
            if (!readIndex(p, uvs.items[i]))
                return true;
            ++t;
        }
        if (*p != '/')
            continue;
        ++p;
        if (*p == ' ')
            continue;
        if (!readIndex(p, normals.items[i]))
            return true;
        ++n;
        if (*p != '/')
            continue;
        ++p;
        if (*p == ' ' || *p == '/')
            continue;
        if (!readIndex(p, uv2s.items[i]))
            return true;
        ++t2;
    }
}

// The first face of a face set decides which index lists the set keeps,
// whether or not that face is then accepted. A later face that brings a
// kind the set lacks switches it on: the set's earlier triangles read
// (-1, -1, -1) triples.
template <typename Real>
void ObjParser<Real>::decideAttributes(std::uint32_t k, std::uint32_t t, std::uint32_t n, std::uint32_t t2)
{
    ObjFaceSetRecord& set = *r_.currentFaceSet;
    if (!set.attributesDecided) {
        set.attributesDecided = 1;
        set.hasUvs = t != 0;
        set.hasUv2s = t2 != 0;
        set.hasNormals = n != 0;
    }
    switchAttributeOn(set.hasNormals, n, k, kObjNormalIndicesInFace, kObjNormalIndices);
    switchAttributeOn(set.hasUvs, t, k, kObjTextureIndicesInFace, kObjTextureIndices);
    switchAttributeOn(set.hasUv2s, t2, k, kObjTextureIndicesInFace, kObjTextureIndices);
    keepTriples(set.hasNormals, r_.keepsNormalTriples, r_.normalTriples);
    keepTriples(set.hasUvs, r_.keepsUvTriples, r_.uvTriples);
    keepTriples(set.hasUv2s, r_.keepsUv2Triples, r_.uv2Triples);
}

template <typename Real>
void ObjParser<Real>::switchAttributeOn(std::uint8_t& flag, std::uint32_t given, std::uint32_t k, ObjMessage inFace,
                                        ObjMessage inSet)
{
    if (given != 0 && given != k)
        r_.report(inFace, line_, 2);
    if (flag || given == 0)
        return;
    r_.report(inSet, line_, 2);
    flag = 1;
}

// The stream's triples of one attribute kind start with the first set that
// keeps the kind, with a (-1, -1, -1) triple for every triangle before.
template <typename Real>
void ObjParser<Real>::keepTriples(std::uint8_t setHas, std::uint8_t& kept, Index3ChunkList& triples)
{
    if (!setHas || kept)
        return;
    kept = 1;
    const IndexTriple none = {-1, -1, -1};
    for (std::uint32_t i = 0; i < r_.triangleTotal; ++i)
        if (triples.append(none) == nullptr)
            return outOfMemory();
}

// Resolves the vertex indices (the face is dropped at the first invalid one)
// and the attribute indices of the kinds the set keeps (an invalid one is
// reported and becomes -1). Relative indices count back from the elements
// read before this line.
template <typename Real>
bool ObjParser<Real>::resolveFace(std::uint32_t k)
{
    std::int32_t* vertices = r_.faceVertexIndices.items;
    for (std::uint32_t i = 0; i < k; ++i) {
        const std::int32_t resolved = resolveIndex(vertices[i], r_.vertexCount);
        if (resolved == 0) {
            r_.report(kObjInvalidVertexIndex, line_);
            return false;
        }
        vertices[i] = resolved;
    }
    const ObjFaceSetRecord& set = *r_.currentFaceSet;
    if (set.hasNormals)
        resolveAttributes(r_.faceNormalIndices, k, r_.normalCount, kObjInvalidNormalIndex);
    if (set.hasUvs)
        resolveAttributes(r_.faceUvIndices, k, r_.uvCount, kObjInvalidTextureIndex);
    if (set.hasUv2s)
        resolveAttributes(r_.faceUv2Indices, k, r_.uv2Count, kObjInvalidTextureIndex);
    return true;
}

template <typename Real>
void ObjParser<Real>::resolveAttributes(PooledArray<std::int32_t>& indices, std::uint32_t k, std::uint32_t count,
                                        ObjMessage invalid)
{
    for (std::uint32_t i = 0; i < k; ++i) {
        const std::int32_t index = indices.items[i];
        if (index == 0) {
            indices.items[i] = -1;  // none given
            continue;
        }
        const std::int32_t resolved = resolveIndex(index, count);
        if (resolved == 0)
            r_.report(invalid, line_);
        indices.items[i] = resolved == 0 ? -1 : resolved;
    }
}

// The next stream position joins the set's last run when that run ends at
// the stream's end, else starts a new run of the set.
template <typename Real>
bool ObjParser<Real>::appendToRun(ObjFaceSetRecord& set)
{
    PooledArray<ObjTriangleRun>& runs = r_.runs;
    if (set.lastRun != kNoObjRun) {
        ObjTriangleRun& last = runs.items[set.lastRun];
        if (last.start + last.count == r_.triangleTotal) {
            ++last.count;
            return true;
        }
    }
    if (runs.count == kNoObjRun || !runs.pushBack({r_.triangleTotal, 1, kNoObjRun}))
        return false;
    const std::uint32_t run = runs.count - 1;
    if (set.lastRun != kNoObjRun)
        runs.items[set.lastRun].next = run;
    else
        set.firstRun = run;
    set.lastRun = run;
    return true;
}

// A fan around the first vertex: (0, m, m + 1) for m = 1 .. k - 2. A fan
// triangle with two equal vertices is skipped on its own.
template <typename Real>
void ObjParser<Real>::recordTriangles(std::uint32_t k)
{
    ObjFaceSetRecord& set = *r_.currentFaceSet;
    const std::int32_t* v = r_.faceVertexIndices.items;
    const std::int32_t* vn = r_.faceNormalIndices.items;
    const std::int32_t* vt = r_.faceUvIndices.items;
    const std::int32_t* vt2 = r_.faceUv2Indices.items;
    const IndexTriple none = {-1, -1, -1};
    for (std::uint32_t m = 1; m + 1 < k; ++m) {
        if (v[0] == v[m] || v[m] == v[m + 1] || v[0] == v[m + 1]) {
            r_.report(kObjIdenticalVertices, line_);
            continue;
        }
        // The stream counts its positions in 32 bits, the last one kept
        // free for the runs' "none".
        if (set.triangleCount == 0xFFFFFFFFu || r_.triangleTotal >= 0xFFFFFFFEu)
            return outOfMemory();
        bool ok = r_.smoothingGroups.append(r_.smoothingGroup) != nullptr &&
                  r_.triangles.append({v[0], v[m], v[m + 1]}) != nullptr;
        if (ok && r_.keepsNormalTriples)
            ok = r_.normalTriples.append(set.hasNormals ? IndexTriple{vn[0], vn[m], vn[m + 1]} : none) != nullptr;
        if (ok && r_.keepsUvTriples)
            ok = r_.uvTriples.append(set.hasUvs ? IndexTriple{vt[0], vt[m], vt[m + 1]} : none) != nullptr;
        if (ok && r_.keepsUv2Triples)
            ok = r_.uv2Triples.append(set.hasUv2s ? IndexTriple{vt2[0], vt2[m], vt2[m + 1]} : none) != nullptr;
        if (!ok || !appendToRun(set))
            return outOfMemory();
        if (r_.smoothingGroup != 0)
            set.hasSmoothingGroups = 1;
        ++set.triangleCount;
        ++r_.triangleTotal;
    }
}

// ---------------------------------------------------------------------------
// Groups, materials, smoothing groups, libraries

// The face set of group whose material is the current one becomes current;
// without one, the last face set is reused when it has no triangles yet,
// else a new one is appended.
template <typename Real>
void ObjParser<Real>::chooseFaceSet(ObjGroupRecord& group)
{
    ObjFaceSetRecord* found = r_.findFaceSetByMaterial(group, r_.materialName);
    if (found == nullptr) {
        if (group.lastFaceSet == nullptr || group.lastFaceSet->triangleCount != 0) {
            if (appendObjFaceSetRecord(group) == nullptr)
                return outOfMemory();
        }
        found = group.lastFaceSet;
        if (!r_.nameFaceSet(group, *found, r_.materialName))
            return outOfMemory();
    }
    r_.currentFaceSet = found;
}

// `g` and `o` are one statement. Its name is the whole rest of the line
// (several names form one name). A name seen before continues its group (or
// mesh record); a group or record that received no face takes the new name
// instead of being kept.
template <typename Real>
void ObjParser<Real>::selectGroup(const char* begin, const char* end)
{
    const RefString name(begin, std::uint32_t(end - begin));
    if (name.length() != std::uint32_t(end - begin))
        return outOfMemory();
    if (!r_.options->splitByGroups) {
        ObjMeshRecord& record = *r_.currentMeshRecord;
        if (ObjGroupRecord* g = r_.findGroupByName(name)) {
            r_.currentGroup = g;
            chooseFaceSet(*g);
            return;
        }
        ObjGroupRecord* last = record.lastGroup;
        const bool reusable = last->firstFaceSet != nullptr && last->firstFaceSet == last->lastFaceSet &&
                              last->firstFaceSet->triangleCount == 0;
        if (!reusable) {
            ObjGroupRecord* g = appendObjGroupRecord(record);
            if (g == nullptr || appendObjFaceSetRecord(*g) == nullptr)
                return outOfMemory();
        }
        r_.currentGroup = record.lastGroup;
        r_.currentFaceSet = record.lastGroup->lastFaceSet;
        if (!r_.nameGroup(*r_.currentGroup, name) ||
            !r_.nameFaceSet(*r_.currentGroup, *r_.currentFaceSet, r_.materialName))
            return outOfMemory();
        return;
    }

    if (ObjMeshRecord* m = r_.findMeshRecordByName(name)) {
        r_.currentMeshRecord = m;
        r_.currentGroup = m->firstGroup;
        chooseFaceSet(*m->firstGroup);
        return;
    }
    ObjGroupRecord* last = r_.lastMeshRecord->lastGroup;
    const bool reusable = last != nullptr && last->firstFaceSet != nullptr && last->firstFaceSet == last->lastFaceSet &&
                          last->firstFaceSet->triangleCount == 0;
    if (!reusable) {
        ObjMeshRecord* m = r_.appendObjMeshRecord();
        ObjGroupRecord* g = m != nullptr ? appendObjGroupRecord(*m) : nullptr;
        if (g == nullptr || appendObjFaceSetRecord(*g) == nullptr)
            return outOfMemory();
    }
    r_.currentMeshRecord = r_.lastMeshRecord;
    r_.currentGroup = r_.currentMeshRecord->lastGroup;
    r_.currentFaceSet = r_.currentGroup->lastFaceSet;
    if (!r_.nameMeshRecord(*r_.currentMeshRecord, name) ||
        !r_.nameFaceSet(*r_.currentGroup, *r_.currentFaceSet, r_.materialName))
        outOfMemory();
}

// The name is the rest of the line after the keyword and any spaces and
// tabs, trailing blanks included; it is looked up in the libraries only
// when the meshes are built.
template <typename Real>
void ObjParser<Real>::selectMaterial(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p == end)
        return;
    const RefString name(p, std::uint32_t(end - p));
    if (name.length() != std::uint32_t(end - p))
        return outOfMemory();
    r_.materialName = name;
    ObjFaceSetRecord* found = r_.findFaceSetByMaterial(*r_.currentGroup, name);
    if (found == nullptr) {
        if (r_.currentFaceSet->triangleCount != 0) {
            if (appendObjFaceSetRecord(*r_.currentGroup) == nullptr)
                return outOfMemory();
            r_.currentFaceSet = r_.currentGroup->lastFaceSet;
        }
        found = r_.currentFaceSet;
        if (!r_.nameFaceSet(*r_.currentGroup, *found, name))
            return outOfMemory();
    }
    r_.currentFaceSet = found;
}

// "off", or an unsigned number (decimal, or 0x and hexadecimal digits); the
// number 0 also switches smoothing off. A number that does not fit 32 bits
// is bad input like a missing one.
template <typename Real>
void ObjParser<Real>::parseSmoothingGroup(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    if (p[0] == 'o' && p[1] == 'f' && p[2] == 'f') {
        r_.smoothingGroup = 0;
        return;
    }
    while (*p == ' ' || *p == '\t')
        ++p;
    if (*p == '+')
        ++p;
    if (!isDigit(*p)) {
        r_.report(kObjInvalidSmoothingGroup, line_);
        return;
    }
    const std::uint64_t value = readUnsigned(p);
    if (value > 0xFFFFFFFFu) {
        r_.report(kObjInvalidSmoothingGroup, line_);
        return;
    }
    // Kept as the 32-bit pattern of the face's '#SG' word.
    r_.smoothingGroup = std::int32_t(std::uint32_t(value));
}

template <typename Real>
void ObjParser<Real>::loadLibraries(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (!directoryMade_) {
        directory_ = directoryOf(path_);
        directoryMade_ = true;
    }
    loadMaterialLibraries(r_, directory_.c_str(), p, end);
}

// Only the last face set of each group and the last group of each record
// are examined; an empty face set elsewhere stays.
template <typename Real>
void ObjParser<Real>::dropTrailingEmptyRecords()
{
    r_.clearNameLookups();
    for (ObjMeshRecord* m = r_.firstMeshRecord; m != nullptr; m = m->next)
        for (ObjGroupRecord* g = m->firstGroup; g != nullptr; g = g->next)
            if (g->lastFaceSet != nullptr && g->lastFaceSet->triangleCount == 0)
                destroyObjFaceSetRecord(*g, g->lastFaceSet);
    for (ObjMeshRecord* m = r_.firstMeshRecord; m != nullptr; m = m->next)
        if (m->lastGroup != nullptr && m->lastGroup->firstFaceSet == nullptr)
            destroyObjGroupRecord(*m, m->lastGroup);
    r_.currentMeshRecord = nullptr;
    r_.currentGroup = nullptr;
    r_.currentFaceSet = nullptr;
}

}  // namespace

template <typename Real>
GroupNode* readObjFile(ObjReader<Real>& reader, const char16_t* path)
{
    ObjParser<Real> parser(reader, path);
    return parser.run();
}

template GroupNode* readObjFile<float>(ObjReader<float>&, const char16_t*);
template GroupNode* readObjFile<double>(ObjReader<double>&, const char16_t*);
