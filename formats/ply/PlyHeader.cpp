// The PLY header: "ply", then keyword lines up to "end_header".
//
//   ply
//   format binary_little_endian 1.0
//   comment ...
//   element vertex 8
//   property float x
//   property list uchar int vertex_indices
//   end_header
//
// Keywords are tested by their leading letters, case-sensitive, in the order
// end_header, format, comment, element, property; other lines (obj_info and
// the like) are skipped. Element and property names are whole words.
#include "formats/ply/PlyReader.h"

#include "formats/ImportSteps.h"
#include "formats/ReaderInput.h"
#include "model/SceneNode.h"
#include "runtime/AsyncFileReader.h"

#include <cstring>

namespace {

const char* const kMessages[kPlyMessageCount] = {
    "cannot open input file: %1",
    "unexpected end of file in the header (no end_header line)",
    "invalid PLY file",
    "invalid format definition",
    "invalid element count: %1",
    "the header declares more records than the file can hold",
    "unexpected end of file in element %1",
    "the vertex element has no x, y and z properties",
    "invalid list count (negative, or longer than the rest of the file)",
    "the number of faces exceeded %1 (%2 found)",
    "not enough memory to read the file",
    "invalid vertex index",
    "invalid vertex coordinates",
    "face has less than 3 vertices",
    "face has identical vertex indices",
    "invalid property Type",
    "error reading the file: %1",
    "element %1 was not read: faces come only from the vertex_indices list of the face element",
    "element '%1': %2 of %3 records read",
    "unused message 19",
    "unused message 20",
    "unused message 21",
    "unused message 22",
    "unused message 23",
};

inline bool isBlank(char c) { return c == ' ' || c == '\t'; }

const char* skipBlanks(const char* p)
{
    while (isBlank(*p))
        ++p;
    return p;
}

bool startsWith(const char* text, const char* word, std::size_t length)
{
    return std::strncmp(text, word, length) == 0;
}

template <std::size_t N>
bool startsWith(const char* text, const char (&word)[N])
{
    return startsWith(text, word, N - 1);
}

// The text after a word that must be followed by a blank or the end.
bool takeWord(const char*& cursor, const char* word, std::size_t length)
{
    if (!startsWith(cursor, word, length))
        return false;
    const char after = cursor[length];
    if (after != 0 && !isBlank(after))
        return false;
    cursor += length;
    return true;
}

// A non-negative element count: optional '+', decimal digits, up to the
// next blank or the end. False for a sign '-', for no digit, for trailing
// characters and for a value above INT32_MAX.
bool parseCount(const char* text, std::int32_t& count)
{
    const char* p = skipBlanks(text);
    if (*p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    std::int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0x7FFFFFFF)
            return false;
    }
    if (*skipBlanks(p) != 0)
        return false;
    count = std::int32_t(value);
    return true;
}

// Leading letters of the format word (the version after it is not read).
bool parseFormat(const char* text, PlyReader::Format& format)
{
    const char* p = skipBlanks(text);
    if (takeWord(p, "ascii", 5))
        format = PlyReader::Format::Ascii;
    else if (takeWord(p, "binary_little_endian", 20))
        format = PlyReader::Format::BinaryLittleEndian;
    else if (takeWord(p, "binary_big_endian", 17))
        format = PlyReader::Format::BinaryBigEndian;
    else
        return false;
    return true;
}

}  // namespace

const char* plyMessageText(std::uint16_t index) { return index < kPlyMessageCount ? kMessages[index] : ""; }

std::uint32_t plyTypeWidth(PlyType type)
{
    static const std::uint8_t kWidths[9] = {0, 1, 1, 2, 2, 4, 4, 4, 8};
    return type <= kPlyFloat64 ? kWidths[type] : 0;
}

PlyType parsePlyType(const char*& cursor)
{
    struct Name {
        const char* text;
        std::uint8_t length;
        PlyType type;
    };
    static const Name kNames[] = {
        {"int8", 4, kPlyInt8},       {"char", 4, kPlyInt8},       {"uint8", 5, kPlyUint8},   {"uchar", 5, kPlyUint8},
        {"int16", 5, kPlyInt16},     {"short", 5, kPlyInt16},     {"uint16", 6, kPlyUint16}, {"ushort", 6, kPlyUint16},
        {"int32", 5, kPlyInt32},     {"int", 3, kPlyInt32},       {"uint32", 6, kPlyUint32}, {"uint", 4, kPlyUint32},
        {"float32", 7, kPlyFloat32}, {"float64", 7, kPlyFloat64}, {"float", 5, kPlyFloat32}, {"double", 6, kPlyFloat64},
    };
    for (const Name& name : kNames) {
        if (takeWord(cursor, name.text, name.length))
            return name.type;
    }
    return kPlyUnknown;
}

PlyRole plyPropertyRole(const char* name, std::uint32_t length)
{
    if (length == 1) {
        if (name[0] == 'x')
            return PlyRole::X;
        if (name[0] == 'y')
            return PlyRole::Y;
        if (name[0] == 'z')
            return PlyRole::Z;
        return PlyRole::None;
    }
    if ((length == 14 && std::memcmp(name, "vertex_indices", 14) == 0) ||
        (length == 12 && std::memcmp(name, "vertex_index", 12) == 0))
        return PlyRole::VertexIndices;
    return PlyRole::None;
}

PlyReader::PlyReader(MessageSink* sink, ProgressRecord* progressRecord)
    : reporter(sink, kPlyMessageCount), progress(progressRecord)
{}

PlyReader::~PlyReader()
{
    // A model not handed out (the import stopped before finishModel).
    if (model != nullptr) {
        closeLinks();
        delete model;
    }
}

// "element <name> <count>": the name is the word up to the first blank.
bool PlyReader::parseElementLine(const char* text, const RefString& line)
{
    const char* nameStart = skipBlanks(text);
    const char* nameEnd = nameStart;
    while (*nameEnd != 0 && !isBlank(*nameEnd))
        ++nameEnd;
    std::int32_t count = 0;
    if (!parseCount(nameEnd, count)) {
        reporter.reportText(kPlyInvalidCount, 0, 0, line.c_str());
        return false;
    }
    PlyElement* element = elements.emplaceBack();
    if (element == nullptr || !element->name.fromBytes(nameStart, std::uint32_t(nameEnd - nameStart))) {
        outOfMemory = true;
        reporter.report(kPlyOutOfMemory, 0);
        return false;
    }
    element->count = count;
    const std::int32_t index = std::int32_t(elements.count - 1);
    if (element->name.equals("vertex"))
        vertexElement = index;
    if (element->name.equals("face"))
        faceElement = index;
    return true;
}

// "property <type> <name>" or "property list <count type> <item type> <name>".
void PlyReader::parsePropertyLine(const char* text)
{
    if (elements.count == 0)
        return;  // before any element: ignored
    PlyElement& element = elements.back();
    PlyProperty* property = element.properties.emplaceBack();
    if (property == nullptr) {
        outOfMemory = true;
        return;
    }
    const char* p = skipBlanks(text);
    bool known = true;
    if (takeWord(p, "list", 4)) {
        property->isList = 1;
        p = skipBlanks(p);
        property->countType = parsePlyType(p);
        p = skipBlanks(p);
        property->type = parsePlyType(p);
        // A list count of a floating type is no count.
        known = property->countType != kPlyUnknown && property->countType != kPlyFloat32 &&
                property->countType != kPlyFloat64 && property->type != kPlyUnknown;
    } else {
        property->type = parsePlyType(p);
        known = property->type != kPlyUnknown;
    }
    p = skipBlanks(p);
    // Trailing blanks (and a stray CR) are no part of the name: "x " is x.
    const char* end = p + std::strlen(p);
    while (end != p && (isBlank(end[-1]) || end[-1] == '\r'))
        --end;
    if (!property->name.fromBytes(p, std::uint32_t(end - p)))
        outOfMemory = true;
    property->role = plyPropertyRole(p, std::uint32_t(end - p));
    if (property->isList && property->role == PlyRole::VertexIndices && property->countType == kPlyUint8 &&
        (property->type == kPlyInt32 || property->type == kPlyUint32))
        property->fastIndexList = 1;
    if (!known) {
        property->type = kPlyUnknown;
        reporter.report(kPlyInvalidPropertyType, 0);
    }
}

bool PlyReader::readHeader(ReaderInput& in, const char16_t* path)
{
    MessageSink* sink = reporter.sink();
    if (!hasInput(in.file, path, reporter, kPlyCannotOpen))
        return false;
    RefString line;
    readHeaderLine(in, line);
    if (!line.equals("ply")) {
        if (sink != nullptr)
            sink->reportWideText(kPlyInvalidFile, 0, 0, path);
        return false;
    }
    // Several format lines: ascii wins over binary, big-endian over
    // little-endian; without any, the body is binary little-endian.
    bool asciiSeen = false;
    bool bigEndianSeen = false;
    for (;;) {
        if (in.atEnd()) {
            // The file ended before "end_header" (or the stream failed).
            if (in.file.failed())
                reportStreamFailure(in);
            else
                reporter.report(kPlyHeaderNotEnded, 0);
            return false;
        }
        readHeaderLine(in, line);
        const char* text = skipBlanks(line.c_str());
        if (*text == 0)
            continue;  // empty and blank lines
        if (startsWith(text, "end_header"))
            break;
        if (startsWith(text, "format")) {
            Format f = Format::BinaryLittleEndian;
            if (!parseFormat(text + 6, f)) {
                if (sink != nullptr)
                    sink->reportWideText(kPlyInvalidFormat, 0, 0, path);
                return false;
            }
            asciiSeen = asciiSeen || f == Format::Ascii;
            bigEndianSeen = bigEndianSeen || f == Format::BinaryBigEndian;
        } else if (startsWith(text, "comment")) {
        } else if (startsWith(text, "element")) {
            if (!parseElementLine(text + 7, line))
                return false;
        } else if (startsWith(text, "property")) {
            parsePropertyLine(text + 8);
        }
        if (outOfMemory) {
            reporter.report(kPlyOutOfMemory, 0);
            return false;
        }
    }
    format = asciiSeen ? Format::Ascii : bigEndianSeen ? Format::BinaryBigEndian : Format::BinaryLittleEndian;
    return finishHeader(in);
}

// Derives the record layouts and checks what the header declares against
// the file: x, y and z in the vertex element, and records that fit in the
// bytes after the header. Nothing is sized from a declared count before this
// check; afterwards the body reserves room for no more records than its bytes
// can hold, and its lists hold only what it really read.
bool PlyReader::finishHeader(ReaderInput& in)
{
    for (PlyElement& e : elements) {
        std::uint32_t offset = 0;
        for (std::uint32_t i = 0; i < e.properties.count; ++i) {
            const PlyProperty& p = e.properties.items[i];
            if (p.type == kPlyUnknown)
                e.hasUnknownType = 1;
            if (p.isList) {
                e.hasLists = 1;
                e.minRecordSize += plyTypeWidth(p.countType);
                if (p.role == PlyRole::VertexIndices && e.indexList < 0)
                    e.indexList = std::int32_t(i);
                continue;
            }
            const std::uint32_t w = plyTypeWidth(p.type);
            if (p.role == PlyRole::X || p.role == PlyRole::Y || p.role == PlyRole::Z) {
                const int k = int(p.role) - int(PlyRole::X);
                if (e.xyz[k] < 0 && p.type != kPlyUnknown) {
                    e.xyz[k] = std::int32_t(i);
                    e.xyzOffset[k] = offset;
                }
            }
            offset += w;
            e.minRecordSize += w;
        }
        e.recordSize = offset;
    }
    if (vertexElement >= 0) {
        const PlyElement& v = elements.items[vertexElement];
        if (v.xyz[0] < 0 || v.xyz[1] < 0 || v.xyz[2] < 0) {
            reporter.report(kPlyNoVertexXyz, 0);
            return false;
        }
    }
    // Faces the reader does not take (triangle strips, an earlier face
    // element, a binary face element without an index list; an ascii one
    // reads its lines' leading list) are named, so that a model without
    // faces does not pass for a point set.
    for (std::uint32_t i = 0; i < elements.count; ++i) {
        const PlyElement& e = elements.items[i];
        if (e.count == 0 || std::int32_t(i) == vertexElement)
            continue;
        const bool faces = std::int32_t(i) == faceElement;
        if ((faces && e.indexList < 0 && format != Format::Ascii) || (!faces && e.indexList >= 0))
            reporter.reportText(kPlyElementNotRead, 0, 0, e.name.c_str());
    }
    // Bytes the body can hold: the file's size less what the header took
    // (a byte read ahead by the line reader is still body).
    const std::uint64_t size = std::uint64_t(in.file.fileSize());
    const std::uint64_t used = in.consumed() - (in.hasPushedBack ? 1u : 0u);
    bodyBytesAvailable = size > used ? size - used : 0;
    // Each ascii record takes at least one byte, each binary record at least
    // its scalars and list counts.
    std::uint64_t needed = 0;
    for (const PlyElement& e : elements) {
        const std::uint64_t perRecord = format == Format::Ascii ? 1u : (e.minRecordSize == 0 ? 0u : e.minRecordSize);
        needed += perRecord * std::uint64_t(e.count);
    }
    if (needed > bodyBytesAvailable)
        reporter.report(kPlyCountsExceedFile, 0);
    return true;
}

void PlyReader::reportTruncated(const PlyElement& element, std::uint32_t recordsRead, std::uint32_t line)
{
    reporter.reportTextAndNumbers(kPlyRecordsRead, std::int32_t(line), element.name.c_str(), std::int32_t(recordsRead),
                                  element.count);
}

void PlyReader::reportStreamFailure(ReaderInput& in) { reporter.reportText(kPlyReadError, 0, 0, in.file.message()); }
