// VRML 2.0 reader: tokenizer, DEF table, field values, catalogue, node
// parser and scene conversion, through small fixtures and real files.
#include "ObjTestSupport.h"

#include "formats/BuiltinFormats.h"
#include "formats/MessageLog.h"
#include "formats/ReaderInput.h"
#include "formats/vrml/VrmlDefTable.h"
#include "formats/vrml/VrmlFields.h"
#include "formats/vrml/VrmlReader.h"
#include "formats/vrml/VrmlTokenizer.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Transform.h"
#include "runtime/AsyncFileReader.h"

#include "tests/SharedData.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace objtest;

namespace {

const std::string kHeader = "#VRML V2.0 utf8\n";

// One message with its text argument and position.
struct Report {
    // The number within the reader's own message table, comparable with the kVrml constants.
    int index;
    // Counted from 1; messages that have no place in the text, such as header problems and
    // left-out nodes, carry 0.
    int line;
    // For a word or bracket this is the column just behind it; a refused number is not yet taken,
    // so there it is where the number starts.
    int column;
    // Empty when the message has no argument or one that is not text.
    std::string text;
};

// Follows the log from its first entry, so the reports keep the order in which the messages were
// added and tests can compare whole sequences.
std::vector<Report> reportsOf(const MessageLog& log)
{
    std::vector<Report> out;
    for (const MessageEntry* e = log.first(); e != nullptr; e = log.next(e)) {
        std::string text;
        // The kind decides whether the static cast is valid, so it has to be tested before the
        // argument is read as text.
        if (e->argument != nullptr && e->argument->kind() == MessageArgument::kText)
            text = str(static_cast<const TextArgument*>(e->argument)->text);
        out.push_back({int(e->messageIndex()), e->line, e->column, text});
    }
    return out;
}

// Adds to the node, context and messages of Imported the positions and argument texts, which stay
// empty until reportsOf fills them.
struct VrmlImport : Imported {
    std::vector<Report> reports;
};

// A dbl of 0 imports in single precision and 1 in double. The result object should be fresh for
// each call, as the tests look at its whole log.
void importText(VrmlImport& result, const std::string& name, const std::string& text, std::uint8_t dbl = 0)
{
    import(result, writeFile(name, text), dbl);
    // Has to follow the import, since it copies what the log holds at that moment. Tests that call
    // import directly repeat this step themselves.
    result.reports = reportsOf(result.context.log);
}

// Puts the whole Shape on one line, with a line end only at its end, so that a fixture's line
// numbers are easy to work out. The appearance text must be a complete field, because it is pasted
// in front of geometry as it is.
std::string shapeText(const std::string& points, const std::string& coordIndex, const std::string& appearance = "")
{
    return "Shape {" + appearance + " geometry IndexedFaceSet { coord Coordinate { point [" + points +
           "] } coordIndex [" + coordIndex + "] } }\n";
}

// The corners run counter-clockwise when seen from +z. As polygon 0 1 2 3 they split into the
// triangles 0 1 2 and 0 2 3, which many tests expect.
const std::string kSquare = "0 0 0, 1 0 0, 1 1 0, 0 1 0";

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function. A
// face that can't be read is recorded as a failure and the loop goes on.
std::vector<std::vector<std::uint32_t>> facesOf(const MeshBase& mesh)
{
    std::vector<std::vector<std::uint32_t>> out;
    for (std::uint32_t f = 0; f < mesh.faceCount(); ++f) {
        // Starting at zero gives a failed read defined values to push.
        std::uint32_t a = 0, b = 0, c = 0;
        EXPECT_TRUE(mesh.getFaceVertices(f, a, b, c));
        out.push_back({a, b, c});
    }
    return out;
}

// Tokenizes text (after a header line) with a tokenizer of its own.
struct TokenizerFixture {
    // Each member is built from the one before it: the path opens the file, the file feeds the
    // input, the input feeds the tokenizer. C++ initialises members in the order of their
    // declarations, so moving a declaration would build one from a member that does not exist yet.
    explicit TokenizerFixture(const std::string& name, const std::string& body)
        : path(wide(writeFile(name, body))), file(path.c_str()), in(file), t(in, nullptr)
    {
        // Loads the first line by hand. The number tests call readNumber or readInt as their first
        // step, with no next() before them.
        t.refillLine();
    }
    // Owns the characters whose pointer is passed to file, so it is declared first and destroyed
    // last.
    std::u16string path;
    AsyncFileReader file;
    ReaderInput in;
    VrmlTokenizer t;
};

}  // namespace

// ---- tokenizer ------------------------------------------------------------------

TEST(VrmlTokenizer, KeywordsNeedTheirDelimiters)
{
    // The words differ in what may end them. TRUE is recognised before a comma and NULL before a
    // bracket, but DEF before a comma is an ordinary identifier. The tab after USE serves as a
    // blank.
    TokenizerFixture f("vrml_tokens.txt", "TRUE,NULL] DEFx TOx DEF, TO USE\tPROTO{}[]\"s\" -1 .5 x");
    VrmlTokenizer& t = f.t;
    EXPECT_EQ(t.next(), kVrmlTrue);
    EXPECT_EQ(t.next(), kVrmlNull);
    EXPECT_EQ(t.next(), kVrmlCloseBracket);
    // next() tells only the kind of an identifier; its text is still waiting, and readIdentifier
    // has to take it before the following next().
    EXPECT_EQ(t.next(), kVrmlIdentifier);
    EXPECT_EQ(str(t.readIdentifier()), "DEFx");
    EXPECT_EQ(t.next(), kVrmlIdentifier);
    EXPECT_EQ(str(t.readIdentifier()), "TOx");
    EXPECT_EQ(t.next(), kVrmlIdentifier);  // "DEF," is an identifier
    EXPECT_EQ(str(t.readIdentifier()), "DEF");
    EXPECT_EQ(t.next(), kVrmlTo);
    EXPECT_EQ(t.next(), kVrmlUse);
    EXPECT_EQ(t.next(), kVrmlIdentifier);  // "PROTO{" needs a blank after PROTO
    EXPECT_EQ(str(t.readIdentifier()), "PROTO");
    // The identifier PROTO stopped in front of the brace, so the brace comes out as a token of its
    // own, and the brackets after it need no blanks between them either.
    EXPECT_EQ(t.next(), kVrmlOpenBrace);
    EXPECT_EQ(t.next(), kVrmlCloseBrace);
    EXPECT_EQ(t.next(), kVrmlOpenBracket);
    EXPECT_EQ(t.next(), kVrmlCloseBracket);
    EXPECT_EQ(t.next(), kVrmlString);
    EXPECT_EQ(str(t.readString()), "s");
    double v = 0;
    // A leading minus or dot already makes the token a number. The sign is still unread at this
    // point, as readNumber returns -1 and not 1.
    EXPECT_EQ(t.next(), kVrmlNumber);
    EXPECT_TRUE(t.readNumber(v));
    EXPECT_EQ(v, -1.0);
    EXPECT_EQ(t.next(), kVrmlNumber);
    EXPECT_TRUE(t.readNumber(v));
    EXPECT_EQ(v, 0.5);
    EXPECT_EQ(t.next(), kVrmlIdentifier);
    EXPECT_EQ(str(t.readIdentifier()), "x");
    EXPECT_EQ(t.next(), kVrmlEndOfFile);
}

TEST(VrmlTokenizer, CommentsStringsAndIdentifiers)
{
    // Inside the file this is four lines: an empty one, a comment, the line with the identifier
    // and three strings, and the line with z. A # opens a comment only where a token could start,
    // so those inside a#b and inside the quoted text stay.
    TokenizerFixture f("vrml_comments.txt",
                       "\n   # whole-line comment\n a#b \"x # y\" \"q\\\"r\\\\s\" \"open\n z # trailing");
    VrmlTokenizer& t = f.t;
    EXPECT_EQ(t.next(), kVrmlIdentifier);
    EXPECT_EQ(str(t.readIdentifier()), "a#b");
    EXPECT_EQ(t.lineNumber, 3u);
    EXPECT_EQ(t.next(), kVrmlString);
    EXPECT_EQ(str(t.readString()), "x # y");
    EXPECT_EQ(t.next(), kVrmlString);
    // The file holds a backslash before the quote and two backslashes before the s; one backslash
    // of each pair is dropped.
    EXPECT_EQ(str(t.readString()), "q\"r\\s");
    EXPECT_EQ(t.next(), kVrmlString);
    EXPECT_EQ(str(t.readString()), "open");  // ends at the end of its line
    EXPECT_EQ(t.next(), kVrmlIdentifier);
    EXPECT_EQ(str(t.readIdentifier()), "z");
    EXPECT_EQ(t.next(), kVrmlEndOfFile);
    // The column falls back to 0 at the end of the input, which is also the column that an
    // unexpected end of file is reported with.
    EXPECT_EQ(t.column(), 0);
}

TEST(VrmlTokenizer, NumbersAndIntegers)
{
    // One number text with its value and the column the tokenizer should stand at after reading
    // it.
    struct Case {
        const char* text;
        double value;
        int consumed;  // -1: nothing
    };
    // The rows cover an optional sign, a missing digit part on either side of the dot, and
    // exponents in both cases of the letter. "7." takes two characters, so the dot belongs to the
    // number. A sign alone, or a sign before a letter, converts nothing.
    const Case cases[] = {
        {"12", 12, 2},
        {"+3.25", 3.25, 5},
        {".5", 0.5, 2},
        {"7.", 7, 2},
        {"-0", -0.0, 2},
        {"1e3", 1000, 3},
        {"-2.5E-1", -0.25, 7},
        {"1234567890123", 1234567890123.0, 13},
        {"0.1234567891234", 0.1234567891234, 15},
        {"+x", 0, -1},
        {"-", 0, -1},
    };
    for (const Case& c : cases) {
        TokenizerFixture f("vrml_number.txt", c.text);
        // No row expects 99, so a success that forgot to store its value would show.
        double v = 99;
        const bool ok = f.t.readNumber(v);
        EXPECT_EQ(ok, c.consumed >= 0) << c.text;
        if (!ok)
            continue;
        EXPECT_DOUBLE_EQ(v, c.value) << c.text;
        // The text starts at column 0, so the column after the read equals the number of
        // characters taken, for example 7 for "-2.5E-1".
        EXPECT_EQ(f.t.column(), c.consumed) << c.text;
        // Minus zero compares equal to zero, so the value check alone would let the sign of "-0"
        // get lost.
        EXPECT_EQ(std::signbit(v), std::signbit(c.value)) << c.text;
    }
    // Integers have rules apart from reals: hexadecimal is accepted, and a value outside 32 bits
    // is refused instead of rounded.
    struct IntCase {
        const char* text;
        std::int32_t value;
        bool ok;
    };
    // Hexadecimal may fill all 32 bits, so 0xffFFffFF is the bit pattern of -1, while 0x100000000
    // needs a 33rd bit and fails. Decimal must fit the signed range: 2147483647 passes and
    // 2147483648 fails. Only a small x marks hexadecimal, so "0X1" reads as the 0 before the X.
    const IntCase ints[] = {
        {"42", 42, true},
        {"-1", -1, true},
        {"0x1F", 31, true},
        {"0xffFFffFF", -1, true},
        {"007", 7, true},
        {"0X1", 0, true},
        {"2147483647", 2147483647, true},
        {"-2147483648", std::int32_t(0x80000000u), true},
        {"2147483648", 0, false},
        {"99999999999999", 0, false},
        {"0x100000000", 0, false},
        {".5", 0, false},
    };
    for (const IntCase& c : ints) {
        TokenizerFixture f("vrml_int.txt", c.text);
        // Differs from each expected value in the table, so an output left unset can't pass for a
        // result.
        std::int32_t v = 5;
        EXPECT_EQ(f.t.readInt(v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// ---- DEF table ----------------------------------------------------------------------

TEST(VrmlDefTable, HashesMatchTheirDefinition)
{
    // These are fixed results, so a change to the hash formula shows up here even if lookups would
    // still work. The same name gives different values for the two pairs of last arguments, and an
    // empty name gives 0.
    EXPECT_EQ(vrmlNameHash("abc", 3, 0, 6), 4918);
    EXPECT_EQ(vrmlNameHash("abc", 3, 1, 3), 44914);
    EXPECT_EQ(vrmlNameHash("a", 1, 0, 6), 8421);
    EXPECT_EQ(vrmlNameHash("a", 1, 1, 3), 34003);
    EXPECT_EQ(vrmlNameHash("", 0, 0, 6), 0);
}

TEST(VrmlDefTable, LatestEntryWinsAcrossRehash)
{
    // The table begins with 64 buckets, and a lookup in the empty table is a plain null.
    VrmlDefTable table(2000);
    EXPECT_EQ(table.bucketCount(), 64u);
    EXPECT_EQ(table.find(RefString("none")), nullptr);
    std::vector<VrmlNode*> nodes;
    // The index modulo 1500 makes the inserts 1500 to 2048 repeat the names n0 to n548, so those
    // names have two entries and the rest one.
    for (int i = 0; i < 2049; ++i) {
        VrmlNode* n = new VrmlNode();
        n->name = RefString(("n" + std::to_string(i % 1500)).c_str());
        nodes.push_back(n);
        // At this point 2048 entries are stored, 32 for each of the 64 buckets, and the table has
        // not grown. The insert that follows is the one that doubles it.
        if (i == 2048) {
            EXPECT_EQ(table.bucketCount(), 64u);
        }
        ASSERT_TRUE(table.insert(n));
    }
    EXPECT_EQ(table.bucketCount(), 128u);
    // A repeated name adds an entry rather than replacing one: the count is 2049 although there
    // are only 1500 names.
    EXPECT_EQ(table.entryCount(), 2049u);
    // n3 was inserted at 3 and again at 1503. Growing moves entries to new buckets, and if that
    // turned their order round the older node 3 would be found.
    EXPECT_EQ(table.find(RefString("n3")), nodes[1503]);
    EXPECT_EQ(table.find(RefString("n1499")), nodes[1499]);
    // The modulo stops at n1499, so this name was never inserted.
    EXPECT_EQ(table.find(RefString("n1500")), nullptr);
    // Names that differ only after their 21st byte share both hashes.
    VrmlNode* x = new VrmlNode();
    VrmlNode* y = new VrmlNode();
    x->name = RefString("abcdefghijklmnopqrstu_X");
    y->name = RefString("abcdefghijklmnopqrstu_Y");
    ASSERT_TRUE(table.insert(x));
    ASSERT_TRUE(table.insert(y));
    // With equal hashes only a comparison of the full names can tell the two nodes apart. The
    // second insert must not hide the first here, as the names are different.
    EXPECT_EQ(table.find(x->name), x);
    EXPECT_EQ(table.find(y->name), y);
    // The table does not own its nodes, so the test frees them. It is destroyed after them, at the
    // end of the scope, and so must not touch them in its destructor.
    delete x;
    delete y;
    for (VrmlNode* n : nodes)
        delete n;
}

// ---- catalogue ------------------------------------------------------------------------

TEST(VrmlCatalog, TypesFieldIdsAndDefaults)
{
    VrmlNodeCatalog* catalog = acquireVrmlNodeCatalog();
    ASSERT_NE(catalog, nullptr);
    // The catalogue is shared: a second acquire returns the same object and adds an owner, which
    // the next line gives back.
    EXPECT_EQ(acquireVrmlNodeCatalog(), catalog);
    releaseVrmlNodeCatalog();  // one owner left
    EXPECT_EQ(catalog->fieldIdCount, 129u);
    // Adds up the declared fields of every node type, so a field lost from or added to any type
    // changes the sum.
    std::uint32_t declarations = 0;
    for (const VrmlNodeType& t : catalog->types)
        declarations += t.declarations.count;
    EXPECT_EQ(declarations, 238u);
    EXPECT_EQ(catalog->findVrmlNodeType(RefString("Transform"))->typeId, 51u);
    EXPECT_EQ(catalog->findVrmlNodeType(RefString("Coordinate"))->typeId, 11u);
    EXPECT_EQ(catalog->findVrmlNodeType(RefString("CylinderSensor"))->typeId, 14u);
    // Node type names are matched with their case; a wrong case, an unknown name and an empty name
    // all give null.
    EXPECT_EQ(catalog->findVrmlNodeType(RefString("transform")), nullptr);
    EXPECT_EQ(catalog->findVrmlNodeType(RefString("Hello")), nullptr);
    EXPECT_EQ(catalog->findVrmlNodeType(RefString()), nullptr);
    // The type is dereferenced without a check, so it must be one the catalogue has. A field the
    // type lacks comes back as null.
    const auto decl = [&](const char* type, const char* field) {
        return catalog->findVrmlNodeType(RefString(type))->findDeclaration(RefString(field));
    };
    // A field id belongs to the field's name, not to the node type: coordIndex has 80 in both
    // sets, and color has 28 in Color and in IndexedFaceSet.
    EXPECT_EQ(decl("IndexedFaceSet", "coordIndex")->fieldId, 80u);
    EXPECT_EQ(decl("IndexedLineSet", "coordIndex")->fieldId, 80u);
    EXPECT_EQ(decl("Color", "color")->fieldId, 28u);
    // The id is shared but the value type is not. Here color holds a node, so code that picks a
    // field by its id still has to know which node type it came from.
    EXPECT_EQ(decl("IndexedFaceSet", "color")->typeId(), std::uint32_t(kSFNode));
    EXPECT_EQ(decl("IndexedFaceSet", "color")->fieldId, 28u);
    EXPECT_EQ(decl("CylinderSensor", "offset")->fieldId, 43u);
    EXPECT_EQ(decl("SphereSensor", "offset")->typeId(), std::uint32_t(kSFRotation));
    EXPECT_EQ(decl("WorldInfo", "title")->fieldId, 129u);
    EXPECT_EQ(decl("Transform", "rotation")->fieldId, 121u);
    EXPECT_EQ(decl("Transform", "scale")->fieldId, 64u);
    EXPECT_EQ(decl("Shape", "geometry")->fieldId, 105u);
    EXPECT_EQ(decl("Material", "transparency")->fieldId, 90u);
    EXPECT_EQ(decl("Script", "addChildren"), nullptr);
    EXPECT_EQ(decl("Transform", "translation")->access, kVrmlAccessExposedField);
    EXPECT_EQ(decl("Transform", "bboxSize")->access, kVrmlAccessField);
    const auto* avatar = static_cast<const VrmlMFFloat*>(decl("NavigationInfo", "avatarSize"));
    EXPECT_TRUE(avatar->values.isEmpty());
    const auto* type = static_cast<const VrmlMFString*>(decl("NavigationInfo", "type"));
    // The count is asserted first, because the next line reads item 0.
    ASSERT_EQ(type->values.count, 1u);
    EXPECT_EQ(str(type->values.items[0]), "ANY");
    EXPECT_EQ(static_cast<const VrmlMFVec2f*>(decl("Extrusion", "crossSection"))->values.size(), 5u);
    EXPECT_EQ(static_cast<const VrmlMFVec3f*>(decl("Extrusion", "spine"))->total, 2u);
    EXPECT_EQ(static_cast<const VrmlSFFloat*>(decl("SpotLight", "beamWidth"))->value, 1.570796f);
    // Gives back the last of the two acquires; no pointer into the catalogue may be used after
    // this.
    releaseVrmlNodeCatalog();
}

// ---- field values --------------------------------------------------------------------

namespace {

// Parses one field of the named node type from text (an SFNode value
// needs the parser, so the fields here are the non-node ones).
struct FieldParse {
    // Looks up the field's declaration, makes an empty field of the same type and lets it parse
    // the text. Both names must exist in the catalogue, since neither lookup is checked.
    FieldParse(const char* nodeType, const char* fieldName, const std::string& text) : tf("vrml_field.txt", text)
    {
        catalog = acquireVrmlNodeCatalog();
        tf.t.catalog = catalog;
        // The declaration is shared by all users of the catalogue and carries the default, so the
        // parse goes into a new empty field and not into the declaration.
        field = catalog->findVrmlNodeType(RefString(nodeType))->findDeclaration(RefString(fieldName))->newEmpty();
        ok = field->parse(tf.t);
    }
    // The field is destroyed before the release, because it was made from a declaration in the
    // catalogue. The destructor's body runs before the members go, so the tokenizer still exists
    // too.
    ~FieldParse()
    {
        field->destroy();
        releaseVrmlNodeCatalog();
    }
    TokenizerFixture tf;
    VrmlNodeCatalog* catalog;
    VrmlField* field;
    // What parse returned. The tests check it before they rely on the value, or expect it to be
    // false.
    bool ok;
};

// Flattens the list by going from the oldest chunk to the newest, which gives the items in the
// order they were read. itemsIn is asked for each chunk, so unfilled places of a chunk are not
// read.
template <class Item, int N>
std::vector<Item> itemsOf(const ChunkList<Item, N>& list)
{
    std::vector<Item> out;
    for (auto* c = list.oldest; c != nullptr; c = c->newer)
        for (int i = 0; i < list.itemsIn(c); ++i)
            out.push_back(c->items[i]);
    return out;
}

}  // namespace

TEST(VrmlFields, ListGrammar)
{
    {
        FieldParse p("ScalarInterpolator", "key", "[]");
        EXPECT_TRUE(p.ok);
        EXPECT_TRUE(static_cast<VrmlMFFloat*>(p.field)->values.isEmpty());
    }
    {
        // Without a bracket just one value is taken. The 0.7 stays unread and does not make the
        // parse fail.
        FieldParse p("ScalarInterpolator", "key", "0.5 0.7");
        EXPECT_TRUE(p.ok);  // a bare value is a one-element list
        EXPECT_EQ(itemsOf(static_cast<VrmlMFFloat*>(p.field)->values), std::vector<float>{0.5f});
    }
    {
        // Writes the numbers 0 to 60 in brackets. Small whole numbers are exact in single
        // precision, so each can be compared with its own index to prove both the count and the
        // order.
        std::string text = "[";
        for (int i = 0; i < 61; ++i)
            text += " " + std::to_string(i);
        FieldParse p("ScalarInterpolator", "key", text + "]");
        EXPECT_TRUE(p.ok);
        const auto values = itemsOf(static_cast<VrmlMFFloat*>(p.field)->values);
        ASSERT_EQ(values.size(), 61u);
        for (int i = 0; i < 61; ++i)
            EXPECT_EQ(values[std::size_t(i)], float(i));
        // The copy is destroyed here and the original later by FieldParse, so each must be able to
        // go without the other.
        VrmlField* copy = p.field->clone();
        EXPECT_EQ(itemsOf(static_cast<VrmlMFFloat*>(copy)->values), values);
        copy->destroy();
    }
    {
        FieldParse p("IndexedFaceSet", "coordIndex", "[ 0 1 2 -1 3 4 5 -1 ]");
        auto* f = static_cast<VrmlMFInt32*>(p.field);
        EXPECT_TRUE(p.ok);
        // The total counts the -1 separators as well: six corners and two ends make 8. The
        // separators are also counted on their own.
        EXPECT_EQ(f->total, 8u);
        EXPECT_EQ(f->minusOnes, 2u);
    }
    {
        FieldParse p("Coordinate", "point", "[ 1 2 3, 4 5 0.1 ]");
        auto* f = static_cast<VrmlMFVec3f*>(p.field);
        EXPECT_TRUE(p.ok);
        EXPECT_EQ(f->total, 2u);
        // Coordinates are kept in double precision: 0.1 would no longer equal the double literal
        // if it had passed through a float.
        EXPECT_EQ(itemsOf(f->values)[1][2], 0.1);
    }
    {
        FieldParse p("TextureCoordinate", "point", "[ 0.1 0.2 ]");
        // Texture coordinates are kept in single precision, so this compares with 0.1f, unlike the
        // points above.
        EXPECT_EQ(itemsOf(static_cast<VrmlMFVec2f*>(p.field)->values)[0][0], 0.1f);
    }
}

TEST(VrmlFields, ErrorsNameTheToken)
{
    // The token column holds the word the message should give for what the parser met, either the
    // character itself or the name of a token kind.
    struct Case {
        const char* type;
        const char* field;
        const char* text;
        const char* token;
    };
    // Vectors must be complete: the second colour stops after two parts and Box size after two of
    // its three, so the closing bracket or brace is what gets reported. TRUE and FALSE are matched
    // with their case, which makes "true" an identifier. In the last rows the token looks like a
    // number from its first character, but no value can be read from it.
    const Case cases[] = {
        {"ScalarInterpolator", "key", "[ 1 [ 2 ]", "["},
        {"ScalarInterpolator", "key", "]", "]"},
        {"ScalarInterpolator", "key", "[ 1 x ]", "identifier"},
        {"ScalarInterpolator", "key", "[ 1 2", "end of file"},
        {"Color", "color", "[ 1 0 0, 0 1 ]", "]"},
        {"Cone", "side", "true", "identifier"},
        {"Box", "size", "1 2 }", "}"},
        // A number that converts nothing is refused, not taken again.
        {"ScalarInterpolator", "key", "[ 1 + 2 ]", "number"},
        {"IndexedFaceSet", "coordIndex", "[ 0 1 . 2 ]", "number"},
        {"IndexedFaceSet", "coordIndex", "[ 0 1 -x ]", "number"},
        {"Coordinate", "point", "[ 0 0 -e ]", "number"},
        {"Color", "color", "[ 0 0 + ]", "number"},
    };
    for (const Case& c : cases) {
        FieldParse p(c.type, c.field, c.text);
        EXPECT_FALSE(p.ok) << c.text;
        // Failing also has to mark the tokenizer, beyond the returned false.
        EXPECT_TRUE(p.tf.t.error) << c.text;
    }
    // The reported names, through an import of the same values.
    for (const Case& c : cases) {
        VrmlImport r;
        // Wraps the value in its node. The closing brace is left off for the end-of-file row,
        // since with it the parser would meet the brace instead of the end.
        importText(r, "vrml_value_error.wrl",
                   kHeader + c.type + " { " + c.field + " " + c.text +
                       (std::string(c.token) == "end of file" ? "" : " }"));
        EXPECT_EQ(r.node, nullptr) << c.text;
        // Exactly one report is expected: the first error ends the parse, and what follows it in
        // the text adds nothing.
        ASSERT_EQ(r.reports.size(), 1u) << c.text;
        EXPECT_EQ(r.reports[0].index, int(kVrmlUnexpected)) << c.text;
        EXPECT_EQ(r.reports[0].text, c.token) << c.text;
    }
}

TEST(VrmlFields, SingleValuesAndImages)
{
    {
        // The numbers are width 2, height 1 and 3 components, followed by one number for each
        // pixel.
        FieldParse p("PixelTexture", "image", "2 1 3 0xFF0000 0x00FF00");
        ASSERT_TRUE(p.ok);
        auto* f = static_cast<VrmlSFImage*>(p.field);
        ASSERT_EQ(f->pixels.count, 2u);
        // The file writes red in the highest of the three bytes, while the stored pixel has alpha
        // on top and red in the lowest byte. So 0xFF0000 becomes 0xFF0000FF, and an image without
        // alpha is made opaque.
        EXPECT_EQ(f->pixels.items[0], 0xFF0000FFu);
        EXPECT_EQ(f->pixels.items[1], 0xFF00FF00u);
    }
    {
        FieldParse p("PixelTexture", "image", "1 1 2 0x80FF");
        ASSERT_TRUE(p.ok);
        // Two components are grey and alpha: 0x80 is copied into all three colours and 0xFF
        // becomes the alpha.
        EXPECT_EQ(static_cast<VrmlSFImage*>(p.field)->pixels.items[0], 0xFF808080u);
    }
    {
        FieldParse p("PixelTexture", "image", "2 1 5 1 2");
        ASSERT_TRUE(p.ok);
        // Five components are more than VRML has a meaning for. The pixels are still read and
        // counted, but they turn into opaque black.
        EXPECT_EQ(static_cast<VrmlSFImage*>(p.field)->pixels.items[1], 0xFF000000u);
    }
    {
        FieldParse p("Transform", "rotation", "0 1 0 1.5");
        ASSERT_TRUE(p.ok);
        // The first three numbers are the axis, and the fourth is the angle in radians.
        EXPECT_EQ(static_cast<VrmlSFRotation*>(p.field)->value[3], 1.5f);
    }
    {
        FieldParse p("WorldInfo", "title", "\"a \\\"b\\\"\"");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(str(static_cast<VrmlSFString*>(p.field)->value), "a \"b\"");
    }
    {
        FieldParse p("TimeSensor", "cycleInterval", "2.5");
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(static_cast<VrmlSFTime*>(p.field)->value, 2.5);
    }
}

TEST(VrmlFields, OversizedImagesAndIntegersAreRefused)
{
    struct Case {
        const char* text;
        const char* argument;
    };
    // A bad image size is reported as width and height together, while a single integer is
    // reported as it was written. The limits are those of a signed 32-bit value: 4294967296 is 2
    // to the 32nd and 2147483648 is one above the largest. 100000 by 100000 fits for each side,
    // but not as a product of 10000000000 pixels.
    const Case cases[] = {
        {"PixelTexture { image -1 2 3 }", "-1 2"},
        {"PixelTexture { image 100000 100000 3 }", "100000 100000"},
        {"PixelTexture { image 1 1 99999999999 0 }", "99999999999"},
        {"Switch { whichChoice 4294967296 }", "4294967296"},
        {"IndexedFaceSet { coordIndex [ 0 1 2147483648 ] }", "2147483648"},
    };
    for (const Case& c : cases) {
        VrmlImport r;
        importText(r, "vrml_range.wrl", kHeader + c.text + "\n");
        EXPECT_EQ(r.node, nullptr) << c.text;
        ASSERT_EQ(r.reports.size(), 1u) << c.text;
        EXPECT_EQ(r.reports[0].index, int(kVrmlOutOfRange)) << c.text;
        EXPECT_EQ(r.reports[0].text, c.argument) << c.text;
        EXPECT_EQ(r.reports[0].line, 2) << c.text;
    }
    // Numbers that are not finite, spelled out or beyond the range they are
    // kept in, end the parse the same way: points in the precision of the
    // meshes, every other real value in single precision.
    const std::string huge = "1" + std::string(400, '0');
    struct RealCase {
        std::string text;
        std::uint8_t dbl;
        std::string argument;  // empty: the file reads
    };
    // The largest single value is about 3.4e38, so -1e39 is refused as a point of a single mesh
    // and accepted in a double one. A translation of 1e39 is refused even in double, as only
    // points use the mesh precision. The largest double is about 1.8e308, which 1e999 and the 1
    // with 400 zeros exceed. The argument repeats the token with its sign and its case.
    const RealCase reals[] = {
        {shapeText("0 0 0, 1 0 0, 0 1 inf", "0 1 2"), 0, "inf"},
        {shapeText("0 0 0, 1 0 0, 0 1 -Infinity", "0 1 2"), 1, "-Infinity"},
        {shapeText("0 0 0, 1 0 0, NaN 1 0", "0 1 2"), 1, "NaN"},
        {shapeText("0 0 0, 1 0 0, 0 1 1e999", "0 1 2"), 1, "1e999"},
        {shapeText("0 0 0, 1 0 0, 0 1 " + huge, "0 1 2"), 1, huge},
        {shapeText("0 0 0, 1 0 0, 0 1 -1e39", "0 1 2"), 0, "-1e39"},
        {shapeText("0 0 0, 1 0 0, 0 1 -1e39", "0 1 2"), 1, ""},
        {shapeText(kSquare, "0 1 inf"), 1, "inf"},
        {"Transform { translation 0 1e39 0 }", 1, "1e39"},
        {"Transform { rotation 0 1 0 nan }", 1, "nan"},
        {"Material { diffuseColor 1 +INF 0 }", 1, "+INF"},
        {"Material { shininess 3.5e38 }", 1, "3.5e38"},
        {"TimeSensor { cycleInterval 1e400 }", 1, "1e400"},
        {"ElevationGrid { height [ 0 1 nan 2 ] }", 1, "nan"},
    };
    for (const RealCase& c : reals) {
        SCOPED_TRACE(c.text + (c.dbl ? " (double)" : " (single)"));
        VrmlImport r;
        importText(r, "vrml_real.wrl", kHeader + c.text + "\n", c.dbl);
        // Only the -1e39 point in a double mesh takes this way; the checks below are for refused
        // files.
        if (c.argument.empty()) {
            EXPECT_NE(r.node, nullptr);
            EXPECT_TRUE(r.reports.empty());
            continue;
        }
        EXPECT_EQ(r.node, nullptr);
        ASSERT_EQ(r.reports.size(), 1u);
        EXPECT_EQ(r.reports[0].index, int(kVrmlOutOfRange));
        EXPECT_EQ(r.reports[0].text, c.argument);
        EXPECT_EQ(r.reports[0].line, 2);
    }
    // A huge declared image with few pixels fails on the missing ones
    // without reserving the declared size.
    VrmlImport r;
    // Declares 16384 by 16384, that is 268435456 pixels, but gives three. The brace is found where
    // the fourth should be, and it is the brace that gets reported.
    importText(r, "vrml_bigimage.wrl", kHeader + "PixelTexture { image 16384 16384 1 0 1 2 }\n");
    EXPECT_EQ(r.node, nullptr);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].text, "}");
}

// ---- node parser -------------------------------------------------------------------

TEST(VrmlParser, FileAndHeaderProblems)
{
    struct Case {
        const char* name;
        std::string text;
        int index;
    };
    // The header must begin at the first byte, so a byte order mark, a blank or an empty line in
    // front of it is enough to be refused. An empty file is reported like one that can't be
    // opened.
    const Case cases[] = {
        {"vrml_empty.wrl", "", kVrmlCannotOpen},
        {"vrml_v1.wrl", "#VRML V1.0 ascii\nSeparator {}\n", kVrmlNotVrml},
        {"vrml_bom.wrl", "\xEF\xBB\xBF#VRML V2.0 utf8\n", kVrmlNotVrml},
        {"vrml_blank.wrl", " #VRML V2.0 utf8\n", kVrmlNotVrml},
        {"vrml_emptyline.wrl", "\n#VRML V2.0 utf8\n", kVrmlNotVrml},
    };
    for (const Case& c : cases) {
        VrmlImport r;
        importText(r, c.name, c.text);
        EXPECT_EQ(r.node, nullptr) << c.name;
        ASSERT_EQ(r.reports.size(), 1u) << c.name;
        EXPECT_EQ(r.reports[0].index, c.index) << c.name;
        // Refused before any node is parsed, so the message has no position.
        EXPECT_EQ(r.reports[0].line, 0) << c.name;
    }
    // Takes the path directly, since importText would create the file first.
    VrmlImport missing;
    import(missing, tempDir() + "/vrml_does_not_exist.wrl");
    EXPECT_EQ(missing.node, nullptr);
    ASSERT_EQ(missing.messages.size(), 1u);
    EXPECT_EQ(missing.messages[0].index, int(kVrmlCannotOpen));

    // The header alone, and the header followed by more text, parse.
    VrmlImport onlyHeader;
    // Only the start of the line has to match, and it needs no line end. The result is a root
    // without children, not null, so an empty scene is a success.
    importText(onlyHeader, "vrml_header.wrl", "#VRML V2.0 utf8 more text");
    ASSERT_NE(onlyHeader.node, nullptr);
    EXPECT_TRUE(onlyHeader.reports.empty());
    EXPECT_EQ(childrenOf(onlyHeader.node).size(), 0u);
    // The root takes the file's name without its directory.
    EXPECT_EQ(str(onlyHeader.node->name), "vrml_header.wrl");
}

TEST(VrmlParser, MalformedFilesReportLineAndColumn)
{
    struct Case {
        std::string body;
        int index;
        std::string argument;
        int line;
        int column;
    };
    // The column is the number of characters up to the end of the reported word: four blanks and
    // ROUTE give 9. A number is reported before it is taken, so "12" gives its start, 17. For a
    // repeated field it is the second bboxSize that counts, ending at 31. A name is unknown inside
    // the node it names, so USE Self fails while Self is still open.
    const Case cases[] = {
        {"Group {\n  children [\n    Shape { geometry Box { size 1 1 1 } }\n    ROUTE a.b TO c.d\n", kVrmlUnexpected,
         "ROUTE", 5, 9},
        // A ROUTE after all the geometry refuses the whole file too.
        {"Shape { geometry IndexedFaceSet { coord Coordinate { point [0 0 0, 1 0 0, 0 1 0] } coordIndex [0 1 2] } }\n"
         "ROUTE a.b TO c.d\n",
         kVrmlUnexpected, "ROUTE", 3, 5},
        {"PROTO Thing [ ] { Group {} }\n", kVrmlUnexpected, "PROTO", 2, 5},
        {"EXTERNPROTO Thing [ ] \"x.wrl\"\n", kVrmlUnexpected, "EXTERNPROTO", 2, 11},
        {"Group { children [ Transform { translation 1 2 3 IS foo } ] }\n", kVrmlUnexpected, "IS", 2, 51},
        {"Group { eventIn SFBool x }\n", kVrmlUnexpected, "eventIn", 2, 15},
        {"Group\n[\n", kVrmlExpected, "{", 3, 1},
        {"Group { childs [] }\n", kVrmlUndeclaredField, "childs", 2, 14},
        {"Group { bboxSize 1 1 1 bboxSize 2 2 2 }\n", kVrmlFieldExists, "bboxSize", 2, 31},
        {"  Sphere {}\n  Teapot {}\n", kVrmlUndeclaredType, "Teapot", 3, 8},
        {"Group { children [ USE Ghost ] }\n", kVrmlUndefinedName, "Ghost", 2, 28},
        {"DEF Self Group { children [ USE Self ] }\n", kVrmlUndefinedName, "Self", 2, 36},
        {"Group { children [ Shape {} ] \n", kVrmlUnexpected, "end of file", 2, 0},
        {"}\n", kVrmlUnexpected, "}", 2, 1},
        {"Shape { geometry 12 }\n", kVrmlUnexpected, "number", 2, 17},
    };
    for (const Case& c : cases) {
        VrmlImport r;
        importText(r, "vrml_malformed.wrl", kHeader + c.body);
        EXPECT_EQ(r.node, nullptr) << c.body;
        ASSERT_EQ(r.reports.size(), 1u) << c.body;
        EXPECT_EQ(r.reports[0].index, c.index) << c.body;
        EXPECT_EQ(r.reports[0].text, c.argument) << c.body;
        EXPECT_EQ(r.reports[0].line, c.line) << c.body;
        EXPECT_EQ(r.reports[0].column, c.column) << c.body;
        // The registry resolves the text.
        const MessageEntry* e = r.context.log.first();
        // The id identifies the message across all importers, unlike the index kept in the
        // reports, so the extension can be found from the id alone.
        EXPECT_STREQ(importerExtension(e->id), "wrl");
    }
}

TEST(VrmlParser, DefUseAndNull)
{
    // The later DEF of a name wins; NULL leaves an SFNode empty; a number
    // written as a DEF name is only a warning.
    VrmlImport r;
    importText(r, "vrml_defuse.wrl",
               kHeader + "DEF A Group { children Shape { appearance NULL geometry NULL } }\n" +
                   "DEF A Transform { translation 1 0 0 children [" + shapeText(kSquare, "0 1 2") + "] }\n" +
                   "DEF 5 Group { children USE A }\n");
    ASSERT_NE(r.node, nullptr);
    // A warning is in the log although the import succeeded, so failure has to be judged by the
    // null node and not by a log that has entries.
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].index, int(kVrmlUnexpected));
    EXPECT_EQ(r.reports[0].text, "number");
    const auto top = childrenOf(r.node);
    ASSERT_EQ(top.size(), 3u);  // the first Group made an empty group
    EXPECT_EQ(str(top[2]->name), "5");
    const auto inner = childrenOf(top[2]);
    // USE A was resolved to the Transform, the second node named A. Had it found the first, this
    // child would have no transform.
    ASSERT_EQ(inner.size(), 1u);
    EXPECT_NE(inner[0]->transform, nullptr);  // a clone of the Transform
    // The used node gets its own scene node but points to the same Transform object, so the data
    // is not copied for each use.
    EXPECT_EQ(inner[0]->transform, top[1]->transform);
    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 2u);
    EXPECT_EQ(meshes[0]->binding.mesh, meshes[1]->binding.mesh);
}

TEST(VrmlParser, OneLineFileWithoutLineEnd)
{
    VrmlImport spaced, packed;
    // The same scene twice: once spread over lines, once on a single line with no blanks except
    // where two words would run together. Neither file ends with a line end, so the last brace
    // must be recognised at the very end of the input.
    importText(spaced, "vrml_spaced.wrl",
               kHeader + "Group {\n children [\n" + shapeText(kSquare, "0, 1, 2, 3") + "]\n}");
    importText(packed, "vrml_packed.wrl",
               kHeader + "Group{children[Shape{geometry IndexedFaceSet{coord Coordinate{point[" + kSquare +
                   "]}coordIndex[0,1,2,3]}}]}");
    for (VrmlImport* r : {&spaced, &packed}) {
        ASSERT_NE(r->node, nullptr);
        EXPECT_TRUE(r->reports.empty());
        const auto meshes = meshNodesOf(r->node);
        ASSERT_EQ(meshes.size(), 1u);
        // The last polygon has no closing -1. Its four corners are split as a fan around the first
        // one.
        EXPECT_EQ(facesOf(*meshes[0]->binding.mesh), (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {0, 2, 3}}));
    }
}

// ---- scene conversion -------------------------------------------------------------------

TEST(VrmlScene, OneShapeInBothPrecisions)
{
    for (std::uint8_t dbl : {std::uint8_t(0), std::uint8_t(1)}) {
        // With and without the closing -1: the end of the list ends a polygon as well.
        for (const char* coordIndex : {"0 1 2 3 -1", "0 1 2 3"}) {
            VrmlImport r;
            // The last corner has z 0.1, which neither precision can hold exactly, so the two
            // results can be told apart below.
            importText(r, "vrml_square.wrl", kHeader + shapeText("0 0 0, 1 0 0, 1 1 0, 0 1 0.1", coordIndex), dbl);
            ASSERT_NE(r.node, nullptr);
            EXPECT_EQ(str(r.node->name), "vrml_square.wrl");
            const auto meshes = meshNodesOf(r.node);
            ASSERT_EQ(meshes.size(), 1u);
            const MeshBase& mesh = *meshes[0]->binding.mesh;
            EXPECT_EQ(mesh.precision, dbl ? Precision::Double : Precision::Single);
            EXPECT_EQ(mesh.vertexCount(), 4u);
            EXPECT_EQ(facesOf(mesh), (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {0, 2, 3}}));
            double p[3];
            ASSERT_TRUE(mesh.getPositionD(3, p));
            // A single mesh widens its stored float, which gives 0.1f as a double and not 0.1. A
            // double mesh must return 0.1 itself, which fails if the value went through a float on
            // the way.
            EXPECT_EQ(p[2], dbl ? 0.1 : double(0.1f));
            EXPECT_EQ(meshes[0]->binding.material, nullptr);
        }
    }
    VrmlImport wrongMode;
    const std::u16string path = wide(writeFile("vrml_mode.wrl", kHeader));
    // The file is one that imports, as a header alone is enough, so it is the precision value that
    // is refused: neither 2 nor 0xFF is one of the two modes.
    EXPECT_EQ(importVrmlFile(path.c_str(), static_cast<Precision>(2), nullptr), nullptr);
    EXPECT_EQ(importVrmlFile(path.c_str(), static_cast<Precision>(0xFF), nullptr), nullptr);
}

TEST(VrmlScene, BadPolygonsAreDroppedWithMessages)
{
    VrmlImport r;
    // Only -1 ends a polygon; -2 is taken as a corner that does not exist. The first polygon 0 1 2
    // 3 -2 fans into 0 1 2, 0 2 3 and 0 3 -2, and loses the last. In 0 4 1 2 the triangle 0 4 1 is
    // lost, as there are four points, and 0 1 2 stays. So bad input costs single triangles and not
    // the mesh.
    importText(r, "vrml_badfaces.wrl", kHeader + shapeText(kSquare, "0 1 2 3 -2 -1 0 1 -1 -1 0 4 1 2 -1 0 0 1 -1"));
    ASSERT_NE(r.node, nullptr);
    std::vector<int> indexes;
    for (const Report& m : r.reports)
        indexes.push_back(m.index);
    // -2 drops the two fan triangles that use it; [0 1] and [] are short;
    // 4 drops one triangle of its polygon; 0 0 1 repeats an index.
    EXPECT_EQ(indexes, (std::vector<int>{9, 8, 8, 9, 10}));
    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 1u);
    EXPECT_EQ(facesOf(*meshes[0]->binding.mesh),
              (std::vector<std::vector<std::uint32_t>>{{0, 1, 2}, {0, 2, 3}, {0, 1, 2}}));

    // Twenty-five short polygons: message 8 ten times.
    std::string many;
    for (int i = 0; i < 25; ++i)
        many += "0 1 -1 ";
    VrmlImport capped;
    importText(capped, "vrml_short.wrl", kHeader + shapeText(kSquare, many));
    ASSERT_NE(capped.node, nullptr);
    // The log keeps ten of the 25 messages, so a broken file can't flood it. The import still
    // succeeds, although no polygon was usable.
    EXPECT_EQ(capped.reports.size(), 10u);

    // No coordIndex: vertices, no faces.
    VrmlImport noFaces;
    importText(noFaces, "vrml_nofaces.wrl",
               kHeader + "Shape { geometry IndexedFaceSet { coord Coordinate { point [" + kSquare + "] } } }\n");
    ASSERT_NE(noFaces.node, nullptr);
    const auto m = meshNodesOf(noFaces.node);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0]->binding.mesh->vertexCount(), 4u);
    EXPECT_EQ(m[0]->binding.mesh->faceCount(), 0u);
}

TEST(VrmlScene, WhatProducesNothing)
{
    VrmlImport r;
    // A Group whose children convert to nothing still makes an empty group, but a Group or
    // Transform without children makes no node at all. An IndexedFaceSet without coord gives no
    // mesh and no message either.
    importText(r, "vrml_nothing.wrl",
               kHeader + "Shape { geometry Box {} }\nShape {}\nGroup { children [ Viewpoint {} ] }\nGroup {}\n" +
                   "Transform { translation 1 2 3 }\nDirectionalLight {}\n" +
                   "Shape { geometry IndexedFaceSet { coordIndex [ 0 1 2 ] } }\n");
    ASSERT_NE(r.node, nullptr);
    const auto top = childrenOf(r.node);
    ASSERT_EQ(top.size(), 1u);  // only the Group with a Viewpoint, empty
    EXPECT_EQ(top[0]->tag, node_tags::Group);
    EXPECT_TRUE(childrenOf(top[0]).empty());
    // The Box is geometry the model lacks now, and says so; the viewpoint
    // and the light are not part of the model.
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].index, 16);
    EXPECT_EQ(r.reports[0].text, "Box");
}

// What the import leaves out is named, once per kind: geometry nodes it
// does not convert (or that hold geometry: LOD, Switch, Inline), and fields
// whose data it drops. Empty fields and a zero scale orientation lose
// nothing and pass without a word.
TEST(VrmlScene, WhatIsLeftOutIsNamedOncePerKind)
{
    // The texture is meant to be reported, while the material next to it is imported, so a report
    // must name the field and not the whole appearance.
    const std::string textured =
        " appearance Appearance { material Material { diffuseColor 1 0 0 }"
        " texture ImageTexture { url \"wood.png\" } }";
    const std::string faces = "coord Coordinate { point [" + kSquare + "] } coordIndex [ 0 1 2 ]";
    const std::string body =
        "Shape { geometry Sphere {} }\n"
        "LOD { level [ Shape { geometry Box {} } ] }\n"
        "Switch { choice [ Shape { geometry Box {} } ] }\n"
        "Inline { url \"parts.wrl\" }\n"
        "Shape { geometry Sphere { radius 2 } }\n"
        "Transform { scaleOrientation 0 0 1 0 children [ Shape { geometry IndexedFaceSet { " +
        faces +
        " texCoordIndex [ ] normal NULL } } ] }\n"
        "Transform { scaleOrientation 0 1 0 0.5 children [ Shape {" +
        textured + " geometry IndexedFaceSet { " + faces +
        " texCoord TextureCoordinate { point [ 0 0, 1 0, 1 1, 0 1 ] }"
        " texCoordIndex [ 0 1 2 ] color Color { color [ 1 0 0 ] } } } ] }\n"
        "Transform { scaleOrientation 1 0 0 1 children [ Shape {" +
        textured + " geometry IndexedFaceSet { " + faces + " texCoord TextureCoordinate { point [ 0 0 ] } } } ] }\n";
    VrmlImport r;
    // Sphere appears twice in the body but is reported once. The Box nodes inside LOD and Switch
    // are not reported, since the outer node is named in their place. The first Transform has an
    // angle of 0, an empty index list and a NULL normal, so it reports nothing. The second gives
    // all the field messages, and the third repeats some of them without adding any.
    importText(r, "vrml_left_out.wrl", kHeader + body);
    ASSERT_NE(r.node, nullptr);
    // Only the three IndexedFaceSets become meshes; what is left out does not stop the shapes
    // beside it.
    EXPECT_EQ(meshNodesOf(r.node).size(), 3u);
    std::vector<std::pair<int, std::string>> named;
    for (const Report& report : r.reports) {
        named.emplace_back(report.index, report.text);
        EXPECT_EQ(report.line, 0);
    }
    // The order is part of the check: kinds come in the order they are first met, and for one
    // Shape the fields of its geometry come before the texture of its appearance.
    EXPECT_EQ(named, (std::vector<std::pair<int, std::string>>{
                         {16, "Sphere"},
                         {16, "LOD"},
                         {16, "Switch"},
                         {16, "Inline"},
                         {17, "Transform.scaleOrientation"},
                         {17, "IndexedFaceSet.color"},
                         {17, "IndexedFaceSet.texCoord"},
                         {17, "IndexedFaceSet.texCoordIndex"},
                         {17, "Appearance.texture"},
                     }));
    EXPECT_STREQ(vrmlMessageText(16), "'%1' nodes are not imported");
    EXPECT_STREQ(vrmlMessageText(17), "'%1' fields are not imported");
}

// "ccw FALSE": the file lists the corners clockwise as seen from the side a
// face shows; the mesh keeps that side by turning each triangle, so the
// geometry agrees with the file.
TEST(VrmlScene, ClockwiseFacesKeepTheSideTheFileGives)
{
    for (std::uint8_t dbl : {std::uint8_t(0), std::uint8_t(1)}) {
        struct Case {
            const char* ccw;
            std::vector<std::vector<std::uint32_t>> faces;
        };
        // FALSE swaps the last two corners of each triangle after the fan split: 0 1 2 becomes 0 2
        // 1 and 0 2 3 becomes 0 3 2. Leaving the field out means the same as TRUE.
        const Case cases[] = {
            {"", {{0, 1, 2}, {0, 2, 3}}},
            {" ccw TRUE", {{0, 1, 2}, {0, 2, 3}}},
            {" ccw FALSE", {{0, 2, 1}, {0, 3, 2}}},
        };
        for (const Case& c : cases) {
            VrmlImport r;
            importText(r, "vrml_ccw.wrl",
                       kHeader + "Shape { geometry IndexedFaceSet {" + c.ccw + " coord Coordinate { point [" + kSquare +
                           "] } coordIndex [ 0 1 2 3 -1 ] } }\n",
                       dbl);
            ASSERT_NE(r.node, nullptr) << c.ccw;
            const auto meshes = meshNodesOf(r.node);
            ASSERT_EQ(meshes.size(), 1u);
            EXPECT_EQ(facesOf(*meshes[0]->binding.mesh), c.faces) << c.ccw;
            EXPECT_TRUE(r.reports.empty()) << c.ccw;
        }
    }
}

TEST(VrmlScene, TransformsAndMaterials)
{
    // Two materials share the DEF name Steel, one has no name and one has no field. The order of
    // the four shapes is the order in which the meshes are checked below.
    const std::string body =
        "DEF T Transform { rotation 0 0 1 1.5 children [\n" +
        shapeText(kSquare, "0 1 2", " appearance Appearance { material DEF Steel Material { transparency 0.25 } }") +
        "] }\n" + "Transform { translation 1 2 3 scale 2 2 2 center 0 1 0 children [\n" +
        shapeText(kSquare, "0 1 2", " appearance Appearance { material DEF Steel Material { transparency 2 } }") +
        shapeText(kSquare, "0 1 2",
                  " appearance Appearance { material Material { shininess 0.4 diffuseColor 1 0 0 "
                  "ambientIntensity 0.5 specularColor 0 1 0 emissiveColor 0 0 1 } }") +
        shapeText(kSquare, "0 1 2", " appearance Appearance { material Material { } }") + "] }\n";
    VrmlImport r;
    importText(r, "vrml_materials.wrl", kHeader + body);
    ASSERT_NE(r.node, nullptr);
    auto top = childrenOf(r.node);
    // The model's materials come first, in a "Materials" group of one
    // materials node named after the model, as the other readers leave them.
    ASSERT_EQ(top.size(), 3u);
    EXPECT_EQ(str(top[0]->name), "Materials");
    const auto holder = childrenOf(top[0]);
    ASSERT_EQ(holder.size(), 1u);
    ASSERT_EQ(holder[0]->tag, node_tags::Materials);
    EXPECT_EQ(str(holder[0]->name), "vrml_materials.wrl");
    const auto& kept = static_cast<const MaterialsNode*>(holder[0])->materials;
    // Takes the Materials group off the front, which leaves the two Transforms at 0 and 1 in file
    // order.
    top.erase(top.begin());
    EXPECT_EQ(str(top[0]->name), "T");
    const Transform* t0 = top[0]->transform;
    ASSERT_NE(t0, nullptr);
    ASSERT_NE(t0->rotation, nullptr);
    EXPECT_EQ(t0->rotation[3], 1.5f);
    // Parts that the file does not give stay null instead of holding a default, so users of a
    // Transform have to test each pointer.
    EXPECT_EQ(t0->center, nullptr);
    EXPECT_EQ(t0->scale, nullptr);
    EXPECT_EQ(t0->translation, nullptr);
    const Transform* t1 = top[1]->transform;
    ASSERT_NE(t1, nullptr);
    ASSERT_NE(t1->translation, nullptr);
    EXPECT_EQ(t1->translation[2], 3.0f);
    ASSERT_NE(t1->center, nullptr);
    EXPECT_EQ(t1->rotation, nullptr);

    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 4u);
    const Material* m0 = meshes[0]->binding.material;
    ASSERT_NE(m0, nullptr);
    // Dissolve is opacity, the reverse of transparency: 1 - 0.25 = 0.75.
    EXPECT_EQ(m0->dissolve, 0.75f);
    // Colours not written in the file stay null too, so a default colour can be told from a given
    // one.
    EXPECT_EQ(m0->diffuse, nullptr);
    EXPECT_EQ(m0->ambient, nullptr);
    const Material* m1 = meshes[1]->binding.material;
    ASSERT_NE(m1, nullptr);
    // A transparency of 2 is out of range. The material ends up fully opaque instead of getting 1
    // - 2 = -1.
    EXPECT_EQ(m1->dissolve, 1.0f);
    const Material* m2 = meshes[2]->binding.material;
    ASSERT_NE(m2, nullptr);
    EXPECT_EQ(m2->shininess, 0.4f);
    ASSERT_NE(m2->diffuse, nullptr);
    EXPECT_EQ(m2->diffuse[0], 1.0f);
    ASSERT_NE(m2->ambient, nullptr);
    // Green is 0.5 although the diffuse green is 0: the intensity itself is used for the colour,
    // without being multiplied by the diffuse colour.
    EXPECT_EQ(m2->ambient[1], 0.5f);
    EXPECT_EQ(m2->ambient[3], 1.0f);
    ASSERT_NE(m2->specular, nullptr);
    ASSERT_NE(m2->emissive, nullptr);
    EXPECT_EQ(m2->emissive[2], 1.0f);
    EXPECT_EQ(meshes[3]->binding.material, nullptr);  // a Material with no field
    // The Material without a field makes no entry, so four shapes give three materials, kept in
    // the order of their first use.
    ASSERT_EQ(kept.count, 3u);
    EXPECT_EQ(kept.items[0], m0);
    EXPECT_EQ(kept.items[1], m1);
    EXPECT_EQ(kept.items[2], m2);
    // Every material has a name of its own within the model.
    EXPECT_EQ(str(m0->name), "Steel");
    EXPECT_FALSE(str(m1->name).empty());
    EXPECT_NE(str(m1->name), "Steel");
    // The first Steel keeps its name and the later one gets a suffix. rfind with position 0 tests
    // only whether the name starts with this text.
    EXPECT_EQ(str(m1->name).rfind("Steel_", 0), 0u);
    EXPECT_EQ(str(m2->name), "material");
}

TEST(VrmlScene, SharedShapesGeometryAndAppearance)
{
    // Reuses nodes at four levels: a whole Shape, a geometry, an appearance and a Coordinate. Each
    // must be shared or converted again without disturbing the first use.
    const std::string body =
        "DEF Look Appearance { material Material { diffuseColor 0 0 1 } }\n"
        "Transform { translation 1 0 0 children [ DEF S Shape { appearance USE Look geometry DEF G IndexedFaceSet {"
        " coord DEF C Coordinate { point [" +
        kSquare +
        "] } coordIndex [ 0 1 2 ] } } ] }\n"
        "Transform { translation 2 0 0 children [ USE S ] }\n"
        "Shape { appearance Appearance { material Material { diffuseColor 1 0 0 } } geometry USE G }\n"
        "Shape { appearance USE Look geometry IndexedFaceSet { coord USE C coordIndex [ 0 2 3 ] } }\n";
    VrmlImport r;
    importText(r, "vrml_shared.wrl", kHeader + body);
    ASSERT_NE(r.node, nullptr);
    EXPECT_TRUE(r.reports.empty());
    const auto meshes = meshNodesOf(r.node);
    ASSERT_EQ(meshes.size(), 4u);
    // The USE'd Shape: two mesh nodes, one Mesh, each under its own Transform.
    EXPECT_EQ(meshes[0]->binding.mesh, meshes[1]->binding.mesh);
    // The DEF name is on the clone as well, not only on the first node.
    EXPECT_EQ(str(meshes[1]->name), "S");
    EXPECT_NE(meshes[0]->parent->transform, meshes[1]->parent->transform);
    EXPECT_EQ(meshes[0]->binding.material, meshes[1]->binding.material);
    // The shared IndexedFaceSet with another appearance: same Mesh, own Material.
    EXPECT_EQ(meshes[2]->binding.mesh, meshes[0]->binding.mesh);
    ASSERT_NE(meshes[2]->binding.material, nullptr);
    EXPECT_NE(meshes[2]->binding.material, meshes[0]->binding.material);
    EXPECT_EQ(meshes[2]->binding.material->diffuse[0], 1.0f);
    // The shared Coordinate still has its points for a second geometry.
    EXPECT_NE(meshes[3]->binding.mesh, meshes[0]->binding.mesh);
    // All four points of the Coordinate become vertices, although the one face uses only 0, 2 and
    // 3.
    EXPECT_EQ(meshes[3]->binding.mesh->vertexCount(), 4u);
    EXPECT_EQ(facesOf(*meshes[3]->binding.mesh), (std::vector<std::vector<std::uint32_t>>{{0, 2, 3}}));
    // Both shapes refer to Look, so they share one Material object even though their meshes
    // differ.
    EXPECT_EQ(meshes[3]->binding.material, meshes[0]->binding.material);
}

// ---- hostile input ----------------------------------------------------------------------

TEST(VrmlHostile, DeepNestingIsRefused)
{
    std::string deep;
    // Puts one Group on each line, so the reported line tells how deep the parser got.
    for (int i = 0; i < 5000; ++i)
        deep += "Group { children [\n";
    VrmlImport r;
    importText(r, "vrml_deep.wrl", kHeader + deep);
    EXPECT_EQ(r.node, nullptr);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].index, int(kVrmlTooDeep));
    EXPECT_EQ(r.reports[0].line, int(kVrmlMaxNesting) + 2);

    // Nesting the parser accepts, stacked through USE past the bound.
    std::string open, close;
    // Adds an opening and its closing in the same round, so both strings stay balanced at 100
    // levels.
    for (int i = 0; i < 100; ++i)
        open += "Group { children [ ", close += "] } ";
    VrmlImport stacked;
    // Each line nests about 100 levels, which parses. USE A sits inside 100 more, so the clone
    // reaches about 200, and the depth has to be checked when a node is used as well as when it is
    // read.
    importText(stacked, "vrml_stacked.wrl",
               kHeader + "DEF A " + open + shapeText(kSquare, "0 1 2") + close + "\n" + open + "USE A" + close + "\n");
    EXPECT_EQ(stacked.node, nullptr);
    ASSERT_EQ(stacked.reports.size(), 1u);
    EXPECT_EQ(stacked.reports[0].index, int(kVrmlTooDeep));
}

TEST(VrmlHostile, UseDoublingIsBounded)
{
    // Each level holds the previous one twice: 2^40 shapes if nothing
    // bounded the clones.
    std::string text = kHeader + "DEF L0 Group { children [" + shapeText(kSquare, "0 1 2") + "] }\n";
    // L1 holds two shapes, L2 four and L40 2 to the 40th, although each line of the file is short.
    // Neither the file size nor the nesting gives this away, so the clones themselves have to be
    // counted.
    for (int i = 1; i <= 40; ++i)
        text += "DEF L" + std::to_string(i) + " Group { children [ USE L" + std::to_string(i - 1) + " USE L" +
                std::to_string(i - 1) + " ] }\n";
    VrmlImport r;
    importText(r, "vrml_doubling.wrl", text);
    EXPECT_EQ(r.node, nullptr);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].index, int(kVrmlTooManyNodes));
}

TEST(VrmlHostile, HugeCountsAndTruncation)
{
    // A cut-off file at every length fails or succeeds cleanly.
    const std::string full = kHeader + "DEF T Transform { translation 1 2 3 children [\n" +
                             shapeText(kSquare, "0 1 2 3 -1", " appearance Appearance { material Material {} }") +
                             "] }\nPixelTexture { image 2 1 3 0xFF0000 0x00FF00 }\n";
    // Goes in steps of three bytes and then byte by byte near the end, so the last lengths and the
    // complete file are tried. Length 0 is the empty file.
    for (std::size_t n = 0; n <= full.size(); n += (n + 3 < full.size() ? 3 : 1)) {
        VrmlImport r;
        importText(r, "vrml_cut.wrl", full.substr(0, n));
        // Some cuts leave a complete scene, so success is allowed; a null without a message is
        // not.
        if (r.node == nullptr) {
            EXPECT_FALSE(r.reports.empty()) << n;
        }
    }
    // Garbage bytes in place of every value.
    VrmlImport junk;
    // Bytes that begin no other token count as an identifier, so the report names that kind and
    // not the raw bytes.
    importText(junk, "vrml_junk.wrl",
               kHeader + std::string("Shape { geometry IndexedFaceSet { coordIndex [ \x01\xFF ] } }"));
    EXPECT_EQ(junk.node, nullptr);
    ASSERT_EQ(junk.reports.size(), 1u);
    EXPECT_EQ(junk.reports[0].text, "identifier");
}

TEST(VrmlHostile, MutatedFilesNeverCrash)
{
    // Deterministic mutations of a valid file: each result is a model, or
    // null with a message saying why.
    const std::string base = kHeader + "DEF M Material { diffuseColor 1 0 0 }\n" +
                             "DEF T Transform { rotation 0 1 0 0.5 children [\n" +
                             shapeText(kSquare, "0 1 2 3 -1 3 2 1", " appearance Appearance { material USE M }") +
                             "DEF G Group { children [ Shape { geometry Box {} } ] }\n] }\n" +
                             "Transform { children [ USE T USE G ] }\n" + "PixelTexture { image 1 2 1 0x10 0x20 }\n";
    // Each piece opens, closes or breaks something: brackets, a string, a comment, a half number,
    // a reference or an integer too large for 32 bits.
    const char* const pieces[] = {"{",  "}", "[",      "]",      " USE T ", " DEF ",        "-", ".", "+", "0x", "e",
                                  "\"", "#", " NULL ", " TRUE ", "\n",      "999999999999", ","};
    // The fixed start value gives the same 150 files on each run, so a failure can be repeated.
    std::uint32_t state = 12345;
    const auto random = [&](std::uint32_t n) {
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat after short periods, so the lowest eight are
        // dropped before the remainder is taken. n must not be 0.
        return (state >> 8) % n;
    };
    for (int round = 0; round < 150; ++round) {
        std::string text = base;
        for (int k = 0; k < 3; ++k) {
            // Picks a place behind the header, because a damaged header would be refused at once
            // and the parser would never run. Three changes remove at most 12 bytes, so the range
            // stays above 0.
            const std::size_t at = kHeader.size() + random(std::uint32_t(text.size() - kHeader.size()));
            // Inserts a piece or removes one to four characters, with an even choice between them.
            // erase stops at the end of the text by itself.
            if (random(2) == 0)
                text.insert(at, pieces[random(sizeof pieces / sizeof pieces[0])]);
            else
                text.erase(at, 1 + random(4));
        }
        VrmlImport r;
        // Even rounds read in single precision and odd ones in double.
        importText(r, "vrml_mutated.wrl", text, std::uint8_t(round & 1));
        if (r.node == nullptr) {
            EXPECT_FALSE(r.reports.empty()) << text;
        }
    }
}

// ---- real files -----------------------------------------------------------------------

TEST(VrmlRealFiles, CadAndModellerExports)
{
    QV_REQUIRE_SHARED_DATA();
    // The expected totals of a file: mesh nodes, and triangles added up over these nodes, so a
    // mesh used twice counts twice.
    struct Case {
        std::string path;
        std::size_t meshes;
        std::uint32_t faces;
    };
    const std::string shared = QV_SHARED_DATA;
    const std::string local = std::string(QV_TEST_DATA) + "/wrl/";
    const Case cases[] = {
        {local + "R_0603_1608Metric.wrl", 26, 276},
        {local + "SOT-23.wrl", 76, 696},
        {shared + "/wrl/Wuson.wrl", 1, 3732},
    };
    for (const Case& c : cases) {
        for (std::uint8_t dbl : {std::uint8_t(0), std::uint8_t(1)}) {
            VrmlImport r;
            import(r, c.path, dbl);
            // These files are imported where they lie, without importText, so the reports have to
            // be filled here.
            r.reports = reportsOf(r.context.log);
            ASSERT_NE(r.node, nullptr) << c.path;
            EXPECT_TRUE(r.reports.empty()) << c.path;
            const auto meshes = meshNodesOf(r.node);
            std::uint32_t faces = 0;
            for (MeshNode* m : meshes)
                faces += m->binding.mesh->faceCount();
            EXPECT_EQ(meshes.size(), c.meshes) << c.path;
            EXPECT_EQ(faces, c.faces) << c.path;
            // Each distinct material has a name no other material of the
            // model has, so an OBJ export can name it in "usemtl".
            std::vector<const Material*> materials;
            std::vector<std::string> names;
            for (MeshNode* m : meshes) {
                const Material* mat = m->binding.material;
                // Materials are told apart by their address. One that several meshes share is
                // looked at once, otherwise its own name would count as a duplicate.
                if (mat == nullptr || std::find(materials.begin(), materials.end(), mat) != materials.end())
                    continue;
                materials.push_back(mat);
                EXPECT_FALSE(str(mat->name).empty()) << c.path;
                EXPECT_EQ(std::find(names.begin(), names.end(), str(mat->name)), names.end()) << str(mat->name);
                names.push_back(str(mat->name));
            }
            // The file with a single mesh can't have more than one material in use, so it is left
            // out of this check.
            if (c.meshes > 1) {
                EXPECT_GT(materials.size(), 1u) << c.path;
            }
        }
    }
}

TEST(VrmlRealFiles, PrototypesAreRefusedByName)
{
    QV_REQUIRE_SHARED_DATA();
    // NURBS nodes declared through EXTERNPROTO.
    VrmlImport r;
    import(r, std::string(QV_SHARED_DATA) + "/wrl/manta.wrl");
    r.reports = reportsOf(r.context.log);
    EXPECT_EQ(r.node, nullptr);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_EQ(r.reports[0].index, int(kVrmlUnexpected));
    EXPECT_EQ(r.reports[0].text, "EXTERNPROTO");
    EXPECT_EQ(r.reports[0].line, 6);
    // EXTERNPROTO has 11 letters and starts its line, so this is the column just behind the word.
    EXPECT_EQ(r.reports[0].column, 11);
    EXPECT_STREQ(importerMessageText(r.context.log.first()->id), "'%1' is unexpected here");
}

TEST(VrmlRealFiles, MessageTable)
{
    Importer* importer = importerVrml();
    EXPECT_STREQ(importer->extension(), "wrl");
    // Asserted, because the lines below read messages by their number.
    ASSERT_EQ(importer->messageCount(), kVrmlMessageCount);
    // The parser's own table covers 0 to 7 and gives null beyond it. The importer's numbering goes
    // on after these, with the conversion messages for short polygons and bad indices from 8.
    EXPECT_EQ(vrmlParserMessageCount(), 8u);
    EXPECT_EQ(vrmlParserMessage(8), nullptr);
    EXPECT_STREQ(importer->message(0), "cannot open the input file");
    EXPECT_STREQ(importer->message(7), "'%1': undefined node name in USE statement");
    EXPECT_STREQ(importer->message(12), "the number of triangles can not exceed %1 (%2 found)");
    EXPECT_STREQ(importer->message(kVrmlTooDeep), "nesting deeper than %1 levels");
}

TEST(VrmlRealFiles, MaterialsExportAsUsableObjMaterials)
{
    VrmlImport r;
    import(r, std::string(QV_TEST_DATA) + "/wrl/SOT-23.wrl");
    ASSERT_NE(r.node, nullptr);
    const std::string objPath = tempDir() + "/vrml_export_sot23.obj";
    ExportContext context;
    const std::u16string w = wide(objPath);
    // Writes the material library beside the OBJ as well; the import further down needs both
    // files.
    ASSERT_TRUE(exportFile(context, r.node, "obj", w.c_str()));
    // getline removes only the line feed. On platforms that don't translate line ends a carriage
    // return can stay at the end, so the comparisons below cut it off.
    const auto readLines = [](const std::string& path) {
        std::vector<std::string> lines;
        std::ifstream in(path);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return lines;
    };
    // Shapes that share a Material node share one material, named after
    // its DEF name (IC-LABEL-01 belongs to no Shape with geometry).
    std::vector<std::string> used;
    // The prefix has 7 characters, and the length runs to the last character that is no carriage
    // return. In "usemtl PIN-01" that character is at 12, and 12 - 6 gives the 6 letters of the
    // name.
    for (const std::string& l : readLines(objPath))
        if (l.rfind("usemtl ", 0) == 0)
            used.push_back(l.substr(7, l.find_last_not_of('\r') - 6));
    // Checked before duplicates are removed: more than two uses of what turn out to be two names
    // shows that materials are shared.
    EXPECT_GT(used.size(), 2u);
    // unique removes only equal neighbours, so the names are sorted first. The sort also gives the
    // fixed order used in the comparison.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    EXPECT_EQ(used, (std::vector<std::string>{"IC-BODY-EPOXY-04", "PIN-01"}));
    // The materials travel with the model: the OBJ names a library written
    // beside it, and reading the OBJ back finds every material it uses.
    const std::vector<std::string> lines = readLines(objPath);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0].substr(0, lines[0].find_last_not_of('\r') + 1), "mtllib vrml_export_sot23.mtl");
    Imported back;
    import(back, objPath);
    ASSERT_NE(back.node, nullptr);
    // Any message from reading the OBJ back counts as a failure, even when the import itself
    // succeeds.
    for (const auto& m : back.messages)
        ADD_FAILURE() << "message " << m.extension << " " << m.index;
    // Gathers names from the mesh bindings and from the Materials nodes, which lie two levels
    // below the root inside a group. Names may appear twice here, as the list is only searched.
    std::vector<std::string> defined;
    for (MeshNode* m : meshNodesOf(back.node))
        if (m->binding.material != nullptr)
            defined.push_back(str(m->binding.material->name));
    for (SceneNode* n : childrenOf(back.node))
        for (SceneNode* library : childrenOf(n))
            if (library->tag == node_tags::Materials)
                for (std::uint32_t i = 0; i < static_cast<MaterialsNode*>(library)->materials.count; ++i)
                    defined.push_back(str(static_cast<MaterialsNode*>(library)->materials.items[i]->name));
    for (const std::string& name : used)
        EXPECT_NE(std::find(defined.begin(), defined.end(), name), defined.end()) << name;
}
