// The VRML 2.0 node parser: node statements, DEF, USE and NULL.
//
// Grammar followed: VRML97 (ISO/IEC 14772-1) clause 4 and annex A, without
// prototypes, routes and interface declarations: their keywords are tokens
// that no rule accepts, so a file holding one fails with message 2 naming
// the keyword. The first error ends the parse.
//
// A "DEF" name becomes visible only after its node's body was read, so a
// node can never be its own descendant and the parsed nodes form a DAG.
// Recursion: node -> field -> node list -> node, once per nesting level,
// bounded by kVrmlMaxNesting.
#include "formats/vrml/VrmlReader.h"

#include "formats/MessageSink.h"
#include "formats/ReaderInput.h"
#include "formats/vrml/VrmlTokenizer.h"
#include "runtime/AsyncFileReader.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace {

VrmlNode* parseVrmlNode(VrmlTokenizer& t);

// Reads the name after "DEF" or "USE". A token that is not an identifier
// there is only a warning (the name is read at the position anyway); an
// empty name is an error.
bool readNodeName(VrmlTokenizer& t, RefString& name)
{
    const std::uint32_t kind = t.next();
    if (kind != kVrmlIdentifier)
        t.reportText(kVrmlUnexpected, vrmlTokenName(kind), 2);
    name = t.readIdentifier();
    if (!name.empty())
        return true;
    t.reportUnexpected(t.next());
    return false;
}

bool parseVrmlNodeBody(VrmlTokenizer& t, VrmlNode& node)
{
    const std::uint32_t open = t.next();
    if (open != kVrmlOpenBrace) {
        t.reportText(kVrmlExpected, "{");
        return false;
    }
    for (;;) {
        const std::uint32_t kind = t.next();
        if (kind == kVrmlCloseBrace)
            return true;
        if (kind != kVrmlIdentifier)
            return t.reportUnexpected(kind);
        const RefString fieldName = t.readIdentifier();
        if (node.findFieldNamed(fieldName) != nullptr) {
            t.reportText(kVrmlFieldExists, fieldName.c_str());
            return false;
        }
        const VrmlField* declaration = node.type->findDeclaration(fieldName);
        if (declaration == nullptr) {
            t.reportText(kVrmlUndeclaredField, fieldName.c_str());
            return false;
        }
        VrmlField* field = declaration->newEmpty();
        if (field == nullptr || !node.fields.pushBack(field)) {
            if (field != nullptr)
                field->destroy();
            t.error = 1;
            return false;
        }
        // A field that fails stays in the list and dies with the node.
        if (!field->parse(t) || t.error)
            return false;
    }
}

// The node statement at the position: a new node, a USE'd one (one more
// owner) or null (NULL, a closing brace or bracket pushed back, or an error
// with the error flag set).
VrmlNode* parseVrmlNode(VrmlTokenizer& t)
{
    RefString defName;
    const std::uint32_t kind = t.next();
    switch (kind) {
    case kVrmlCloseBrace:
    case kVrmlCloseBracket: t.pushBack(kind); return nullptr;
    case kVrmlNull: return nullptr;
    case kVrmlIdentifier: break;
    case kVrmlDef: {
        if (!readNodeName(t, defName))
            return nullptr;
        const std::uint32_t typeKind = t.next();
        if (typeKind != kVrmlIdentifier) {
            t.reportUnexpected(typeKind);
            return nullptr;
        }
        break;
    }
    case kVrmlUse: {
        RefString useName;
        if (!readNodeName(t, useName))
            return nullptr;
        VrmlNode* used = t.defs.find(useName);
        if (used == nullptr) {
            t.reportText(kVrmlUndefinedName, useName.c_str());
            return nullptr;
        }
        ++used->extraOwners;
        return used;
    }
    default: t.reportUnexpected(kind); return nullptr;
    }

    const RefString typeName = t.readIdentifier();
    const VrmlNodeType* type = t.catalog != nullptr ? t.catalog->findVrmlNodeType(typeName) : nullptr;
    if (type == nullptr) {
        t.reportText(kVrmlUndeclaredType, typeName.c_str());
        return nullptr;
    }
    if (t.depth >= kVrmlMaxNesting) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", unsigned(kVrmlMaxNesting));
        t.reportText(kVrmlTooDeep, text);
        return nullptr;
    }
    VrmlNode* node = new VrmlNode();
    if (node == nullptr) {
        t.error = 1;
        return nullptr;
    }
    node->name = defName;
    node->typeId = type->typeId;
    node->type = type;
    ++t.depth;
    const bool ok = parseVrmlNodeBody(t, *node);
    --t.depth;
    if (!ok) {
        releaseVrmlNode(node);
        return nullptr;
    }
    if (!defName.empty() && !t.defs.insert(node)) {
        t.error = 1;
        releaseVrmlNode(node);
        return nullptr;
    }
    return node;
}

}  // namespace

bool parseVrmlNodeList(VrmlTokenizer& t, VrmlMFNode& list)
{
    bool bracket = false;
    for (;;) {
        const std::uint32_t kind = t.next();
        switch (kind) {
        case kVrmlEndOfFile: return list.topLevel ? true : t.reportUnexpected(kind);
        case kVrmlOpenBracket:
            if (list.topLevel || bracket || list.nodes.count != 0)
                return t.reportUnexpected(kind);
            bracket = true;
            break;
        case kVrmlCloseBracket: return bracket ? true : t.reportUnexpected(kind);
        case kVrmlDef:
        case kVrmlUse:
        case kVrmlIdentifier: {
            if (kind != kVrmlIdentifier)
                t.pushBack(kind);
            VrmlNode* node = parseVrmlNode(t);
            if (node != nullptr && !list.nodes.pushBack(node)) {
                releaseVrmlNode(node);
                t.error = 1;
            }
            if (t.error)
                return false;
            if (!list.topLevel && !bracket)
                return true;
            break;
        }
        default:
            // Punctuation, values, NULL and the keywords of prototypes,
            // routes and interface declarations.
            return t.reportUnexpected(kind);
        }
    }
}

bool parseVrmlNodeField(VrmlTokenizer& t, VrmlSFNode& field)
{
    VrmlNode* node = parseVrmlNode(t);
    releaseVrmlNode(field.node);
    field.node = node;
    return t.error == 0;
}

bool readVrmlFile(VrmlMFNode& root, const VrmlNodeCatalog* catalog, const char16_t* path, MessageSink* sink,
                  Precision points)
{
    AsyncFileReader file(path);
    ReaderInput in(file);
    VrmlTokenizer t(in, sink);
    t.catalog = catalog;
    if (points != Precision::Double)
        t.pointLimit = double(std::numeric_limits<float>::max());
    if (in.atEnd()) {
        t.reportPlain(kVrmlCannotOpen);
        return false;
    }
    // The header must open the first line exactly; what follows it there is
    // ignored.
    static const char kHeader[] = "#VRML V2.0 utf8";
    readLine(in, t.line);
    t.lineNumber = 1;
    if (t.line.length() < 15 || std::memcmp(t.line.data(), kHeader, 15) != 0) {
        t.reportPlain(kVrmlNotVrml);
        return false;
    }
    t.refillLine();
    return parseVrmlNodeList(t, root) && t.error == 0;
}
