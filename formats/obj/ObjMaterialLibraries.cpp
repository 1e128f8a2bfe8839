// The material libraries of an OBJ file: each name of an `mtllib` statement
// is read by a nested import forced to the MTL importer, and the
// MaterialsNode it yields hangs under the model's "Materials" group.
#include "formats/Registry.h"
#include "formats/StringList.h"
#include "formats/TextUtil.h"
#include "formats/WideText.h"
#include "formats/obj/ObjPaths.h"
#include "formats/obj/ObjReader.h"
#include "model/SceneNode.h"

namespace {

bool hasMtlExtension(const RefString& word)
{
    const char* text = word.c_str();
    const char* dot = nullptr;
    for (const char* p = text; *p != 0; ++p)
        if (*p == '.')
            dot = p;
    if (dot == nullptr)
        return false;
    const char* e = dot + 1;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(e[0]) == 'm' && lower(e[1]) == 't' && lower(e[2]) == 'l' && e[3] == 0;
}

// The "Materials" group, made as the first child of the model group on
// first need.
GroupNode* materialsGroup(ObjReaderBase& reader)
{
    if (reader.materialsNode == nullptr) {
        GroupNode* group = new GroupNode();
        if (group == nullptr)
            return nullptr;
        group->name = RefString("Materials");
        SceneNode::prependChild(reader.resultNode, group);
        reader.materialsNode = group;
    }
    return reader.materialsNode;
}

// Each library is read once per import, however often the file names it
// (a file that repeats "mtllib self.mtl" for every face must not read it
// again each time): its materials are in the model from the first reading.
void loadOneLibrary(ObjReaderBase& reader, const char16_t* directory, const RefString& name)
{
    const WideRefString path = namedFilePath(directory, name.data(), name.length());
    if (path.length() == 0)
        return;
    const RefString key = wideToUtf8(path);
    if (!key.empty()) {
        if (reader.loadedLibraries.contains(key))
            return;
        (void)reader.loadedLibraries.insert(key);  // without memory it is merely read again
    }
    SceneNode* node;
    {
        // The nested context hands its messages (the MTL importer's own
        // numbers) to the OBJ import's log when it ends.
        ImportContext nested = ImportContext::nested(reader.reporter.sink());
        node = importFile(nested, "mtl", path.c_str(), Precision::Single);
    }
    if (node == nullptr)
        return;
    GroupNode* group = node->tag == node_tags::Materials ? materialsGroup(reader) : nullptr;
    if (group == nullptr) {
        delete node;
        return;
    }
    node->name = name;  // as written in the statement, not the path
    SceneNode::addChild(group, node);
    reader.forgetLoadedMaterials();  // the index by name is built anew with it
}

}  // namespace

void loadMaterialLibraries(ObjReaderBase& reader, const char16_t* directory, const char* begin, const char* end)
{
    StringList words;
    splitAtBlanks(begin, end, words);
    StringList kept;
    std::uint32_t wordCount = 0, keptCount = 0;
    bool lastKept = false;
    for (const StringListEntry* w = words.first(); w != nullptr; w = words.next(w)) {
        ++wordCount;
        lastKept = hasMtlExtension(w->text);
        if (lastKept) {
            if (!kept.append(w->text))
                return;
            ++keptCount;
        }
    }
    // "mtllib My Library.mtl": one name with blanks in it.
    if (keptCount != wordCount && keptCount == 1 && lastKept) {
        kept.clear();
        if (!kept.append(RefString(begin, std::uint32_t(end - begin))))
            return;
    }
    for (const StringListEntry* k = kept.first(); k != nullptr; k = kept.next(k))
        loadOneLibrary(reader, directory, k->text);
}
