// Descriptors for formats that this build cannot read or write.
//
// They keep a format's place in its registry (the place is the registry
// index inside every message id) while the format itself is missing: an
// import or export reports the format's "not available" message with the
// file's path, and fails.
#pragma once

#include "formats/Registry.h"

#include <cstdint>

class UnavailableImporter final : public Importer {
public:
    // messages: the format's table (static texts); notAvailable: the index of
    // the entry that says the format is not available (with "%1" for the
    // path).
    UnavailableImporter(const char* extension, const char* const* messages, std::uint16_t messageCount,
                        std::uint16_t notAvailable)
        : extension_(extension), messages_(messages), messageCount_(messageCount), notAvailable_(notAvailable)
    {
    }
    const char* extension() const override { return extension_; }
    std::uint16_t messageCount() const override { return messageCount_; }
    const char* message(std::uint16_t index) const override { return messages_[index]; }
    SceneNode* importModel(const char16_t* path, Precision, MessageSink* sink) override
    {
        if (sink != nullptr) sink->reportWideText(notAvailable_, 0, 0, path, 0);
        return nullptr;
    }

private:
    const char* extension_;
    const char* const* messages_;
    std::uint16_t messageCount_;
    std::uint16_t notAvailable_;
};

class UnavailableExporter final : public Exporter {
public:
    UnavailableExporter(const char* extension, const char* const* messages, std::uint16_t messageCount,
                        std::uint16_t notAvailable)
        : extension_(extension), messages_(messages), messageCount_(messageCount), notAvailable_(notAvailable)
    {
    }
    const char* extension() const override { return extension_; }
    std::uint16_t messageCount() const override { return messageCount_; }
    const char* message(std::uint16_t index) const override { return messages_[index]; }
    bool exportModel(SceneNode*, const char16_t* path, MessageSink* sink) override
    {
        if (sink != nullptr) sink->reportWideText(notAvailable_, 0, 0, path, 0);
        return false;
    }

private:
    const char* extension_;
    const char* const* messages_;
    std::uint16_t messageCount_;
    std::uint16_t notAvailable_;
};
