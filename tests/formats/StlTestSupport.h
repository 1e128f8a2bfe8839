// Helpers of the STL tests: fixture files, imports through the registry and
// a look at the messages and the mesh that come back.
#pragma once

#include "tests/TestTmp.h"
#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace stltest {

inline std::string tempPath(const std::string& name)
{
    const char* dir = qvTestTmp();
    // Every test uses names of its own, so tests may run side by side.
    return std::string(dir != nullptr ? dir : "/tmp") + "/stl_" + name;
}

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline std::string writeFile(const std::string& name, const std::string& bytes)
{
    const std::string path = tempPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

inline std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void putU32(std::string& out, std::uint32_t v)
{
    for (int b = 0; b < 4; ++b) out.push_back(char(v >> (8 * b)));
}
inline void putF32(std::string& out, float f)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    putU32(out, bits);
}

struct P3 {
    float x, y, z;
};

// A binary STL: header text padded to 80 bytes, the count word, records.
struct BinaryFacet {
    float corner[3][3];
};
inline std::string binaryStl(const std::string& headerText, std::uint32_t count, const std::vector<BinaryFacet>& facets)
{
    std::string out = headerText;
    out.resize(80, '\0');
    putU32(out, count);
    for (const BinaryFacet& f : facets) {
        for (int i = 0; i < 3; ++i) putF32(out, 0.0f);
        for (const auto& c : f.corner)
            for (float x : c) putF32(out, x);
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// Index and line of each message, in order.
struct Message {
    int index;
    int line;
    bool operator==(const Message& o) const { return index == o.index && line == o.line; }
};

struct Imported {
    ImportContext context;
    SceneNode* node = nullptr;
    std::vector<Message> messages;

    Imported() = default;
    Imported(const Imported&) = delete;
    ~Imported() { delete node; }

    int count(int index) const
    {
        int n = 0;
        for (const Message& m : messages) n += m.index == index;
        return n;
    }
    std::vector<int> indices() const
    {
        std::vector<int> out;
        for (const Message& m : messages) out.push_back(m.index);
        return out;
    }
    // The log's entries as the program prints them.
    std::vector<std::string> lines() const
    {
        std::vector<std::string> out;
        for (const MessageEntry* e = context.log.first(); e != nullptr; e = context.log.next(e)) {
            RefString line;
            describeEntry(*e, LogOrigin::Import, line);
            out.emplace_back(line.c_str(), line.length());
        }
        return out;
    }
    MeshNode* meshNode() const
    {
        GroupNode* group = node != nullptr ? node->asGroup() : nullptr;
        if (group == nullptr) return nullptr;
        SceneNode* child = group->firstChild();
        return child != nullptr && child->tag == node_tags::Mesh ? static_cast<MeshNode*>(child) : nullptr;
    }
    MeshBase* mesh() const
    {
        MeshNode* n = meshNode();
        return n != nullptr ? n->binding.mesh : nullptr;
    }
};

inline void import(Imported& result, const std::string& path, std::uint8_t doublePrecision = 0)
{
    const std::u16string w = wide(path);
    result.node = importFile(result.context, "stl", w.c_str(), doublePrecision ? Precision::Double : Precision::Single);
    for (const MessageEntry* e = result.context.log.first(); e != nullptr; e = result.context.log.next(e))
        result.messages.push_back({int(e->messageIndex()), e->line});
}

inline std::string sharedData(const std::string& relative) { return std::string(QV_SHARED_DATA) + "/" + relative; }
inline std::string testData(const std::string& relative) { return std::string(QV_TEST_DATA) + "/" + relative; }

}  // namespace stltest
