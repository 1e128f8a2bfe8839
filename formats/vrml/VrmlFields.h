// Field values, parsed nodes and the node catalogue of the VRML 2.0 reader.
//
// Every field of every node is an object of one of nineteen classes, one per
// VRML97 field type (ISO/IEC 14772-1, clause 5) but MFTime. The catalogue
// holds one object per declared field of each of the 54 node types (its
// name, catalogue-wide field id, access and default); the parser makes a new
// empty object from the declaration for every field written in a file and
// lets it parse itself. The scene conversion reads values after checking
// typeId().
//
// Ownership: a field owns its value (blocks, strings, node references). A
// VrmlNode is counted: extraOwners is the number of holders beyond the
// first; releaseVrmlNode drops one holder and destroys the node with the
// last.
#pragma once

#include "formats/ChunkList.h"
#include "runtime/PooledArray.h"
#include "runtime/RefString.h"
#include "runtime/StaticPools.h"

#include <array>
#include <cstdint>

class VrmlTokenizer;
class VrmlNode;
class VrmlNodeType;
class SceneNode;
class Material;

// Type ids: the positions of the VRML97 type names in alphabetical order
// (7, MFTime, has no class).
enum VrmlFieldType : std::uint32_t {
    kMFColor = 1,
    kMFFloat = 2,
    kMFInt32 = 3,
    kMFNode = 4,
    kMFRotation = 5,
    kMFString = 6,
    kMFVec2f = 8,
    kMFVec3f = 9,
    kSFBool = 10,
    kSFColor = 11,
    kSFFloat = 12,
    kSFImage = 13,
    kSFInt32 = 14,
    kSFNode = 15,
    kSFRotation = 16,
    kSFString = 17,
    kSFTime = 18,
    kSFVec2f = 19,
    kSFVec3f = 20,
};

// Access classes of a declaration.
constexpr std::uint32_t kVrmlAccessField = 1;
constexpr std::uint32_t kVrmlAccessExposedField = 4;

class VrmlField {
public:
    virtual ~VrmlField() = default;
    virtual std::uint32_t typeId() const = 0;
    // Reads the value from the token stream; false after a reported error.
    virtual bool parse(VrmlTokenizer& t) = 0;
    // Same name, id and access, empty value; null when out of memory.
    virtual VrmlField* newEmpty() const = 0;
    // Same name, id and access, a copy of the value (nodes and strings
    // shared); null when out of memory.
    virtual VrmlField* clone() const = 0;
    // Releases the value and frees the object.
    void destroy() { delete this; }

    RefString name;
    std::uint32_t fieldId = 0;
    std::uint32_t access = kVrmlAccessField;

protected:
    void copyIdentity(const VrmlField& from)
    {
        name = from.name;
        fieldId = from.fieldId;
        access = from.access;
    }
};

// Declares the pooled class boilerplate of a field class.
#define QV_VRML_FIELD(Class, Id)                         \
    QV_POOLED_OBJECT(Class)                              \
public:                                                  \
    std::uint32_t typeId() const override { return Id; } \
    bool parse(VrmlTokenizer& t) override;               \
    VrmlField* newEmpty() const override;                \
    VrmlField* clone() const override;

// ---- block lists --------------------------------------------------------

class VrmlMFColor final : public VrmlField {
    QV_VRML_FIELD(VrmlMFColor, kMFColor)
    ChunkList<std::array<float, 3>, 10> values;
};

class VrmlMFFloat final : public VrmlField {
    QV_VRML_FIELD(VrmlMFFloat, kMFFloat)
    ChunkList<float, 60> values;
};

class VrmlMFInt32 final : public VrmlField {
    QV_VRML_FIELD(VrmlMFInt32, kMFInt32)
    ChunkList<std::int32_t, 60> values;
    std::uint32_t total = 0;      // elements read
    std::uint32_t minusOnes = 0;  // elements equal to -1
};

class VrmlMFVec2f final : public VrmlField {
    QV_VRML_FIELD(VrmlMFVec2f, kMFVec2f)
    Float2ChunkList values;
};

class VrmlMFVec3f final : public VrmlField {
    QV_VRML_FIELD(VrmlMFVec3f, kMFVec3f)
    ChunkList<std::array<double, 3>, 42> values;
    std::uint32_t total = 0;
};

// ---- element arrays -------------------------------------------------------

class VrmlMFRotation final : public VrmlField {
    QV_VRML_FIELD(VrmlMFRotation, kMFRotation)
    PooledArray<std::array<float, 4>> values;
};

class VrmlMFString final : public VrmlField {
    QV_VRML_FIELD(VrmlMFString, kMFString)
    PooledArray<RefString> values;
};

// A node list: an MFNode value or the reader's root list. Each entry holds
// one reference to its node.
class VrmlMFNode final : public VrmlField {
    QV_VRML_FIELD(VrmlMFNode, kMFNode)
    explicit VrmlMFNode(bool topLevel = false) : topLevel(topLevel ? 1 : 0), singleValue(topLevel ? 0 : 1) {}
    ~VrmlMFNode() override;
    PooledArray<VrmlNode*> nodes;
    // Top level: the root list, read until the end of the file. Single
    // value: a field's list before its '['.
    std::uint8_t topLevel;
    std::uint8_t singleValue;
};

// ---- single values ----------------------------------------------------------

class VrmlSFBool final : public VrmlField {
    QV_VRML_FIELD(VrmlSFBool, kSFBool)
    std::uint8_t value = 0;
};

class VrmlSFColor final : public VrmlField {
    QV_VRML_FIELD(VrmlSFColor, kSFColor)
    float value[3] = {0.0f, 0.0f, 0.0f};
};

class VrmlSFFloat final : public VrmlField {
    QV_VRML_FIELD(VrmlSFFloat, kSFFloat)
    float value = 0.0f;
};

class VrmlSFImage final : public VrmlField {
    QV_VRML_FIELD(VrmlSFImage, kSFImage)
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t components = 0;
    // Red in the lowest byte, alpha in the highest; row after row.
    PooledArray<std::uint32_t> pixels;
};

class VrmlSFInt32 final : public VrmlField {
    QV_VRML_FIELD(VrmlSFInt32, kSFInt32)
    std::int32_t value = 0;
};

class VrmlSFNode final : public VrmlField {
    QV_VRML_FIELD(VrmlSFNode, kSFNode)
    ~VrmlSFNode() override;
    VrmlNode* node = nullptr;  // one reference, or none
};

class VrmlSFRotation final : public VrmlField {
    QV_VRML_FIELD(VrmlSFRotation, kSFRotation)
    float value[4] = {0.0f, 0.0f, 1.0f, 0.0f};
};

class VrmlSFString final : public VrmlField {
    QV_VRML_FIELD(VrmlSFString, kSFString)
    RefString value;
};

class VrmlSFTime final : public VrmlField {
    QV_VRML_FIELD(VrmlSFTime, kSFTime)
    double value = 0.0;
};

class VrmlSFVec2f final : public VrmlField {
    QV_VRML_FIELD(VrmlSFVec2f, kSFVec2f)
    float value[2] = {0.0f, 0.0f};
};

class VrmlSFVec3f final : public VrmlField {
    QV_VRML_FIELD(VrmlSFVec3f, kSFVec3f)
    float value[3] = {0.0f, 0.0f, 0.0f};
};

#undef QV_VRML_FIELD

// ---- nodes ------------------------------------------------------------------

// One parsed node. Only the fields written in the file are present, in file
// order; an absent field counts as not given (no catalogue default is ever
// copied in).
class VrmlNode {
    QV_POOLED_OBJECT(VrmlNode)
public:
    VrmlNode() = default;
    ~VrmlNode();
    VrmlNode(const VrmlNode&) = delete;
    VrmlNode& operator=(const VrmlNode&) = delete;

    // The field with that catalogue id and type id, or null.
    VrmlField* findField(std::uint32_t id, std::uint32_t type) const;
    // The field with that name (byte-wise), or null.
    VrmlField* findFieldNamed(const RefString& fieldName) const;

    std::int32_t extraOwners = 0;
    PooledArray<VrmlField*> fields;
    RefString name;  // the "DEF" name, or empty
    std::uint32_t typeId = 0;
    const VrmlNodeType* type = nullptr;

    // Scene conversion, not owning: the scene node made from a grouping
    // node, Shape or IndexedFaceSet, or the Material made from an
    // Appearance; with the size and height of the converted subtree, so a
    // reuse can be bounded before it is cloned.
    SceneNode* converted = nullptr;
    Material* convertedMaterial = nullptr;
    std::uint32_t convertedCount = 0;
    std::uint32_t convertedHeight = 0;
};

// Drops one holder of node (null is ignored); the last holder destroys it
// with its fields.
void releaseVrmlNode(VrmlNode* node);

// A node type of the catalogue: its name, number and field declarations.
class VrmlNodeType {
public:
    ~VrmlNodeType();
    // The declaration named fieldName, or null.
    const VrmlField* findDeclaration(const RefString& fieldName) const;

    PooledArray<VrmlField*> declarations;
    RefString name;
    std::uint32_t typeId = 0;
};

// Node type numbers used by the conversion (positions in byte order).
enum VrmlNodeTypeId : std::uint32_t {
    kVrmlAnchor = 1,
    kVrmlAppearance = 2,
    kVrmlBillboard = 5,
    kVrmlCollision = 7,
    kVrmlCoordinate = 11,
    kVrmlGroup = 20,
    kVrmlIndexedFaceSet = 22,
    kVrmlMaterial = 26,
    kVrmlShape = 40,
    kVrmlTransform = 51,
};

// Field ids used by the conversion (order of first occurrence in the
// catalogue).
enum VrmlFieldId : std::uint32_t {
    kFieldChildren = 1,
    kFieldMaterial = 7,
    kFieldPoint = 35,
    kFieldAmbientIntensity = 44,
    kFieldCoord = 78,
    kFieldCoordIndex = 80,
    kFieldCenter = 84,
    kFieldDiffuseColor = 86,
    kFieldEmissiveColor = 87,
    kFieldShininess = 88,
    kFieldSpecularColor = 89,
    kFieldTransparency = 90,
    kFieldAppearance = 104,
    kFieldGeometry = 105,
    kFieldRotation = 121,
    kFieldTranslation = 122,
    kFieldScale = 64,
};

class VrmlNodeCatalog {
public:
    static constexpr std::uint32_t kTypeCount = 54;
    // Builds the 54 node types (null pointers on out of memory are left as
    // empty types that match nothing).
    VrmlNodeCatalog();
    const VrmlNodeType* findVrmlNodeType(const RefString& name) const;
    const VrmlNodeType& type(std::uint32_t id) const { return types[id - 1]; }

    std::int32_t extraOwners = 0;
    VrmlNodeType types[kTypeCount];
    // Distinct field names (129 when complete).
    std::uint32_t fieldIdCount = 0;
};

// The shared catalogue: built on the first acquire, destroyed by the last
// release. One VRML import at a time (the import task's thread), so the
// pointer and count are plain values. acquire returns null when memory ran
// out.
VrmlNodeCatalog* acquireVrmlNodeCatalog();
void releaseVrmlNodeCatalog();

// Node parse operations (VrmlParser.cpp), used by the MFNode and SFNode
// field classes.
bool parseVrmlNodeList(VrmlTokenizer& t, VrmlMFNode& list);
bool parseVrmlNodeField(VrmlTokenizer& t, VrmlSFNode& field);
