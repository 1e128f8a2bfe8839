// Helpers of the OBJ and MTL reader tests: fixture files, imports through
// the registry and a look at the scene nodes and messages that come back.
#pragma once

#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "tests/TestTmp.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace objtest {

inline std::string tempDir()
{
    const char* dir = qvTestTmp();
    return dir != nullptr ? dir : "/tmp";
}

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Writes bytes to a file under the test's temporary directory; returns its path.
inline std::string writeFile(const std::string& name, const std::string& bytes)
{
    const std::string path = tempDir() + "/" + name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return path;
}

inline std::string str(const RefString& s) { return std::string(s.c_str(), s.length()); }

// One message of a log: registry extension, message index, line.
struct Message {
    std::string extension;
    int index;
    int line;
    bool operator==(const Message& o) const { return extension == o.extension && index == o.index && line == o.line; }
};

inline std::vector<Message> messagesOf(const MessageLog& log)
{
    std::vector<Message> out;
    for (const MessageEntry* e = log.first(); e != nullptr; e = log.next(e))
        out.push_back({importerExtension(e->id), int(e->messageIndex()), e->line});
    return out;
}

inline int countIndex(const std::vector<Message>& messages, const char* extension, int index)
{
    int n = 0;
    for (const Message& m : messages)
        n += m.extension == extension && m.index == index;
    return n;
}

// An import through the registry, owning its result.
struct Imported {
    ImportContext context;
    SceneNode* node = nullptr;
    std::vector<Message> messages;

    Imported() = default;
    Imported(const Imported&) = delete;
    ~Imported() { delete node; }

    GroupNode* group() const { return node != nullptr ? node->asGroup() : nullptr; }
};

inline void import(Imported& result, const std::string& path, std::uint8_t doublePrecision = 0,
                   const char* extension = nullptr)
{
    const std::u16string w = wide(path);
    result.node =
        importFile(result.context, extension, w.c_str(), doublePrecision ? Precision::Double : Precision::Single);
    result.messages = messagesOf(result.context.log);
}

// Children of a group, in order.
inline std::vector<SceneNode*> childrenOf(const SceneNode* node)
{
    std::vector<SceneNode*> out;
    const GroupNode* g = node != nullptr ? node->asGroup() : nullptr;
    if (g == nullptr)
        return out;
    for (SceneNode* c = g->firstChild(); c != nullptr; c = c->nextSibling())
        out.push_back(c);
    return out;
}

// The first child with that type tag and name (any name when name is null).
inline SceneNode* childNamed(const SceneNode* node, std::uint32_t tag, const char* name = nullptr)
{
    for (SceneNode* c : childrenOf(node))
        if (c->tag == tag && (name == nullptr || str(c->name) == name))
            return c;
    return nullptr;
}

// Every MeshNode in the subtree, depth first.
inline void collectMeshNodes(const SceneNode* node, std::vector<MeshNode*>& out)
{
    for (SceneNode* c : childrenOf(node)) {
        if (c->tag == node_tags::Mesh)
            out.push_back(static_cast<MeshNode*>(c));
        else
            collectMeshNodes(c, out);
    }
}

inline std::vector<MeshNode*> meshNodesOf(const SceneNode* node)
{
    std::vector<MeshNode*> out;
    collectMeshNodes(node, out);
    return out;
}

// The vertices of face f of a mesh, as positions read back (x of each).
inline std::vector<std::uint32_t> faceVertices(const MeshBase& mesh, std::uint32_t f)
{
    std::uint32_t a = 0, b = 0, c = 0;
    mesh.topology().getFaceVertices(f, a, b, c);
    return {a, b, c};
}

}  // namespace objtest
