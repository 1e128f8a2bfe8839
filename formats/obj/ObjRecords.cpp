// The records of the OBJ reader and the analysis of their names.
#include "formats/TextUtil.h"
#include "formats/obj/ObjReader.h"

// ---------------------------------------------------------------------------
// Records

ObjGroupRecord::~ObjGroupRecord()
{
    // Each call unlinks the tail before freeing it, which moves lastFaceSet back to its
    // predecessor, so the loop ends with both list ends null.
    while (lastFaceSet != nullptr)
        destroyObjFaceSetRecord(*this, lastFaceSet);
}

// No count is stored; each call walks the whole list, so a caller in a loop should keep the
// result.
std::uint32_t ObjGroupRecord::faceSetCount() const
{
    std::uint32_t n = 0;
    for (const ObjFaceSetRecord* f = firstFaceSet; f != nullptr; f = f->next)
        ++n;
    return n;
}

ObjMeshRecord::~ObjMeshRecord()
{
    while (lastGroup != nullptr)
        destroyObjGroupRecord(*this, lastGroup);
}

std::uint32_t ObjMeshRecord::groupCount() const
{
    std::uint32_t n = 0;
    for (const ObjGroupRecord* g = firstGroup; g != nullptr; g = g->next)
        ++n;
    return n;
}

ObjFaceSetRecord* appendObjFaceSetRecord(ObjGroupRecord& group)
{
    ObjFaceSetRecord* record = new ObjFaceSetRecord();
    if (record == nullptr)
        return nullptr;
    // The old tail has to be read here, before lastFaceSet is overwritten below. In an empty group
    // it is null, and the record becomes both first and last.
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
    if (record == nullptr)
        return nullptr;
    record->prev = meshRecord.lastGroup;
    if (meshRecord.lastGroup != nullptr)
        meshRecord.lastGroup->next = record;
    else
        meshRecord.firstGroup = record;
    meshRecord.lastGroup = record;
    return record;
}

// faceSet must be in this group's list, because a missing neighbour is taken to mean that the
// group's own end pointer has to move. The reader's name lookups are not updated and may still
// point at the freed record, so they have to be cleared beforehand.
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
    delete faceSet;  // the name goes with it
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
    // The group's destructor frees its remaining face sets, so they need no separate pass.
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

// Brings the reader back to its starting state between imports; options and progress keep the
// values given to the constructor. ObjReader::reset calls this before it clears the positions.
void ObjReaderBase::resetBase()
{
    vertexCount = uvCount = uv2Count = normalCount = 0;
    clearObjMeshRecords();
    // clearObjMeshRecords does not touch the three current pointers, which would otherwise point
    // at freed records.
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
    // Only the pointers are dropped here; the nodes themselves are not freed.
    resultNode = nullptr;
    materialsNode = nullptr;
    notFoundMaterials = nullptr;
    loadedLibraries.clear();
    materialName.setEmpty();
    clearNameLookups();
    forgetLoadedMaterials();
    failed = 0;
    singleMesh = 0;
    normals.clear();
    uvs.clear();
    uv2s.clear();
    commonNormals.clear();
    commonUvs.clear();
    commonUv2s.clear();
    triangles.clear();
    smoothingGroups.clear();
    normalTriples.clear();
    uvTriples.clear();
    uv2Triples.clear();
    triangleTotal = 0;
    keepsNormalTriples = keepsUvTriples = keepsUv2Triples = 0;
    runs.clear();
}

ObjMeshRecord* ObjReaderBase::appendObjMeshRecord()
{
    ObjMeshRecord* record = new ObjMeshRecord();
    if (record == nullptr)
        return nullptr;
    record->prev = lastMeshRecord;
    if (lastMeshRecord != nullptr)
        lastMeshRecord->next = record;
    else
        firstMeshRecord = record;
    lastMeshRecord = record;
    return record;
}

// The current pointers and the name lookups are left alone, so a caller that removes a single
// record must not use either to reach it afterwards.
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
    // The lookups hold plain pointers to the records, so they are emptied before the first record
    // is freed.
    clearNameLookups();
    while (lastMeshRecord != nullptr)
        destroyObjMeshRecord(lastMeshRecord);
}

// ---------------------------------------------------------------------------
// Lookups by name

namespace {

// The entry of name in an index of records by name: found when it still
// names its record.
template <typename Record>
Record* findNamed(const NameSet& names, const PooledArray<Record*>& records, const RefString& name)
{
    // A name's number in the set is also its slot in records; the two are kept at equal length.
    const std::uint32_t i = names.find(name);
    if (i == NameSet::kAbsent)
        return nullptr;
    Record* record = records.items[i];
    // A record named "a" and later renamed "b" still sits in the slot of "a"; the comparison turns
    // that into not found. It reads the record, so the slot must never outlive it.
    return record->name == name ? record : nullptr;
}

// Names the record first and indexes it second, so on failure the record carries the new name but
// cannot be found by it.
template <typename Record>
bool indexNamed(NameSet& names, PooledArray<Record*>& records, Record& record, const RefString& name)
{
    record.name = name;
    const std::uint32_t i = names.find(name);
    if (i != NameSet::kAbsent) {
        // The name is already numbered, perhaps by a stale entry, so its slot is pointed at the
        // newest record instead of adding a second one.
        records.items[i] = &record;
        return true;
    }
    // The pointer goes in before the name because it can be taken back by lowering the count if
    // the insertion fails. The new name then gets the number of this slot.
    if (!records.pushBack(&record))
        return false;
    if (names.insert(name))
        return true;
    --records.count;
    return false;
}

}  // namespace

ObjGroupRecord* ObjReaderBase::findGroupByName(const RefString& name) const
{
    return findNamed(groupNames_, groupsByName_, name);
}

bool ObjReaderBase::nameGroup(ObjGroupRecord& group, const RefString& name)
{
    return indexNamed(groupNames_, groupsByName_, group, name);
}

ObjMeshRecord* ObjReaderBase::findMeshRecordByName(const RefString& name) const
{
    return findNamed(meshRecordNames_, meshRecordsByName_, name);
}

bool ObjReaderBase::nameMeshRecord(ObjMeshRecord& record, const RefString& name)
{
    if (!indexNamed(meshRecordNames_, meshRecordsByName_, record, name))
        return false;
    record.fullName = name;
    return true;
}

ObjFaceSetRecord* ObjReaderBase::findFaceSetByMaterial(ObjGroupRecord& group, const RefString& name)
{
    const std::uint32_t material = faceSetMaterials_.find(name);
    // A group without a serial has never been through nameFaceSet, so no key can exist for it.
    if (material == NameSet::kAbsent || group.serial == 0xFFFFFFFFu)
        return nullptr;
    // The serial fills the upper 32 bits and the material number the lower: serial 2 with material
    // 5 gives 0x0000000200000005. The cast has to come before the shift, since shifting a 32-bit
    // value by 32 is undefined.
    const std::uint32_t* i = faceSetKeys_.find(std::uint64_t(group.serial) << 32 | material);
    if (i == nullptr)
        return nullptr;
    ObjFaceSetRecord* faceSet = faceSets_.items[*i];
    return faceSet->materialName == name ? faceSet : nullptr;
}

bool ObjReaderBase::nameFaceSet(ObjGroupRecord& group, ObjFaceSetRecord& faceSet, const RefString& name)
{
    faceSet.materialName = name;
    // Serials are handed out on first use and stay with the group, so later face sets of the group
    // share the upper half of their keys.
    if (group.serial == 0xFFFFFFFFu)
        group.serial = groupSerials_++;
    std::uint32_t material = faceSetMaterials_.find(name);
    if (material == NameSet::kAbsent) {
        // A new name's number is the size of the set before the insertion. If a later step fails,
        // the name stays in the set without a key for this group, and the lookup returns null.
        material = faceSetMaterials_.size();
        if (!faceSetMaterials_.insert(name))
            return false;
    }
    const std::uint64_t key = std::uint64_t(group.serial) << 32 | material;
    if (const std::uint32_t* i = faceSetKeys_.find(key)) {
        faceSets_.items[*i] = &faceSet;
        return true;
    }
    if (!faceSets_.pushBack(&faceSet))
        return false;
    bool inserted = false;
    // The value stored is the slot just pushed. The key was absent above, so inserted tells
    // nothing new; only a null result matters, and it means memory ran out.
    if (faceSetKeys_.findOrInsert(key, faceSets_.count - 1, inserted) != nullptr)
        return true;
    --faceSets_.count;
    return false;
}

void ObjReaderBase::clearNameLookups()
{
    groupNames_.clear();
    groupsByName_.clear();
    meshRecordNames_.clear();
    meshRecordsByName_.clear();
    faceSetMaterials_.clear();
    faceSetKeys_.clear();
    faceSets_.clear();
    // Numbering restarts along with the emptied keys. A group that lived on would keep its old
    // serial and could share it with a new group, so the records have to go before naming resumes.
    groupSerials_ = 0;
}

std::uint32_t ObjReaderBase::meshRecordCount() const
{
    std::uint32_t n = 0;
    for (const ObjMeshRecord* r = firstMeshRecord; r != nullptr; r = r->next)
        ++n;
    return n;
}

// Two records that share their first word make the hierarchy grow from the
// first words ("car body door", "car wheel"); failing that, two that share
// their last word make it grow from the last words ("front wheel", "rear
// wheel"). Each word is looked up in a set of those seen, so that tens of
// thousands of records cost no more than their names.
void ObjReaderBase::analyseNames()
{
    sharedFirstWord = 0;
    sharedLastWord = 0;
    NameSet firstWords, lastWords;
    // A word that cannot be remembered (memory ran out) only costs the
    // hierarchy its grouping.
    const auto meet = [](NameSet& seen, const RefString& word, std::uint8_t& shared) {
        // Once one pair has been found the answer cannot change, so later words are neither looked
        // up nor stored.
        if (shared)
            return;
        if (seen.contains(word))
            shared = 1;
        else
            (void)seen.insert(word);
    };
    for (ObjMeshRecord* r = firstMeshRecord; r != nullptr; r = r->next) {
        splitAtSpaces(r->name.data(), r->name.data() + r->name.length(), r->nameWords);
        // An unnamed record has no first or last word to read.
        if (r->nameWords.isEmpty())
            continue;
        // A one-word name enters both sets: "wheel" and "front wheel" share no first word, but the
        // second finds "wheel" among the last words.
        meet(firstWords, r->nameWords.first()->text, sharedFirstWord);
        meet(lastWords, r->nameWords.last()->text, sharedLastWord);
    }
    // Both flags can be set, as by "car left door" and "car right door"; the first word then wins,
    // so at most one flag remains.
    if (sharedFirstWord)
        sharedLastWord = 0;
}
