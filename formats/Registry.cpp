// Importer and exporter registries and the dispatch by file extension.
#include "formats/Registry.h"

#include "formats/ExportSelection.h"
#include "formats/WorldPlacement.h"

#include "platform/Platform.h"
#include "runtime/AsyncFile.h"
#include "runtime/KeyTable.h"
#include "runtime/PooledArray.h"
#include "runtime/Utf.h"

#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "formats/ExportSelection.h"

namespace {

// The text every unresolvable message id turns into.
const char* const kInternalErrorText = "Internal error";

// Message table of the default handlers at index 0 of both registries. The
// dispatch reports its own messages with registry index 0, so they resolve
// here.
const char* const kDispatchMessages[] = {
    kInternalErrorText,
    "Unsupported extension: %1",
    "cannot replace %1",
    "the model has points that are not finite numbers where the scene places them",
    "too many faces to export: %1",
    "the objects to save hold no faces",
};
constexpr std::uint16_t kDispatchMessageCount = 6;

class DefaultImporter final : public Importer {
public:
    const char* extension() const override { return ""; }
    std::uint16_t messageCount() const override { return kDispatchMessageCount; }
    const char* message(std::uint16_t index) const override { return kDispatchMessages[index]; }
    SceneNode* importModel(const char16_t*, Precision, MessageSink*) override { return nullptr; }
};

class DefaultExporter final : public Exporter {
public:
    const char* extension() const override { return ""; }
    std::uint16_t messageCount() const override { return kDispatchMessageCount; }
    const char* message(std::uint16_t index) const override { return kDispatchMessages[index]; }
    bool exportModel(SceneNode*, const char16_t*, MessageSink*) override { return false; }
};

DefaultImporter defaultImporter;
DefaultExporter defaultExporter;

// The registries: descriptor pointers in registration order with a 16-bit
// count. Constant-initialised; the static destructor frees the block at exit
// if releaseImporters / releaseExporters did not.
PooledArray<Importer*, std::uint16_t> importerRegistry;
PooledArray<Exporter*, std::uint16_t> exporterRegistry;

// The first format appended to an empty registry finds the default handler
// put before it, so that index 0 always resolves the dispatch's own
// messages.
template <class Format>
void appendFormat(PooledArray<Format*, std::uint16_t>& registry, Format* defaultHandler, Format* format)
{
    assert(format != nullptr);
    assert(std::strlen(format->extension()) < 64);
    // Out of memory or 65535 formats: the format is not registered, and
    // files of its extension report "Unsupported extension".
    if (registry.count == 0 && format != defaultHandler && !registry.pushBack(defaultHandler))
        return;
    if (!registry.pushBack(format))
        return;
}

// Room for an extension; a longer one cannot name a registered format
// (appendFormat asserts registered extensions are shorter).
constexpr std::size_t kExtensionRoom = 64;

struct Extension {
    char text[kExtensionRoom];
    std::size_t length = 0;
    bool fits = true;  // false: too long to match any format
};

// The characters of path after its last '.', searched from the end of the
// whole path (the search does not stop at a directory separator, so
// "data.d/model" gives "d/model", which no format has). False when the path
// has no '.' or nothing follows the last one.
bool extensionOfPath(const char16_t* path, const char16_t*& begin, const char16_t*& end)
{
    const char16_t* p = path + utf::wideLength(path);
    end = p;
    while (p != path && p[-1] != u'.')
        --p;
    if (p == path)
        return false;  // no '.'
    begin = p;
    return begin != end;
}

// UTF-8 form of [begin, end); an unconvertible text gives the empty string.
void convertExtension(const char16_t* begin, const char16_t* end, Extension& ext)
{
    std::size_t bytes = 0;
    if (!utf::utf8SizeOfUtf16(begin, end, bytes)) {
        ext.length = 0;
        return;
    }
    if (bytes >= kExtensionRoom) {
        ext.fits = false;
        return;
    }
    ext.length = utf::encodeUtf16AsUtf8(begin, end, ext.text);
}

void copyExtension(const char* given, Extension& ext)
{
    const std::size_t n = std::strlen(given);
    if (n >= kExtensionRoom) {
        ext.fits = false;
        return;
    }
    std::memcpy(ext.text, given, n);
    ext.length = n;
}

void lowerAsciiLetters(Extension& ext)
{
    for (std::size_t i = 0; i < ext.length; ++i)
        if (ext.text[i] >= 'A' && ext.text[i] <= 'Z')
            ext.text[i] = char(ext.text[i] - 'A' + 'a');
}

// Index of the format with this extension, or 0 when there is none. Index 0,
// the default handler with the empty extension, never counts as a match: an
// empty or unconvertible extension is unsupported like any unknown one.
template <class Format>
std::uint16_t findFormat(const PooledArray<Format*, std::uint16_t>& registry, const Extension& ext)
{
    if (!ext.fits || ext.length == 0)
        return 0;
    for (std::uint16_t i = 1; i < registry.count; ++i) {
        const char* candidate = registry.items[i]->extension();
        if (std::strlen(candidate) == ext.length && std::memcmp(candidate, ext.text, ext.length) == 0)
            return i;
    }
    return 0;
}

void reportUnsupported(MessageLogSink& sink, const char16_t* path)
{
    sink.setRegistryIndex(0);
    sink.reportWideText(kDispatchUnsupportedExtension, 0, 0, path, 0);
}

// The faces of the model under root, each mesh once however many nodes or
// links show it; each node is entered once, so a link back into its own
// ancestry or to a subtree met before adds nothing. False when memory runs
// out (count undefined).
bool countOwnFaces(SceneNode* root, std::uint64_t& count)
{
    count = 0;
    KeyTable seen;  // nodes entered and meshes counted, by address
    const auto enter = [&](const void* address, bool& first) {
        return seen.findOrInsert(std::uint64_t(reinterpret_cast<std::uintptr_t>(address)), 0, first) != nullptr;
    };
    PooledArray<SceneNode*> pending;
    if (root != nullptr && !pending.pushBack(root))
        return false;
    while (pending.count != 0) {
        SceneNode* node = pending.back();
        pending.popBack();
        if (node->tag == node_tags::Link)
            node = static_cast<LinkNode*>(node)->target;
        bool first = false;
        if (node == nullptr)
            continue;
        if (!enter(node, first))
            return false;
        if (!first)
            continue;
        if (node->tag == node_tags::Mesh) {
            // Its children show parts of its own mesh.
            const MeshBase* mesh = static_cast<MeshNode*>(node)->binding.mesh;
            if (mesh == nullptr)
                continue;
            if (!enter(mesh, first))
                return false;
            if (first)
                count += mesh->faceCount();
            continue;
        }
        if (!node->isGroup)
            continue;
        for (SceneNode* child = static_cast<GroupNode*>(node)->firstChild(); child != nullptr;
             child = child->nextSibling())
            if (!pending.pushBack(child))
                return false;
    }
    return true;
}

// What a save of root writes, checked before anything is created. The
// objects the selection takes must hold a face: a file without one reads
// back as no model. And a scene file of a few kilobytes can link a subtree
// into itself level after level and describe more faces than any file
// system holds, so the faces to write, every instance counted, may pass
// `limit` (0: none) only while they are no more than the model's own faces,
// each mesh once; a large model held in memory is written whatever its
// size. True after reporting a refusal.
bool refuseContent(std::uint64_t limit, SceneNode* root, MessageLogSink& sink)
{
    // The selection's "selected" is the highlight the writers derive from it.
    if (root != nullptr)
        root->syncHighlight();
    std::uint64_t faces = 0;
    const bool counted = countExportedFaces(exportSelection(), root, faces);
    if (counted && faces == 0) {
        sink.setRegistryIndex(0);
        sink.report(kDispatchNoFaces, 0, 0);
        return true;
    }
    if (limit == 0 || (counted && faces <= limit))
        return false;
    std::uint64_t own = 0;
    if (counted && countOwnFaces(root, own) && faces <= own)
        return false;
    char text[96];
    if (counted)
        std::snprintf(text, sizeof text, "%llu faces, the limit is %llu", static_cast<unsigned long long>(faces),
                      static_cast<unsigned long long>(limit));
    else
        std::snprintf(text, sizeof text, "out of memory counting the faces, the limit is %llu",
                      static_cast<unsigned long long>(limit));
    sink.setRegistryIndex(0);
    sink.reportText(kDispatchTooManyFaces, 0, 0, text, 0);
    return true;
}

// The dispatch steps shared by importFile and exportFile: picks the format
// for path (or for the given extension) and prepares the sink. Returns the
// registry index, or 0 after reporting "Unsupported extension".
template <class Format>
std::uint16_t selectFormat(const PooledArray<Format*, std::uint16_t>& registry, MessageLog& log, MessageLogSink& sink,
                           const char* extension, const char16_t* path)
{
    Extension ext;
    if (extension != nullptr) {
        copyExtension(extension, ext);
    } else {
        const char16_t* begin = nullptr;
        const char16_t* end = nullptr;
        if (!extensionOfPath(path, begin, end)) {
            // The log keeps what an earlier call left in it.
            reportUnsupported(sink, path);
            return 0;
        }
        convertExtension(begin, end, ext);
    }
    lowerAsciiLetters(ext);
    const std::uint16_t index = findFormat(registry, ext);
    log.clear();
    if (index == 0) {
        reportUnsupported(sink, path);
        return 0;
    }
    sink.setRegistryIndex(index);
    return index;
}

template <class Format>
const char* messageTextIn(const PooledArray<Format*, std::uint16_t>& registry, std::uint32_t id)
{
    const std::uint32_t r = id >> 16;
    const std::uint32_t m = id & 0xFFFF;
    if (r >= registry.count)
        return kInternalErrorText;
    const Format* format = registry.items[r];
    if (m >= format->messageCount())
        return kInternalErrorText;
    const char* text = format->message(std::uint16_t(m));
    return text != nullptr ? text : kInternalErrorText;
}

template <class Format>
const char* extensionIn(const PooledArray<Format*, std::uint16_t>& registry, std::uint32_t id)
{
    const std::uint32_t r = id >> 16;
    if (r >= registry.count)
        return kInternalErrorText;
    return registry.items[r]->extension();
}

template <class Format>
void releaseRegistry(PooledArray<Format*, std::uint16_t>& registry)
{
    registry.clear();
}

// An export target that may not be replaced is refused before the exporter
// makes anything: message 2 with the path and the system's reason. False
// when the target may be replaced (or does not exist).
bool refuseTarget(MessageLogSink& sink, const char16_t* path)
{
    std::string utf8;
    if (!utf16FileNameToUtf8(path, utf8))
        return false;
    const int refusal = plat::replacementRefusal(utf8.c_str());
    if (refusal == 0)
        return false;
    // Out of memory the path alone is reported.
    WideRefString text, reason;
    if (text.fromUtf16(path) && reason.fromUtf8(plat::errorText(refusal)) && text.append(u':') && text.append(u' '))
        (void)text.append(reason);
    sink.setRegistryIndex(0);
    sink.reportWideText(kDispatchCannotReplace, 0, 0, text.c_str(), 0);
    return true;
}

// Whether every point of the mesh node, placed by its world matrix, is a
// finite number in the mesh's precision (a writer narrows it to that).
bool placedPointsAreFinite(MeshNode& node)
{
    const MeshBase* mesh = node.binding.mesh;
    if (mesh == nullptr)
        return true;
    const double limit = mesh->precision == Precision::Double ? std::numeric_limits<double>::max()
                                                              : double(std::numeric_limits<float>::max());
    const WorldPlacement placement(node);
    const double* m = placement.m;
    const std::uint32_t n = mesh->vertexCount();
    for (std::uint32_t v = 0; v < n; ++v) {
        double p[3];
        if (!mesh->getPositionD(v, p))
            continue;
        for (int r = 0; r < 3; ++r) {
            const double x = placement.identity ? p[r] : m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
            if (!(std::fabs(x) <= limit))
                return false;
        }
    }
    return true;
}

// A model that the export would write with a point that is not a finite
// number (a transform that scales it beyond the range of its precision) is
// refused before anything is made: message 3. False when every point the
// export takes is finite.
bool refuseNonFinitePoints(MessageLogSink& sink, SceneNode* root)
{
    const bool finite = forEachExportedMeshNode(exportSelection(), root, placedPointsAreFinite);
    if (finite)
        return false;
    sink.setRegistryIndex(0);
    sink.report(kDispatchNonFinitePoints, 0, 0);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Registration

void registerImporter(Importer* importer) { appendFormat<Importer>(importerRegistry, &defaultImporter, importer); }

void registerExporter(Exporter* exporter) { appendFormat<Exporter>(exporterRegistry, &defaultExporter, exporter); }

void releaseImporters() { releaseRegistry(importerRegistry); }

void releaseExporters() { releaseRegistry(exporterRegistry); }

std::uint16_t importerCount() { return importerRegistry.count; }

std::uint16_t exporterCount() { return exporterRegistry.count; }

Importer* importerAt(std::uint16_t index)
{
    return index < importerRegistry.count ? importerRegistry.items[index] : nullptr;
}

Exporter* exporterAt(std::uint16_t index)
{
    return index < exporterRegistry.count ? exporterRegistry.items[index] : nullptr;
}

// ---------------------------------------------------------------------------
// Contexts

ImportContext::ImportContext() = default;

ImportContext::ImportContext(MessageLog* parent) { log.parent = parent; }

ImportContext ImportContext::nested(MessageSink* sink)
{
    // Only the dispatch's own sink knows its log; a nested import under any
    // other sink keeps its messages to itself.
    auto* logSink = dynamic_cast<MessageLogSink*>(sink);
    return ImportContext(logSink != nullptr ? &logSink->log() : nullptr);
}

ImportContext::~ImportContext()
{
    log.handToParent();
    log.clear();
}

ExportContext::ExportContext() = default;

ExportContext::~ExportContext()
{
    log.handToParent();
    log.clear();
}

// ---------------------------------------------------------------------------
// Dispatch

SceneNode* importFile(ImportContext& context, const char* extension, const char16_t* path, Precision precision)
{
    assert(path != nullptr);
    if (path == nullptr)
        path = u"";
    MessageLogSink sink(context.log, 0);
    const std::uint16_t index = selectFormat(importerRegistry, context.log, sink, extension, path);
    if (index == 0)
        return nullptr;
    Importer* importer = importerRegistry.items[index];
    importer->progress = context.progress;
    return importer->importModel(path, precision, &sink);
}

namespace {

bool dispatchExport(ExportContext& context, SceneNode* root, const char* extension, const char16_t* path,
                    bool checkContent)
{
    assert(path != nullptr);
    if (path == nullptr)
        path = u"";
    MessageLogSink sink(context.log, 0);
    const std::uint16_t index = selectFormat(exporterRegistry, context.log, sink, extension, path);
    if (index == 0)
        return false;
    if (checkContent && refuseContent(context.faceLimit, root, sink))
        return false;
    if (refuseTarget(sink, path))
        return false;
    if (root != nullptr && refuseNonFinitePoints(sink, root))
        return false;
    Exporter* exporter = exporterRegistry.items[index];
    exporter->progress = context.progress;
    return exporter->exportModel(root, path, &sink);
}

}  // namespace

bool exportFile(ExportContext& context, SceneNode* root, const char* extension, const char16_t* path)
{
    return dispatchExport(context, root, extension, path, false);
}

bool exportScene(ExportContext& context, SceneNode* root, const char* extension, const char16_t* path)
{
    return dispatchExport(context, root, extension, path, true);
}

// ---------------------------------------------------------------------------
// Message lookups

const char* importerMessageText(std::uint32_t id) { return messageTextIn(importerRegistry, id); }

const char* importerExtension(std::uint32_t id) { return extensionIn(importerRegistry, id); }

const char* exporterMessageText(std::uint32_t id) { return messageTextIn(exporterRegistry, id); }

const char* exporterExtension(std::uint32_t id) { return extensionIn(exporterRegistry, id); }
