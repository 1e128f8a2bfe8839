// The records of the OBJ reader and the analysis of their names.
#include "formats/TextUtil.h"
#include "formats/obj/ObjReader.h"

// ---------------------------------------------------------------------------
// Records

ObjGroupRecord::~ObjGroupRecord()
{
    while (lastFaceSet != nullptr) destroyObjFaceSetRecord(*this, lastFaceSet);
}

std::uint32_t ObjGroupRecord::faceSetCount() const
{
    std::uint32_t n = 0;
    for (const ObjFaceSetRecord* f = firstFaceSet; f != nullptr; f = f->next) ++n;
    return n;
}

ObjMeshRecord::~ObjMeshRecord()
{
    while (lastGroup != nullptr) destroyObjGroupRecord(*this, lastGroup);
}

std::uint32_t ObjMeshRecord::groupCount() const
{
    std::uint32_t n = 0;
    for (const ObjGroupRecord* g = firstGroup; g != nullptr; g = g->next) ++n;
    return n;
}

ObjFaceSetRecord* appendObjFaceSetRecord(ObjGroupRecord& group)
{
    ObjFaceSetRecord* record = new ObjFaceSetRecord();
    if (record == nullptr) return nullptr;
    record->prev = group.lastFaceSet;
    if (group.lastFaceSet != nullptr)
        group.lastFaceSet->next = record;
    else
        group.firstFaceSet = record;
    group.lastFaceSet = record;
    return record;
}

ObjGroupRecord* appendObjGroupRecord(ObjMeshRecord& meshRecord)
{
    ObjGroupRecord* record = new ObjGroupRecord();
    if (record == nullptr) return nullptr;
    record->prev = meshRecord.lastGroup;
    if (meshRecord.lastGroup != nullptr)
        meshRecord.lastGroup->next = record;
    else
        meshRecord.firstGroup = record;
    meshRecord.lastGroup = record;
    return record;
}

ObjFaceSetRecord* findFaceSetByMaterial(const ObjGroupRecord& group, const RefString& name)
{
    for (ObjFaceSetRecord* f = group.firstFaceSet; f != nullptr; f = f->next)
        if (f->materialName == name) return f;
    return nullptr;
}

void destroyObjFaceSetRecord(ObjGroupRecord& group, ObjFaceSetRecord* faceSet)
{
    if (faceSet->prev != nullptr)
        faceSet->prev->next = faceSet->next;
    else
        group.firstFaceSet = faceSet->next;
    if (faceSet->next != nullptr)
        faceSet->next->prev = faceSet->prev;
    else
        group.lastFaceSet = faceSet->prev;
    delete faceSet;  // the chunk lists and the name go with it
}

void destroyObjGroupRecord(ObjMeshRecord& meshRecord, ObjGroupRecord* group)
{
    if (group->prev != nullptr)
        group->prev->next = group->next;
    else
        meshRecord.firstGroup = group->next;
    if (group->next != nullptr)
        group->next->prev = group->prev;
    else
        meshRecord.lastGroup = group->prev;
    delete group;
}

// ---------------------------------------------------------------------------
// The reader

ObjReaderBase::ObjReaderBase(const ObjImportOptions* importOptions, MessageSink* messageSink,
                             ProgressRecord* progressRecord)
    : options(importOptions), reporter(messageSink, kObjMessageCount), progress(progressRecord)
{
    resetBase();
}

ObjReaderBase::~ObjReaderBase() { clearObjMeshRecords(); }

void ObjReaderBase::resetBase()
{
    vertexCount = uvCount = uv2Count = normalCount = 0;
    clearObjMeshRecords();
    currentMeshRecord = nullptr;
    currentGroup = nullptr;
    currentFaceSet = nullptr;
    smoothingGroup = 0;
    faceVertexIndices.clear();
    faceUvIndices.clear();
    faceUv2Indices.clear();
    faceNormalIndices.clear();
    reporter.reset();
    sharedFirstWord = sharedLastWord = 0;
    resultNode = nullptr;
    materialsNode = nullptr;
    notFoundMaterials = nullptr;
    loadedLibraries.clear();
    materialName.setEmpty();
    failed = 0;
    singleMesh = 0;
    normals.clear();
    uvs.clear();
    uv2s.clear();
    commonNormals.clear();
    commonUvs.clear();
    commonUv2s.clear();
}

ObjMeshRecord* ObjReaderBase::appendObjMeshRecord()
{
    ObjMeshRecord* record = new ObjMeshRecord();
    if (record == nullptr) return nullptr;
    record->prev = lastMeshRecord;
    if (lastMeshRecord != nullptr)
        lastMeshRecord->next = record;
    else
        firstMeshRecord = record;
    lastMeshRecord = record;
    return record;
}

void ObjReaderBase::destroyObjMeshRecord(ObjMeshRecord* record)
{
    if (record->prev != nullptr)
        record->prev->next = record->next;
    else
        firstMeshRecord = record->next;
    if (record->next != nullptr)
        record->next->prev = record->prev;
    else
        lastMeshRecord = record->prev;
    delete record;
}

void ObjReaderBase::clearObjMeshRecords()
{
    while (lastMeshRecord != nullptr) destroyObjMeshRecord(lastMeshRecord);
}

std::uint32_t ObjReaderBase::meshRecordCount() const
{
    std::uint32_t n = 0;
    for (const ObjMeshRecord* r = firstMeshRecord; r != nullptr; r = r->next) ++n;
    return n;
}

// Two records that share their first word make the hierarchy grow from the
// first words ("car body door", "car wheel"); failing that, two that share
// their last word make it grow from the last words ("front wheel", "rear
// wheel"). The search for a shared first word stops at the first pair found;
// a shared last word only matters when no first word is shared.
void ObjReaderBase::analyseNames()
{
    sharedFirstWord = 0;
    sharedLastWord = 0;
    for (ObjMeshRecord* r = firstMeshRecord; r != nullptr; r = r->next)
        splitAtSpaces(r->name.data(), r->name.data() + r->name.length(), r->nameWords);

    for (ObjMeshRecord* a = firstMeshRecord; a != nullptr && !sharedFirstWord; a = a->next) {
        if (a->nameWords.isEmpty()) continue;
        for (ObjMeshRecord* b = firstMeshRecord; b != nullptr; b = b->next) {
            if (b == a || b->nameWords.isEmpty()) continue;
            if (a->nameWords.first()->text == b->nameWords.first()->text) {
                sharedFirstWord = 1;
                break;
            }
            if (a->nameWords.last()->text == b->nameWords.last()->text) sharedLastWord = 1;
        }
    }
    if (sharedFirstWord) sharedLastWord = 0;
}
