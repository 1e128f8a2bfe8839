// The importer and exporter registries: every import and export of the
// program passes through importFile / exportFile.
//
// The registries start empty. The program fills them once at start-up with
// registerImporters() and registerExporters() (formats_builtin/), which
// append the built-in formats, the exchange formats among them, in their
// fixed order; the application then appends the texture image readers.
//
// Usage (import task):
//
//   ImportContext context;
//   context.progress = &document.progress; // may stay null
//   SceneNode* model = importFile(context, nullptr, path, precision);
//   ... print context.log (MessageLog.h; ids resolve with importerMessageText
//       and importerExtension) ...
//
// A format is chosen by the lower-cased extension of the path (the text after
// its last '.') unless the caller names one ("mtl" for material libraries).
// When no format matches, message 1 "Unsupported extension: %1" of the
// default handler is logged with the whole path and the call fails. An
// export to a file that may not be replaced (plat::replacementRefusal: a
// pipe or a device, a file or folder the user may not write) fails before
// the exporter runs, with message 2 "cannot replace %1" of the default
// handler, whose argument is the path and the reason ("out.ply: Permission
// denied").
//
// Writing a format: derive a static descriptor from Importer or Exporter
// (TableExporter for a writer with a table of messages), return it from its accessor (BuiltinFormats.h) and report
// through the sink with a MessageReporter (MessageSink.h). During importModel/exportModel the descriptor's `progress`
// holds the caller's ProgressRecord (may be null).
//
// Message ids: registry index << 16 | message index. The registration order is
// fixed (BuiltinFormats.h), so ids stay valid for the life of a log.
//
// Threads: the registries have no lock. They are filled before any task runs
// and only read afterwards; dispatches run under the document's engine lock.
#pragma once

#include "formats/MessageLog.h"
#include "model/Precision.h"

#include <cstddef>
#include <cstdint>

class SceneNode;
class ProgressRecord;

// One static object per readable format.
class Importer {
public:
    virtual ~Importer() = default;
    // The extension in lower case, without the dot ("obj").
    virtual const char* extension() const = 0;
    // Entries in the format's message table.
    virtual std::uint16_t messageCount() const = 0;
    // Text of entry index; callers ask only for index < messageCount().
    virtual const char* message(std::uint16_t index) const = 0;
    // Reads the zero-terminated UTF-16 path. Model readers build meshes of
    // the given precision and return null, without opening the file, for a
    // value outside the enumeration; the image readers ignore it. The result
    // is a new node without parent owned by the caller (a group for model
    // formats), or null when the import failed. sink (may be null) is valid
    // only during the call.
    virtual SceneNode* importModel(const char16_t* path, Precision precision, MessageSink* sink) = 0;

    // Set by importFile before each call; null when the caller has none.
    ProgressRecord* progress = nullptr;
};

// One static object per writable format.
class Exporter {
public:
    virtual ~Exporter() = default;
    virtual const char* extension() const = 0;
    virtual std::uint16_t messageCount() const = 0;
    virtual const char* message(std::uint16_t index) const = 0;
    // Writes the subtree of root to the zero-terminated UTF-16 path. True on
    // success.
    virtual bool exportModel(SceneNode* root, const char16_t* path, MessageSink* sink) = 0;

    ProgressRecord* progress = nullptr;
};

// The part every built-in writer's descriptor shares: its extension and a
// static table of message texts ("" for an index past the table). A format
// derives from it and writes exportModel.
class TableExporter : public Exporter {
public:
    template <std::size_t N>
    TableExporter(const char* extension, const char* const (&messages)[N])
        : extension_(extension), messages_(messages), messageCount_(std::uint16_t(N))
    {
        static_assert(N <= 0xFFFF);
    }
    const char* extension() const final { return extension_; }
    std::uint16_t messageCount() const final { return messageCount_; }
    const char* message(std::uint16_t index) const final { return index < messageCount_ ? messages_[index] : ""; }

private:
    const char* extension_;
    const char* const* messages_;
    std::uint16_t messageCount_;
};

// The state of one import call (or of a nested import inside one).
class ImportContext {
public:
    // Empty log without parent, no progress record.
    ImportContext();
    // A context whose log hands its entries to the log behind sink when it
    // ends (the material libraries of an OBJ import). A sink that is not the
    // dispatch's own gives a context without parent.
    static ImportContext nested(MessageSink* sink);
    // Hands the entries to the parent log when there is one, then clears.
    ~ImportContext();
    ImportContext(const ImportContext&) = delete;
    ImportContext& operator=(const ImportContext&) = delete;

    MessageLog log;
    ProgressRecord* progress = nullptr;

private:
    explicit ImportContext(MessageLog* parent);
};

// The state of one export call.
class ExportContext {
public:
    ExportContext();
    ~ExportContext();
    ExportContext(const ExportContext&) = delete;
    ExportContext& operator=(const ExportContext&) = delete;

    MessageLog log;
    ProgressRecord* progress = nullptr;
    // The most faces an export by exportScene may write, counting every
    // instance that links make of a shared subtree, where they are more than
    // the model's own faces (each mesh once); 0: no limit. An export over it
    // is refused before its file is created.
    static constexpr std::uint64_t kDefaultFaceLimit = 50000000;
    std::uint64_t faceLimit = kDefaultFaceLimit;
};

// Imports path with the format of `extension` (narrow, may be null: then the
// extension of the path). Returns the importer's node or null; messages are
// in context.log. A dispatch that finds a format clears the log first.
SceneNode* importFile(ImportContext& context, const char* extension, const char16_t* path, Precision precision);
// Exports root to path; true on success. A target that may not be replaced
// (message 2) and a model with a point that is not a finite number where the
// scene places it (message 3) are refused before the exporter runs.
bool exportFile(ExportContext& context, SceneNode* root, const char* extension, const char16_t* path);
// exportFile for a scene's part as the program saves it, with the objects
// exportSelection() chooses: refused, before the file is created and with a
// dispatch message, when those objects hold no face (message 5), or when
// the faces it would write, every instance that links make counted, pass
// both context.faceLimit and the model's own faces (message 4).
bool exportScene(ExportContext& context, SceneNode* root, const char* extension, const char16_t* path);

// Appends one descriptor; the first one appended to an empty registry
// follows the default handler, which always holds index 0.
// registerImporters() / registerExporters() (formats_builtin/) enter the
// built-in formats this way, the application the texture image readers.
void registerImporter(Importer* importer);
void registerExporter(Exporter* exporter);
// Empties a registry and frees its storage.
void releaseImporters();
void releaseExporters();

std::uint16_t importerCount();
std::uint16_t exporterCount();
// Descriptor at index, null when index is out of range.
Importer* importerAt(std::uint16_t index);
Exporter* exporterAt(std::uint16_t index);

// Message text and extension for a message id of a log filled by importFile
// (importer...) or by exportFile (exporter...). An id that does not resolve
// gives "Internal error".
const char* importerMessageText(std::uint32_t id);
const char* importerExtension(std::uint32_t id);
const char* exporterMessageText(std::uint32_t id);
const char* exporterExtension(std::uint32_t id);

// Message indexes of the default handler (registry index 0).
enum DispatchMessage : std::uint16_t {
    kDispatchInternalError = 0,         // "Internal error"
    kDispatchUnsupportedExtension = 1,  // "Unsupported extension: %1" (whole path)
    kDispatchCannotReplace = 2,         // "cannot replace %1" (path ": " reason)
    kDispatchNonFinitePoints = 3,  // "the model has points that are not finite numbers where the scene places them"
    kDispatchTooManyFaces = 4,     // "too many faces to export: %1" (the count and the limit)
    kDispatchNoFaces = 5,          // "the objects to save hold no faces"
};
