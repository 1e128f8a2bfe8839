// Wavefront material libraries (.mtl).
//
// A statement is chosen by the first character after leading spaces and
// tabs, then by keywords compared as prefixes, case-sensitively and in a
// fixed order; no separator is needed after a keyword ("Kd0.5 0.5 0.5" is a
// Kd statement, and every line whose first character is 'd' is an opacity
// statement). After the keyword, spaces and tabs are skipped; the rest of
// the line is the statement's text. Statement errors are reported with the
// line number, leave the current material unchanged and never end the read.
#include "formats/obj/MtlReader.h"

#include "formats/BuiltinFormats.h"
#include "formats/ReaderInput.h"
#include "formats/Registry.h"
#include "formats/TextUtil.h"
#include "formats/TextureImages.h"
#include "formats/obj/ObjPaths.h"
#include "model/Material.h"
#include "model/SceneNode.h"
#include "runtime/AsyncFileReader.h"

#include <cmath>
#include <cstring>

namespace {

// The first number of the text, read without the process locale (a German
// locale would read "0.5" as 0 through sscanf). False when none starts there.
bool readFirstNumber(const char* text, float& value)
{
    float values[2];
    if (parseFloats2(text, values) == 0)
        return false;
    value = values[0];
    return true;
}

const char* const kMtlMessages[kMtlMessageCount] = {
    "cannot open input file: %1",
    "unknown statement",
    "no material is defined by newmtl",
    "no file name is specified",
    "(reserved)",
    "xyz statement is not supported",
    "spectral statement is not supported",
    "halo statement is not supported",
    "rgb values are not valid",
    "opacity factor is not valid",
    "specular exponent is not valid",
    "refraction factor is not valid",
};

enum class Statement {
    Ignored,      // known, no effect (Ke, Tr, bump, illum, map_Ns, map_d, map_bump)
    Color,        // Ka, Kd, Ks, Tf
    Opacity,      // d
    Specular,     // Ns
    Refraction,   // Ni
    Texture,      // map_Ka, map_Kd, map_Ks
    NewMaterial,  // newmtl
    Unknown,
};

struct Recognised {
    Statement statement = Statement::Unknown;
    const char* text = nullptr;  // after the keyword and its blanks
    float* Material::*color = nullptr;
    ImageData* Material::*map = nullptr;
};

bool startsWith(const char* text, const char* keyword)
{
    return std::strncmp(text, keyword, std::strlen(keyword)) == 0;
}

const char* skipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// The recognition table: first character, then keywords in order.
Recognised recognise(const char* p)
{
    struct Entry {
        const char* keyword;
        Statement statement;
        float* Material::*color;
        ImageData* Material::*map;
    };
    static const Entry kEntries[] = {
        {"Ka", Statement::Color, &Material::ambient, nullptr},
        {"Kd", Statement::Color, &Material::diffuse, nullptr},
        {"Ks", Statement::Color, &Material::specular, nullptr},
        {"Ke", Statement::Ignored, nullptr, nullptr},
        {"Ns", Statement::Specular, nullptr, nullptr},
        {"Ni", Statement::Refraction, nullptr, nullptr},
        {"Tf", Statement::Color, &Material::transmission, nullptr},
        {"Tr", Statement::Ignored, nullptr, nullptr},
        {"bump", Statement::Ignored, nullptr, nullptr},
        {"d", Statement::Opacity, nullptr, nullptr},
        {"illum", Statement::Ignored, nullptr, nullptr},
        {"map_Ka", Statement::Texture, nullptr, &Material::ambientMap},
        {"map_Kd", Statement::Texture, nullptr, &Material::diffuseMap},
        {"map_Ks", Statement::Texture, nullptr, &Material::specularMap},
        {"map_Ns", Statement::Ignored, nullptr, nullptr},
        {"map_d", Statement::Ignored, nullptr, nullptr},
        {"map_bump", Statement::Ignored, nullptr, nullptr},
        {"newmtl", Statement::NewMaterial, nullptr, nullptr},
    };
    Recognised r;
    for (const Entry& e : kEntries) {
        if (e.keyword[0] != p[0] || !startsWith(p, e.keyword))
            continue;
        r.statement = e.statement;
        r.text = skipBlanks(p + std::strlen(e.keyword));
        r.color = e.color;
        r.map = e.map;
        return r;
    }
    return r;
}

class MtlReader {
public:
    MtlReader(MessageSink* sink) : reporter_(sink, kMtlMessageCount) {}
    ~MtlReader() { delete result_; }

    MaterialsNode* parseMtlFile(const char16_t* path);

private:
    void handle(const char* line);
    void newMaterial(const char* text);
    void readColor(const char* text, float*& record);
    void readOpacity(const char* text);
    void readTexture(const char* text, ImageData*& slot);
    void report(MtlMessage index) { reporter_.report(index, std::int32_t(line_)); }

    MessageReporter reporter_;
    MaterialsNode* result_ = nullptr;
    Material* current_ = nullptr;
    std::uint32_t line_ = 0;
    WideRefString directory_;
    bool outOfMemory_ = false;
};

MaterialsNode* MtlReader::parseMtlFile(const char16_t* path)
{
    AsyncFileReader file(path);
    if (file.atEnd()) {
        // An empty library is no error: it just defines nothing.
        if (file.failed())
            reporter_.reportWideText(kMtlCannotOpen, 0, 0, path, 0);
        return nullptr;
    }
    directory_ = directoryOf(path);
    ReaderInput in(file);
    RefString line;
    while (!in.atEnd() && !outOfMemory_) {
        readLine(in, line);
        ++line_;
        handle(line.c_str());
    }
    MaterialsNode* result = outOfMemory_ ? nullptr : result_;
    if (result != nullptr)
        result_ = nullptr;
    return result;
}

void MtlReader::handle(const char* line)
{
    const char* p = skipBlanks(line);
    if (*p == 0 || *p == '#')
        return;
    const Recognised r = recognise(p);
    if (r.statement == Statement::Unknown)
        return report(kMtlUnknownStatement);
    if (r.statement == Statement::NewMaterial)
        return newMaterial(r.text);
    if (current_ == nullptr)
        return report(kMtlNoMaterial);

    float value = 0.0f;
    switch (r.statement) {
    case Statement::Color: return readColor(r.text, current_->*r.color);
    case Statement::Opacity: return readOpacity(r.text);
    case Statement::Specular:
        if (readFirstNumber(r.text, value) && value >= 0.0f && value <= 100000.0f)
            current_->shininess = value;
        else
            report(kMtlBadSpecularExponent);
        return;
    case Statement::Refraction:
        // NaN fails both comparisons.
        if (readFirstNumber(r.text, value) && value >= 0.001f && value <= 100.0f)
            current_->opticalDensity = value;
        else
            report(kMtlBadRefraction);
        return;
    case Statement::Texture: return readTexture(r.text, current_->*r.map);
    default: return;
    }
}

// The name is the text to the end of the line, trailing blanks included; it
// may be empty, and a repeated name makes a second material.
void MtlReader::newMaterial(const char* text)
{
    if (result_ == nullptr) {
        result_ = new MaterialsNode();
        if (result_ == nullptr) {
            outOfMemory_ = true;
            return;
        }
    }
    Material* material = new Material();
    if (material == nullptr) {
        outOfMemory_ = true;
        return;
    }
    material->name = RefString(text);
    const bool added = result_->addMaterial(material);
    NodePayload::release(material);
    if (!added) {
        outOfMemory_ = true;
        return;
    }
    current_ = material;
}

void MtlReader::readColor(const char* text, float*& record)
{
    if (startsWith(text, "xyz"))
        return report(kMtlXyz);
    if (startsWith(text, "spectral"))
        return report(kMtlSpectral);
    float rgb[3];
    if (parseFloats3(text, rgb) != 3)
        return report(kMtlBadRgb);
    if (record != nullptr) {
        record[0] = rgb[0];
        record[1] = rgb[1];
        record[2] = rgb[2];
        return;
    }
    // A failed allocation leaves the colour absent.
    (void)Material::setColor(record, rgb[0], rgb[1], rgb[2], 1.0f);
}

// "d -halo factor" is not supported. Any other text must be one number in
// 0..1; a negative factor is rejected rather than read without its sign.
void MtlReader::readOpacity(const char* text)
{
    if (text[0] == '-' && startsWith(text + 1, "halo"))
        return report(kMtlHalo);
    float value = 0.0f;
    if (readFirstNumber(text, value) && value >= 0.0f && value <= 1.0f)
        current_->dissolve = value;
    else
        report(kMtlBadOpacity);
}

// The whole text is the file name (options such as -s are not recognised).
// Only the path is kept; the pixels are read on first use.
void MtlReader::readTexture(const char* text, ImageData*& slot)
{
    if (*text == 0)
        return report(kMtlNoFileName);
    const WideRefString path = namedFilePath(directory_.c_str(), text, std::uint32_t(std::strlen(text)));
    ImageNode* node = loadImage(path);
    if (node == nullptr)
        return;
    Material::setMap(slot, node->image);
    delete node;
}

class MtlImporter final : public Importer {
public:
    const char* extension() const override { return "mtl"; }
    std::uint16_t messageCount() const override { return kMtlMessageCount; }
    const char* message(std::uint16_t index) const override { return kMtlMessages[index]; }
    SceneNode* importModel(const char16_t* path, Precision, MessageSink* sink) override
    {
        return importMtlFile(path, sink);
    }
};

}  // namespace

MaterialsNode* importMtlFile(const char16_t* path, MessageSink* sink)
{
    MtlReader reader(sink);
    return reader.parseMtlFile(path);
}

Importer* importerMtl()
{
    static MtlImporter importer;
    return &importer;
}
