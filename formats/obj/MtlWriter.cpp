// The MTL writer and the library step of the OBJ export (MtlWriter.h).
//
// A library block per material:
//   newmtl <name>
//       d <dissolve>
//       illum 2
//       Kd r g b          (when the material has a diffuse colour)
//       Ka r g b          (ambient)
//       Ks r g b          (specular)
//       Tf r g b          (transmission filter)
//       Ns <shininess>    (when neither 0 nor NaN)
//       Ni <index>        (refraction, when not 1 and within 0.001..100)
//       map_Kd <path>     (map_Ka, map_Ks likewise)
// Numbers are the single-precision values in fixed notation with eight
// decimals; every line ends with CR LF.
#include "formats/obj/MtlWriter.h"

#include "formats/MessageSink.h"
#include "formats/TexturePaths.h"
#include "formats/WideText.h"
#include "formats/obj/MtlReader.h"
#include "formats/obj/ObjPaths.h"
#include "formats/obj/ObjWriterInternal.h"
#include "model/Material.h"
#include "model/SceneIterator.h"
#include "model/SceneNode.h"
#include "platform/Platform.h"
#include "runtime/AsyncFileWriter.h"

#include <charconv>
#include <cmath>
#include <new>

namespace {

// The decision for one materials node.
struct LibraryEntry {
    const MaterialsNode* node = nullptr;
    RefString name;             // the name on the "mtllib" line
    bool storedName = false;    // the node's name ends in "mtl"
    bool existsBeside = false;  // ... and a file of that name is beside the output
    bool write = false;         // a new library is written
};

// The text after the last '.' is exactly "mtl" (case-sensitive).
bool endsInMtl(const RefString& name)
{
    const char* text = name.c_str();
    const char* dot = nullptr;
    for (const char* p = text; *p != 0; ++p)
        if (*p == '.')
            dot = p;
    return dot != nullptr && dot[1] == 'm' && dot[2] == 't' && dot[3] == 'l' && dot[4] == 0;
}

bool equalNoCase(const RefString& a, const RefString& b)
{
    if (a.length() != b.length())
        return false;
    for (std::uint32_t i = 0; i < a.length(); ++i) {
        char x = a.data()[i], y = b.data()[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool sameColor(const float* a, const float* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// What a library line of the material says, compared with another reading.
bool sameMaterial(const Material& a, const Material& b)
{
    return a.name == b.name && sameValue(a.dissolve, b.dissolve) && sameValue(a.shininess, b.shininess) &&
           sameValue(a.opticalDensity, b.opticalDensity) && sameColor(a.transmission, b.transmission) &&
           sameColor(a.diffuse, b.diffuse) && sameColor(a.ambient, b.ambient) && sameColor(a.specular, b.specular) &&
           (a.diffuseMap == nullptr) == (b.diffuseMap == nullptr) &&
           (a.ambientMap == nullptr) == (b.ambientMap == nullptr) &&
           (a.specularMap == nullptr) == (b.specularMap == nullptr);
}

// The library at path defines every material of node as node holds it (the
// first definition of a name counts, as for the OBJ reader).
bool libraryHolds(const WideRefString& path, const MaterialsNode& node)
{
    MaterialsNode* library = importMtlFile(path.c_str(), nullptr);
    if (library == nullptr)
        return false;
    bool holds = true;
    for (std::uint32_t i = 0; i < node.materials.count && holds; ++i) {
        const Material& wanted = *node.materials.items[i];
        const Material* found = nullptr;
        for (std::uint32_t k = 0; k < library->materials.count && found == nullptr; ++k)
            if (library->materials.items[k]->name == wanted.name)
                found = library->materials.items[k];
        holds = found != nullptr && sameMaterial(wanted, *found);
    }
    delete library;
    return holds;
}

bool fileExistsWide(const WideRefString& path)
{
    const RefString utf8 = wideToUtf8(path);
    return !utf8.empty() && plat::fileExists(utf8.c_str());
}

// Collects the qualifying materials nodes in walk order and decides which
// ones can be referred to as they are.
bool collectLibraries(const ObjFileWriter& w, SceneNode* root, PooledArray<LibraryEntry>& entries)
{
    for (SceneIterator it(root); it.current != nullptr; it.next()) {
        if (it.current->tag != node_tags::Materials)
            continue;
        const MaterialsNode& node = *static_cast<const MaterialsNode*>(it.current);
        if (node.notFound)
            continue;
        LibraryEntry e;
        e.node = &node;
        e.storedName = endsInMtl(node.name) && isLineSafe(node.name);
        if (e.storedName) {
            const WideRefString path = namedFilePath(w.directory.c_str(), node.name.data(), node.name.length());
            e.existsBeside = path.length() != 0 && fileExistsWide(path);
            e.write = !(e.existsBeside && libraryHolds(path, node));
        } else {
            e.write = true;
        }
        if (!e.write)
            e.name = node.name;
        if (!entries.pushBack(static_cast<LibraryEntry&&>(e)))
            return false;
    }
    return true;
}

// A new library name may not be one that this export already refers to or
// writes, nor the name of a library some node was read from while a file of
// that name lies beside the output (it may be that node's source).
bool nameTaken(const PooledArray<LibraryEntry>& entries, const RefString& name)
{
    for (const LibraryEntry& e : entries) {
        if (!e.name.empty() && equalNoCase(e.name, name))
            return true;
        if (e.storedName && e.existsBeside && equalNoCase(e.node->name, name))
            return true;
    }
    return false;
}

bool chooseNewNames(const ObjFileWriter& w, PooledArray<LibraryEntry>& entries)
{
    const RefString base = wideToUtf8(w.baseName);
    for (LibraryEntry& e : entries) {
        if (!e.write)
            continue;
        for (std::uint32_t k = 1;; ++k) {
            RefString name;
            if (!name.append(base))
                return false;
            if (k > 1) {
                char digits[16];
                digits[0] = '_';
                char* end = std::to_chars(digits + 1, digits + sizeof digits, k).ptr;
                if (!name.append(digits, std::uint32_t(end - digits)))
                    return false;
            }
            if (!name.append(".mtl", 4))
                return false;
            if (!nameTaken(entries, name)) {
                e.name = name;
                break;
            }
        }
    }
    return true;
}

void putNumber(AsyncFileWriter& file, float value)
{
    char text[64];
    const char* end = std::to_chars(text, text + sizeof text, double(value), std::chars_format::fixed, 8).ptr;
    file.putBytes(text, std::size_t(end - text));
}

void putColorLine(AsyncFileWriter& file, const char* keyword, const float* rgb)
{
    if (rgb == nullptr)
        return;
    file.putString(keyword);
    for (int k = 0; k < 3; ++k) {
        if (k > 0)
            file.putChar(' ');
        putNumber(file, rgb[k]);
    }
    file.putString("\r\n");
}

// The image as the library names it: relative to the library's folder where
// a relative name makes sense (textureNameFrom), so that files moved
// together keep finding their textures. An image without a path (pixels
// read from the model file itself) has no line.
void putMapLine(AsyncFileWriter& file, const char* keyword, const ImageData* image, const RefString& directory)
{
    if (image == nullptr || image->path.empty())
        return;
    putTextLine(file, keyword, textureNameFrom(image->path, directory));
}

void putMaterial(AsyncFileWriter& file, const Material& m, const RefString& directory)
{
    putTextLine(file, "newmtl ", m.name);
    file.putString("    d ");
    putNumber(file, m.dissolve);
    file.putString("\r\n    illum 2\r\n");
    putColorLine(file, "    Kd ", m.diffuse);
    putColorLine(file, "    Ka ", m.ambient);
    putColorLine(file, "    Ks ", m.specular);
    putColorLine(file, "    Tf ", m.transmission);
    if (m.shininess != 0 && !std::isnan(m.shininess)) {
        file.putString("    Ns ");
        putNumber(file, m.shininess);
        file.putString("\r\n");
    }
    // The refraction index when it is not the default 1 and the MTL reader
    // takes it back (0.001 to 100; NaN fails both tests).
    if (m.opticalDensity != 1.0f && m.opticalDensity >= 0.001f && m.opticalDensity <= 100.0f) {
        file.putString("    Ni ");
        putNumber(file, m.opticalDensity);
        file.putString("\r\n");
    }
    putMapLine(file, "    map_Kd ", m.diffuseMap, directory);
    putMapLine(file, "    map_Ka ", m.ambientMap, directory);
    putMapLine(file, "    map_Ks ", m.specularMap, directory);
}

}  // namespace

bool writeMtlFile(ObjFileWriter& w, const MaterialsNode& node, const RefString& libraryName)
{
    // A copy of its own: appending to a shared string would change the
    // writer's directory too.
    WideRefString path;
    const WideRefString name = utf8ToWide(libraryName.c_str());
    bool ok = !name.empty() && path.fromUtf16(w.directory.c_str(), w.directory.length());
    for (std::uint32_t i = 0; ok && i < name.length(); ++i)
        ok = path.append(name.data()[i]);
    if (!ok) {
        if (w.sink != nullptr)
            w.sink->reportWideText(kObjExportWriteFailed, 0, 0, path.c_str());
        return false;
    }
    AsyncFileWriter* file = new (std::nothrow) AsyncFileWriter(path.c_str());
    if (file == nullptr || file->closed()) {
        if (w.sink != nullptr)
            w.sink->reportWideText(kObjExportCannotCreate, 0, 0, path.c_str());
        delete file;  // nothing was created
        return false;
    }
    const RefString directory = wideToUtf8(w.directory);
    for (std::uint32_t i = 0; i < node.materials.count; ++i)
        putMaterial(*file, *node.materials.items[i], directory);
    ObjFileWriter::PendingLibrary pending;
    pending.file = file;
    pending.path = path;
    if (!file->finish() || !w.pendingLibraries.pushBack(static_cast<ObjFileWriter::PendingLibrary&&>(pending))) {
        if (w.sink != nullptr)
            w.sink->reportWideText(kObjExportWriteFailed, 0, 0, path.c_str());
        file->discard();
        delete file;
        return false;
    }
    return true;
}

bool commitMaterialLibraries(ObjFileWriter& w)
{
    bool ok = true;
    for (ObjFileWriter::PendingLibrary& pending : w.pendingLibraries) {
        if (ok && !pending.file->close()) {
            ok = false;
            if (w.sink != nullptr)
                w.sink->reportWideText(kObjExportWriteFailed, 0, 0, pending.path.c_str());
        }
        pending.file->discard();  // nothing to do once closed
        delete pending.file;
        pending.file = nullptr;
    }
    w.pendingLibraries.clear();
    return ok;
}

void discardMaterialLibraries(ObjFileWriter& w)
{
    for (ObjFileWriter::PendingLibrary& pending : w.pendingLibraries) {
        pending.file->discard();
        delete pending.file;
        pending.file = nullptr;
    }
    w.pendingLibraries.clear();
}

bool writeMaterialLibraries(ObjFileWriter& w, SceneNode* root, AsyncFileWriter& objFile)
{
    PooledArray<LibraryEntry> entries;
    if (!collectLibraries(w, root, entries) || !chooseNewNames(w, entries))
        return false;
    bool ok = true;
    for (const LibraryEntry& e : entries) {
        if (e.write && !writeMtlFile(w, *e.node, e.name)) {
            ok = false;
            break;
        }
        putTextLine(objFile, "mtllib ", e.name);
    }
    return ok;
}
