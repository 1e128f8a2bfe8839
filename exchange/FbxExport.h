// Writing a model as FBX (binary or ASCII) or COLLADA through Assimp.
#pragma once

#include <cstdint>

class MessageSink;
class ProgressRecord;
class SceneNode;

enum class FbxFileKind : std::uint8_t {
    BinaryFbx,
    AsciiFbx,
    Collada,
};

// Writes the one model group under root (the scene's "Models" group) to
// path (UTF-16). True on success; a failure reports a message to sink (may
// be null) and leaves no file behind, an existing file keeping its bytes.
bool exportFbxModel(SceneNode* root, const char16_t* path, FbxFileKind kind, MessageSink* sink,
                    ProgressRecord* progress);
