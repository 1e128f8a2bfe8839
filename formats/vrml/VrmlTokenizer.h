// The VRML 2.0 tokenizer: tokens, value readers and the parser's messages.
//
// The tokenizer is line based. It pulls the file one line at a time (the
// shared line-end rules of readLine) and recognises tokens in place inside
// the current line; nothing crosses a line end except the token search. It
// works on bytes: UTF-8 in names and strings passes through unchanged.
//
// Punctuation and keyword tokens are consumed by next(); identifier, number
// and string tokens are not: the position stays on their first byte and the
// caller converts them with the matching reader, which consumes them.
//
// Errors: every report sets `error`; the parse stops at the first one. The
// column of a report is the reading position minus the start of the line
// (0 at the end of the file).
#pragma once

#include "formats/vrml/VrmlDefTable.h"
#include "runtime/RefString.h"

#include <cstdint>
#include <limits>

struct ReaderInput;
class MessageSink;
class VrmlNodeCatalog;

// Token kinds; vrmlTokenName gives the text that messages quote.
enum VrmlToken : std::uint32_t {
    kVrmlNone = 0,
    kVrmlEndOfFile = 1,
    kVrmlEndOfLine = 2,  // never produced
    kVrmlDot = 3,        // never produced
    kVrmlOpenBrace = 4,
    kVrmlCloseBrace = 5,
    kVrmlOpenBracket = 6,
    kVrmlCloseBracket = 7,
    kVrmlIdentifier = 8,
    kVrmlNumber = 9,
    kVrmlString = 10,
    kVrmlDef = 11,
    kVrmlExternProto = 12,
    kVrmlFalse = 13,
    kVrmlIs = 14,
    kVrmlNull = 15,
    kVrmlProto = 16,
    kVrmlRoute = 17,
    kVrmlTo = 18,
    kVrmlTrue = 19,
    kVrmlUse = 20,
    kVrmlEventIn = 21,
    kVrmlEventOut = 22,
    kVrmlExposedField = 23,
    kVrmlField = 24,
};

const char* vrmlTokenName(std::uint32_t kind);

// Message indexes of the VRML importer's table. 0..7 belong to the parser;
// 8..12 to the scene conversion (11 is reserved and never reported); 13..15
// are the bounds this reader puts on hostile input; 16 and 17 name what the
// conversion leaves out.
enum VrmlMessage : std::uint16_t {
    kVrmlCannotOpen = 0,       // "cannot open the input file"
    kVrmlNotVrml = 1,          // "the input file is not a valid utf8 vrml file"
    kVrmlUnexpected = 2,       // "'%1' is unexpected here"
    kVrmlExpected = 3,         // "'%1' is expected here"
    kVrmlUndeclaredField = 4,  // "'%1': undeclared field"
    kVrmlFieldExists = 5,      // "'%1': field already exists"
    kVrmlUndeclaredType = 6,   // "'%1': undeclared node type"
    kVrmlUndefinedName = 7,    // "'%1': undefined node name in USE statement"
    kVrmlShortFace = 8,        // "face has less than 3 vertices (ignored)"
    kVrmlBadIndex = 9,         // "face has invalid vertex index"
    kVrmlRepeatedIndex = 10,   // "face has identical vertex indices (skipped)"
    kVrmlReserved = 11,
    kVrmlTooManyTriangles = 12,  // "the number of triangles can not exceed %1 (%2 found)"
    kVrmlOutOfRange = 13,        // "'%1': number out of range"
    kVrmlTooDeep = 14,           // "nesting deeper than %1 levels"
    kVrmlTooManyNodes = 15,      // "the model would hold more than %1 scene nodes"
    kVrmlNodeNotImported = 16,   // "'%1' nodes are not imported" (a node type, once per import)
    kVrmlFieldNotImported = 17,  // "'%1' fields are not imported" ("Type.field", once per import)
    kVrmlMessageCount = 18,
};

std::uint16_t vrmlParserMessageCount();  // 8
// Text of parser message index (0..7), null for a larger index.
const char* vrmlParserMessage(std::uint16_t index);
// Text of any importer message, null past the table.
const char* vrmlMessageText(std::uint16_t index);

// Deepest node nesting the parser accepts and the scene conversion builds.
// Every scene operation recurses once per level, so a file may not ask for
// more.
constexpr std::uint32_t kVrmlMaxNesting = 128;

class VrmlTokenizer {
public:
    // sink may be null (nothing is reported, the error flag still works).
    VrmlTokenizer(ReaderInput& input, MessageSink* sink);
    VrmlTokenizer(const VrmlTokenizer&) = delete;
    VrmlTokenizer& operator=(const VrmlTokenizer&) = delete;

    // Moves to the next line that holds a token (blank lines and lines whose
    // first non-blank byte is '#' are skipped); pos and end become null at
    // the end of the file.
    void refillLine();
    // The pushed-back kind if any, else the next token's kind.
    std::uint32_t next();
    void pushBack(std::uint32_t kind) { pushedBack = kind; }

    // Value readers at the reading position; none crosses a line end.
    RefString readIdentifier();
    // Converts a number; false (nothing consumed) when the text does not
    // begin a number.
    bool readNumber(double& value);
    // Converts an integer (decimal, or hexadecimal after "0x"); false when
    // no digit follows the optional sign (nothing consumed) or when the value
    // does not fit 32 bits (reported, error set). Hexadecimal accepts the
    // whole unsigned range, so 0xFFFFFFFF reads as -1 (SFImage pixels).
    bool readInt(std::int32_t& value);
    RefString readString();
    // 2, 3 or 4 numbers, each a number token; at the first other token the
    // kind is pushed back and the result is false. A number beyond the range
    // of float is reported as out of range (error set, false).
    bool readVec(float* out, int n);

    // next() must give a number token that converts; otherwise the token is
    // reported as unexpected (a number that converts nothing is reported as
    // "number"). A value that is not finite or whose magnitude exceeds the
    // limit (for takeFloat, the range of float) is reported as out of range.
    // False on failure, with the error flag set.
    bool takeNumber(double& value, double limit = std::numeric_limits<double>::max());
    bool takeFloat(float& value);
    bool takeInt(std::int32_t& value);

    std::int32_t column() const;
    // Message 2 with the token's name; sets the error flag; returns false.
    bool reportUnexpected(std::uint32_t kind);
    // The same where a number belongs, but a word that names no finite
    // number ("inf", "-Infinity", "nan" in any case) at an identifier or
    // number token is reported as out of range, with the word.
    bool reportNotNumber(std::uint32_t kind);
    // A message with a text argument at the current line and column; sets
    // the error flag unless kind is 2 (a warning that lets the parse go on).
    void reportText(std::uint16_t index, const char* text, std::int32_t kind = 0);
    // A message without argument at line 0; sets the error flag.
    void reportPlain(std::uint16_t index);

    ReaderInput& input;
    RefString line;
    const char* pos = nullptr;
    const char* end = nullptr;
    std::uint32_t lineNumber = 0;
    MessageSink* sink;
    std::uint8_t error = 0;
    std::uint32_t pushedBack = kVrmlNone;
    // Node-type lookup of the reader (none when the catalogue is missing).
    const VrmlNodeCatalog* catalog = nullptr;
    VrmlDefTable defs{2000};
    // Node levels open at the moment (bounded by kVrmlMaxNesting).
    std::uint32_t depth = 0;
    // The largest magnitude a point (MFVec3f) may have: the range of the
    // meshes the points go into.
    double pointLimit = std::numeric_limits<double>::max();

private:
    void skipBlanks();
    // Reports the number read from start to the reading position unless
    // its magnitude is at most limit (a NaN never is); false then.
    bool checkRange(double value, const char* start, double limit);
    std::uint32_t classifyKeyword();
};
