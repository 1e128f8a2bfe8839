// The face part of the OBJ mesh writer: the order of the faces, the
// face-set "g" and "usemtl" lines, and the "s" and "f" lines.
//
// Face order. The faces go out face set by face set (each set's faces
// together, as the "usemtl" lines need), and within that in the order of
// the mesh's FaceOrder when it has a current one, else in slot order. Both
// come from one array built per mesh: a stable counting sort of the base
// order by face set, so a set's range of output positions holds exactly
// that set's faces whatever the FaceOrder did with them.
//
// Smoothing groups. A reader keeps the group of the last "s" line for every
// face that follows, across "g" lines and meshes, and starts with 0. The
// file-wide state (ObjFileWriter::smoothingGroup) tracks what a reader will
// have, so an "s" line is written exactly where a face's group differs from
// it; a mesh without groups has group 0 on every face.
#include "formats/obj/ObjWriterInternal.h"

#include "model/FaceOrder.h"
#include "model/FaceSet.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Tags.h"
#include "runtime/AsyncFileWriter.h"

#include <charconv>

bool ObjMeshWriter::buildFaceSequence()
{
    PooledArray<std::uint32_t> base;
    if (const FaceOrder* order = usableFaceOrder(core_, faceOrder_)) {
        const FaceOrder& fo = *order;
        if (!base.reserve(fo.order.count, 0))
            return false;
        for (std::uint32_t p = 0; p < fo.order.count; ++p)
            base.items[p] = fo.order.items[p];
        base.count = fo.order.count;
    } else {
        if (!base.reserve(core_.faceCount, 0))
            return false;
        for (std::uint32_t f = 0; f < core_.faceSlotCount; ++f)
            if (core_.isFaceLive(f) && !base.pushBack(f))
                return false;
    }
    if (!mesh_.hasFaceSets() || core_.faceSets == nullptr) {
        sequence_ = static_cast<PooledArray<std::uint32_t>&&>(base);
        return true;
    }
    const std::uint32_t sets = core_.faceSets->count();
    const std::int32_t* setOf = core_.faceSets->setIndices();
    if (!setStart_.resizeFill(0, 0) || !setStart_.resizeFill(sets + 1, 0))
        return false;
    auto setOfFace = [&](std::uint32_t f) { return setOf != nullptr ? setOf[f] : 0; };
    for (std::uint32_t f : base) {
        const std::int32_t s = setOfFace(f);
        if (s >= 0 && std::uint32_t(s) < sets)
            ++setStart_.items[s + 1];
    }
    for (std::uint32_t s = 0; s < sets; ++s)
        setStart_.items[s + 1] += setStart_.items[s];
    PooledArray<std::uint32_t> cursor;
    if (!cursor.reserve(sets, 0) || !sequence_.reserve(setStart_.items[sets], 0))
        return false;
    for (std::uint32_t s = 0; s < sets; ++s)
        cursor.items[s] = setStart_.items[s];
    cursor.count = sets;
    for (std::uint32_t f : base) {
        const std::int32_t s = setOfFace(f);
        if (s >= 0 && std::uint32_t(s) < sets)
            sequence_.items[cursor.items[s]++] = f;
    }
    sequence_.count = setStart_.items[sets];
    return true;
}

bool ObjMeshWriter::writeFaces(AsyncFileWriter& file)
{
    beginStep(makeTag("EOWF"), "Writing faces", core_.faceCount);
    if (!mesh_.hasFaceSets()) {
        if (selectionKeeps(w_.selection, node_))
            writeFaceRange(file, Range{-1});
        return true;
    }
    const bool oneChild = node_.firstChild() != nullptr && node_.firstChild() == node_.lastChild();
    RefString lastGroupName;
    forEachSelectedFaceSet(w_.selection, node_, mesh_, [&](MeshFaceSetNode& faceSet, std::uint32_t set) {
        RefString name = faceSet.name;
        if (name.empty() && faceSet.parent != nullptr)
            name = faceSet.parent->name;
        const Material* material = faceSet.binding.material;
        // A single face set named after its material is the reader's form
        // of a mesh with one "usemtl": no group line of its own.
        const bool namedByMaterial = oneChild && material != nullptr && material->name == name;
        if (!namedByMaterial && !name.empty() && !(name == lastGroupName)) {
            putTextLine(file, "g ", name);
            lastGroupName = name;
        }
        if (material != nullptr)
            putTextLine(file, "usemtl ", material->name);
        writeFaceRange(file, Range{std::int32_t(set)});
    });
    return true;
}

namespace {

// Appends the decimal digits of a 1-based element number.
char* appendNumber(char* p, char* end, std::int32_t number) { return std::to_chars(p, end, std::uint32_t(number)).ptr; }

// Number of element index in a table, or -1.
std::int32_t numberAt(const PooledArray<std::int32_t>& numbers, std::int32_t index)
{
    return index >= 0 && std::uint32_t(index) < numbers.count ? numbers.items[index] : -1;
}

}  // namespace

void ObjMeshWriter::writeFaceRange(AsyncFileWriter& file, Range r)
{
    const std::uint32_t first = r.set < 0 ? 0 : setStart_.items[r.set];
    const std::uint32_t last = r.set < 0 ? sequence_.count : setStart_.items[r.set + 1];
    const bool T = texCoordsWanted(r);
    const bool N = normalsReferenced(r);
    const bool smoothing = w_.options.saveSmoothingGroups != 0;
    const std::uint32_t* groups =
        core_.smoothingGroups.isBound() ? core_.smoothingGroups.get<std::uint32_t>() : nullptr;

    // Corner forms: indexed attributes refer to their own numbers; per-vertex
    // attributes share the vertex's index into their tables.
    const bool indexedNormals = N && core_.normals != nullptr;
    const bool indexedUVs = T && core_.uvs != nullptr;
    const bool indexed = indexedNormals || indexedUVs;
    const std::int32_t* normalIndex = indexedNormals ? core_.normals->index.get<std::int32_t>() : nullptr;
    const std::int32_t* uvIndex = indexedUVs ? core_.uvs->index.get<std::int32_t>() : nullptr;

    char text[160];
    char* const end = text + sizeof text;
    for (std::uint32_t p = first; p < last; ++p) {
        const std::uint32_t f = sequence_.items[p];
        if (smoothing) {
            const std::uint32_t g = groups != nullptr ? groups[f] : 0;
            if (g != w_.smoothingGroup) {
                file.putString("s ");
                file.putUnsigned(g);
                file.putString("\r\n");
                w_.smoothingGroup = g;
            }
        }
        char* q = text;
        *q++ = 'f';
        for (std::uint32_t k = 0; k < 3; ++k) {
            const std::uint32_t c = 3 * f + k;
            const std::uint32_t v = core_.cornerVertex.items[c];
            *q++ = ' ';
            q = appendNumber(q, end, vertexNumbers_.items[v]);
            if (indexed) {
                *q++ = '/';
                const std::int32_t t = uvIndex != nullptr ? numberAt(texCoordNumbers_, uvIndex[c]) : -1;
                if (t >= 0)
                    q = appendNumber(q, end, t);
                const std::int32_t n = normalIndex != nullptr ? numberAt(normalNumbers_, normalIndex[c]) : -1;
                if (n >= 0) {
                    *q++ = '/';
                    q = appendNumber(q, end, n);
                }
            } else if (T || N) {
                const std::int32_t t = T ? numberAt(texCoordNumbers_, std::int32_t(v)) : -1;
                const std::int32_t n = N ? numberAt(normalNumbers_, std::int32_t(v)) : -1;
                *q++ = '/';
                if (t >= 0)
                    q = appendNumber(q, end, t);
                if (n >= 0) {
                    *q++ = '/';
                    q = appendNumber(q, end, n);
                }
            }
        }
        *q++ = '\r';
        *q++ = '\n';
        file.putBytes(text, std::size_t(q - text));
        countProgress();
    }
}
