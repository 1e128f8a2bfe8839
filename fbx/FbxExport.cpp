/*
 * Refuses every export: reports one fixed message when a sink is given, then returns false.
 */
#include "fbx/FbxExport.h"

#include "fbx/FbxFormats.h"
#include "formats/MessageSink.h"

bool exportFbxModel(SceneNode*, const char16_t*, FbxFileKind, MessageSink* sink, ProgressRecord*)
{
    if (sink != nullptr) sink->reportText(kFbxWriterError, 0, 0, "FBX and DAE export are not built yet");
    return false;
}
