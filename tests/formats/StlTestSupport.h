// Helpers of the STL tests: fixture files, imports through the registry and
// a look at the messages and the mesh that come back.
#pragma once

#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "tests/TestTmp.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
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
    for (int b = 0; b < 4; ++b)
        out.push_back(char(v >> (8 * b)));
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
        for (int i = 0; i < 3; ++i)
            putF32(out, 0.0f);
        for (const auto& c : f.corner)
            for (float x : c)
                putF32(out, x);
        out.push_back(0);
        out.push_back(0);
    }
    return out;
}

// A float of random bits that is a finite number: the values spread over
// the whole float range, as the bytes of a damaged file do.
inline float randomFiniteFloat(std::mt19937& rng)
{
    for (;;) {
        const float f = std::bit_cast<float>(std::uint32_t(rng()));
        if (std::isfinite(f))
            return f;
    }
}

// A binary STL of `count` facets whose corners are random finite floats.
inline std::string randomBitsStl(std::uint32_t count, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<BinaryFacet> facets(count);
    for (BinaryFacet& f : facets)
        for (auto& c : f.corner)
            for (float& x : c)
                x = randomFiniteFloat(rng);
    return binaryStl("random bits", count, facets);
}

// What the reader makes of a binary STL, worked out by hash: the records the
// count word names (as far as the file holds them) without those with a
// coordinate that is not a finite number; the distinct corner positions in
// order of first appearance from the last facet back to the first (corners
// 0, 1, 2); the facets without two corners at one position.
struct ExpectedWeld {
    std::vector<std::array<float, 3>> positions;
    std::uint32_t faces = 0;
};
inline ExpectedWeld expectedBinaryWeld(const std::string& bytes)
{
    auto f32 = [&](std::size_t at) {
        std::uint32_t bits = 0;
        for (int b = 3; b >= 0; --b)
            bits = bits << 8 | std::uint8_t(bytes[at + std::size_t(b)]);
        return std::bit_cast<float>(bits);
    };
    std::uint32_t count = 0;
    for (int b = 3; b >= 0; --b)
        count = count << 8 | std::uint8_t(bytes[80 + std::size_t(b)]);
    const std::size_t available = (bytes.size() - 84) / 50 + ((bytes.size() - 84) % 50 >= 48 ? 1 : 0);
    const std::size_t n = count != 0 && count < available ? count : available;
    // Equal coordinates have equal bits once -0 is taken as +0.
    auto bitsOf = [](float x) { return x == 0.0f ? 0u : std::bit_cast<std::uint32_t>(x); };
    struct KeyHash {
        std::size_t operator()(const std::array<std::uint32_t, 3>& k) const
        {
            const std::uint64_t mixed = (std::uint64_t(k[0]) * 0x9E3779B97F4A7C15ull) ^ (std::uint64_t(k[1]) << 21) ^
                                        (std::uint64_t(k[2]) << 42) ^ k[2];
            return std::hash<std::uint64_t>()(mixed);
        }
    };
    std::unordered_map<std::array<std::uint32_t, 3>, std::uint32_t, KeyHash> index;
    ExpectedWeld out;
    for (std::size_t f = n; f-- > 0;) {
        float corner[3][3];
        bool finite = true;
        for (int k = 0; k < 9; ++k) {
            corner[k / 3][k % 3] = f32(84 + 50 * f + 12 + 4 * std::size_t(k));
            finite = finite && std::isfinite(corner[k / 3][k % 3]);
        }
        if (!finite)
            continue;
        std::uint32_t v[3];
        for (int k = 0; k < 3; ++k) {
            const std::array<std::uint32_t, 3> key{bitsOf(corner[k][0]), bitsOf(corner[k][1]), bitsOf(corner[k][2])};
            const auto [it, added] = index.emplace(key, std::uint32_t(out.positions.size()));
            if (added)
                out.positions.push_back({corner[k][0], corner[k][1], corner[k][2]});
            v[k] = it->second;
        }
        out.faces += v[0] != v[1] && v[1] != v[2] && v[0] != v[2];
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
        for (const Message& m : messages)
            n += m.index == index;
        return n;
    }
    std::vector<int> indices() const
    {
        std::vector<int> out;
        for (const Message& m : messages)
            out.push_back(m.index);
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
        if (group == nullptr)
            return nullptr;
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
