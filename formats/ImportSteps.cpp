/*
 * Opening steps for model readers: hasInput takes a file already at its end as unusable, so it
 * must run before any byte is consumed; newModelGroup names the top node.
 */
#include "formats/ImportSteps.h"

#include "formats/MessageSink.h"
#include "formats/ReaderInput.h"
#include "formats/WideText.h"
#include "model/SceneNode.h"
#include "runtime/AsyncFileReader.h"

bool hasInput(const AsyncFileReader& file, const char16_t* path, MessageReporter& reporter, std::uint16_t cannotOpen)
{
    if (!file.atEnd())
        return true;
    reporter.reportWideText(cannotOpen, 0, 0, path);
    return false;
}

GroupNode* newModelGroup(const char16_t* path)
{
    GroupNode* group = new GroupNode();
    if (group != nullptr)
        group->name = wideToUtf8(fileNameOf(path));
    return group;
}
