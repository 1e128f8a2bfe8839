/*
 * Connects the OBJ reader to the importer registry through one shared importer object. That object
 * holds the option record, and each import runs a new reader over it, so a change made through the
 * options accessor is seen by the next import.
 */
#include "formats/obj/ObjImporter.h"

#include "formats/BuiltinFormats.h"
#include "formats/ImportSteps.h"
#include "formats/Registry.h"
#include "model/SceneNode.h"

namespace {

// Entries 10, 12, 13 and 19 are never reported; they keep the other
// numbers and the count stable.
const char* const kObjMessages[kObjMessageCount] = {
    "cannot open input file: %1",
    "non-consistent texture indices",
    "non-consistent texture indices within a face",
    "non-consistent normal indices",
    "non-consistent normal indices within a face",
    "face has less than 3 vertices (ignored)",
    "face has invalid vertex index",
    "face has invalid normal index",
    "face has invalid texture index",
    "face has identical vertex indices (skipped)",
    "(reserved)",
    "the number of triangles can not exceed %1 (%2 found)",
    "(reserved)",
    "(reserved)",
    "invalid vertex coordinates",
    "invalid texture vertex coordinates",
    "invalid vertex normal",
    "invalid group statement",
    "invalid smoothing group",
    "(reserved)",
    "no vertices found",
};

class ObjImporter final : public Importer {
public:
    const char* extension() const override { return "obj"; }
    std::uint16_t messageCount() const override { return kObjMessageCount; }
    // Unchecked lookup: index counts from 0 and must stay below messageCount(), so 20 is the last
    // valid one.
    const char* message(std::uint16_t index) const override { return kObjMessages[index]; }
    SceneNode* importModel(const char16_t* path, Precision precision, MessageSink* sink) override
    {
        return readInPrecision(precision, [&]<typename Real>() {
            // The reader lives only for this call and takes the options by address, so the
            // returned nodes must not point into it.
            ObjReader<Real> reader(&options, sink, progress);
            return readObjFile(reader, path);
        });
    }

    ObjImportOptions options;
};

ObjImporter& objImporter()
{
    // Built on the first call, so a caller running during static initialization still gets a
    // constructed object.
    static ObjImporter importer;
    return importer;
}

}  // namespace

Importer* importerObj() { return &objImporter(); }

ObjImportOptions* objImportOptions() { return &objImporter().options; }
