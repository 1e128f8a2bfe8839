/*
 * Five static registry entries put one importer class and one exporter class behind the file
 * extensions they serve. Each entry carries only its extension and, for export, a file kind; the
 * reading and writing are done by importFbxFile and exportFbxModel. Options live in static records
 * that callers change through the accessors at the end, and each import or FBX export consults
 * them when it runs, so a change applies from the next call.
 */
#include "exchange/FbxFormats.h"

#include "exchange/FbxExport.h"
#include "exchange/FbxImport.h"
#include "formats/Registry.h"
#include "model/SceneNode.h"

namespace {

// Most entries are never reported by these importers; the table is whole
// because the log printer looks texts up by index.
const char* const kImportMessages[kFbxImportMessageCount] = {
    "cannot open input file: %1",
    "no facets detected",
    "invalid FBX file",
    "invalid format definition",
    "multiple solids are not supported and have been merged",
    "invalid line",
    "facet statement is expected",
    "invalid normal mapping",
    "invalid UV coordinate mapping",
    "outer loop statement is expected",
    "vertex statement is expected",
    "invalid vertex",
    "invalid vertex index",
    "invalid vertex coordinates",
    "invalid mesh material index",
    "face has less than 3 vertices",
    "face has invalid or identical vertex indices",
    "invalid property Type",
    "endloop statement is expected",
    "endfacet statement is expected",
    "error reading facet",
    "endsolid token with a wrong name",
    "the number of faces exceeded %1 (%2 found)",
    "the number of vertices exceeded %1 (%2 found)",
    "trying to read the file as a binary FBX file",
    "face has identical vertex coordinates, ignored",
    "Layered Texture present but not implemented",
    "the file could not be read: %1",
};

// The order must follow FbxExportMessage, since ids are positions here: kFbxWriterError is 1 and
// selects the second text.
const char* const kExportMessages[kFbxExportMessageCount] = {
    "cannot create output file: %1",
    "the file could not be written: %1",
};

class FbxSceneImporter final : public Importer {
public:
    explicit FbxSceneImporter(const char* extension) : extension_(extension) {}
    const char* extension() const override { return extension_; }
    std::uint16_t messageCount() const override { return kFbxImportMessageCount; }
    // The index is not range-checked, so it must be below messageCount(), that is 0 to 27.
    const char* message(std::uint16_t index) const override { return kImportMessages[index]; }
    SceneNode* importModel(const char16_t* path, Precision precision, MessageSink* sink) override
    {
        // The extension is only a fallback hint: the import uses it when the file's first bytes
        // match no known format.
        return importFbxFile(path, extension_, precision, fbxImportOptions(), sink, progress);
    }

private:
    // Only the pointer is kept, so the text must outlive the entry; the string literals passed
    // below do.
    const char* extension_;
};

class FbxSceneExporter final : public TableExporter {
public:
    FbxSceneExporter(const char* extension, FbxFileKind kind) : TableExporter(extension, kExportMessages), kind_(kind)
    {}
    bool exportModel(SceneNode* root, const char16_t* path, MessageSink* sink) override
    {
        // The FBX entry's record decides binary or ASCII; the DAE entry's
        // own record is never read.
        FbxFileKind kind = kind_;
        // With binary set to 0, the "fbx" entry turns BinaryFbx into AsciiFbx, while the "dae"
        // entry fails the first test and stays Collada.
        if (kind == FbxFileKind::BinaryFbx && !fbxExportOptions().binary)
            kind = FbxFileKind::AsciiFbx;
        return exportFbxModel(root, path, kind, sink, progress);
    }

    FbxExportOptions options;

private:
    FbxFileKind kind_;
};

FbxSceneImporter fbxImporter("fbx");
FbxSceneImporter importer3dsEntry("3ds");
FbxSceneImporter daeImporter("dae");
FbxSceneExporter fbxExporter("fbx", FbxFileKind::BinaryFbx);
FbxSceneExporter daeExporter("dae", FbxFileKind::Collada);
FbxImportOptions importOptions;

}  // namespace

FbxImportOptions& fbxImportOptions() { return importOptions; }
// This is the record inside fbxExporter itself, so edits through the reference reach its next
// export without copying.
FbxExportOptions& fbxExportOptions() { return fbxExporter.options; }

// The entries are static objects, so callers must not delete the returned pointers.
Importer* importerFbx() { return &fbxImporter; }
Importer* importer3ds() { return &importer3dsEntry; }
Importer* importerDae() { return &daeImporter; }
Exporter* exporterFbx() { return &fbxExporter; }
Exporter* exporterDae() { return &daeExporter; }
