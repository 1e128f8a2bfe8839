// The OBJ exporter: the descriptor, the output file and the walk over the
// mesh nodes that ties their vertex, texture-coordinate and normal numbers
// into one file.
//
// File layout (every line ends with CR LF):
//   mtllib ...                    one per materials node (MtlWriter.h)
//   per written mesh node:
//     g <name>                    mesh nodes with at most one child
//     usemtl <material>           when the mesh node has a material
//     v / vn / vt lines           ObjWriterMesh.cpp
//     g, usemtl, s and f lines    ObjWriterFaces.cpp
// No comments and no "o" statements are written; numbers are 1-based and
// never relative.
#include "formats/obj/ObjWriter.h"

#include "formats/BuiltinFormats.h"
#include "formats/MessageSink.h"
#include "formats/Registry.h"
#include "formats/obj/MtlWriter.h"
#include "formats/obj/ObjWriterInternal.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "runtime/AsyncFileWriter.h"

namespace {

const char* const kMessages[kObjExportMessageCount] = {
    "cannot create output file: %1",
    "error writing output file: %1",
};

inline bool endsLine(unsigned char c) { return c == '\n' || c == '\r' || c == 0 || c == 0xFF; }

std::uint32_t countMeshNodes(const ObjFileWriter& w, SceneNode* root)
{
    std::uint32_t count = 0;
    forEachExportedMeshNode(w.selection, root, [&](MeshNode&) {
        ++count;
        return true;
    });
    return count;
}

// The mesh-level lines and the mesh writer's part of one node. False when
// memory ran out.
bool writeMeshNode(ObjFileWriter& w, MeshNode& node, AsyncFileWriter& file, std::uint32_t& written)
{
    ObjMeshWriter* writer = createObjMeshWriter(w, node);
    if (writer == nullptr)
        return node.binding.mesh == nullptr;  // a node without mesh holds nothing
    bool ok = true;
    if (writer->analyze()) {
        writer->firstVertexNumber = w.nextVertex;
        writer->firstTexCoordNumber = w.nextTexCoord;
        writer->firstNormalNumber = w.nextNormal;
        const SceneNode* child = node.firstChild();
        if (child == nullptr || child == node.lastChild()) {
            const RefString& fullName = node.binding.mesh->sourceName;
            const RefString& name = fullName.empty() ? node.name : fullName;
            if (!name.empty())
                putTextLine(file, "g ", name);
        }
        if (node.binding.material != nullptr)
            putTextLine(file, "usemtl ", node.binding.material->name);
        w.progress.setGroupIndex(++written);
        ok = writer->write(file);
        w.nextVertex += writer->verticesWritten;
        w.nextTexCoord += writer->texCoordsWritten;
        w.nextNormal += writer->normalsWritten;
    } else {
        ok = !writer->outOfMemory;
    }
    delete writer;
    return ok;
}

// The library step, then the meshes in walk order. False when a library
// failed (reported there) or memory ran out.
bool writeObjMeshes(ObjFileWriter& w, SceneNode* root, AsyncFileWriter& file, bool& libraryFailed)
{
    if (!writeMaterialLibraries(w, root, file)) {
        libraryFailed = true;
        return false;
    }
    w.progress.setGroupFormat("Writing mesh %u of %u to OBJ file...");
    w.progress.setGroupCount(countMeshNodes(w, root));
    w.progress.setGroupIndex(0);
    std::uint32_t written = 0;
    return forEachExportedMeshNode(w.selection, root,
                                   [&](MeshNode& node) { return writeMeshNode(w, node, file, written); });
}

// Output directory (through the last '/' or '\') and base name (the file
// name up to its last '.').
bool splitOutputPath(ObjFileWriter& w, const char16_t* path)
{
    std::uint32_t length = 0;
    std::uint32_t nameStart = 0;
    while (path[length] != 0) {
        if (path[length] == u'/' || path[length] == u'\\')
            nameStart = length + 1;
        ++length;
    }
    std::uint32_t nameEnd = length;
    for (std::uint32_t i = nameStart; i < length; ++i)
        if (path[i] == u'.')
            nameEnd = i;
    return w.directory.fromUtf16(path, nameStart) && w.baseName.fromUtf16(path + nameStart, nameEnd - nameStart);
}

bool writeObjFile(ObjFileWriter& w, SceneNode* root, const char16_t* path)
{
    if (root == nullptr || root->tag != node_tags::Group || path == nullptr)
        return false;
    if (!splitOutputPath(w, path)) {
        if (w.sink != nullptr)
            w.sink->reportWideText(kObjExportWriteFailed, 0, 0, path);
        return false;
    }
    AsyncFileWriter file(path);
    if (file.closed()) {
        if (w.sink != nullptr)
            w.sink->reportWideText(kObjExportCannotCreate, 0, 0, path);
        return false;
    }
    w.progress.setGroupText("Writing OBJ file...");
    root->syncHighlight();
    bool libraryFailed = false;
    const bool written = writeObjMeshes(w, root, file, libraryFailed);
    // finish() tells whether every byte reached the disk: a full disk or an
    // I/O error after the file was created shows only here. The libraries
    // take their names first, then the OBJ file that refers to them; a
    // failure anywhere leaves the former files as they were.
    const bool complete = written && file.finish();
    if (!complete) {
        if (!libraryFailed && w.sink != nullptr)
            w.sink->reportWideText(kObjExportWriteFailed, 0, 0, path);
        discardMaterialLibraries(w);
        file.discard();
        return false;
    }
    if (!commitMaterialLibraries(w)) {
        file.discard();
        return false;
    }
    if (!file.close()) {
        if (w.sink != nullptr)
            w.sink->reportWideText(kObjExportWriteFailed, 0, 0, path);
        return false;
    }
    return true;
}

class ObjExporter final : public TableExporter {
public:
    ObjExporter() : TableExporter("obj", kMessages) {}
    bool exportModel(SceneNode* root, const char16_t* path, MessageSink* sink) override
    {
        ObjFileWriter w;
        w.options = options;
        w.selection = exportSelection();
        w.sink = sink;
        w.progress = ProgressReporter(progress);
        return writeObjFile(w, root, path);
    }

    ObjExportOptions options;
};

ObjExporter& objExporter()
{
    static ObjExporter exporter;
    return exporter;
}

}  // namespace

ObjFileWriter::~ObjFileWriter() { discardMaterialLibraries(*this); }

bool isLineSafe(const RefString& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    for (std::uint32_t i = 0; i < text.length(); ++i)
        if (endsLine(p[i]))
            return false;
    return true;
}

void putLineText(AsyncFileWriter& file, const RefString& text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
    std::uint32_t runStart = 0;
    for (std::uint32_t i = 0; i < text.length(); ++i) {
        if (!endsLine(p[i]))
            continue;
        file.putBytes(p + runStart, i - runStart);
        file.putChar('_');
        runStart = i + 1;
    }
    file.putBytes(p + runStart, text.length() - runStart);
}

void putTextLine(AsyncFileWriter& file, const char* keyword, const RefString& text)
{
    file.putString(keyword);
    putLineText(file, text);
    file.putString("\r\n");
}

ObjExportOptions& objExportOptions() { return objExporter().options; }

Exporter* exporterObj() { return &objExporter(); }
