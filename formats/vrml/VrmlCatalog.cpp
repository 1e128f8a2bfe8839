// The catalogue of the 54 VRML97 node types (ISO/IEC 14772-1, clause 6)
// with their field and exposedField declarations and defaults.
//
// Type numbers are the positions of the names in byte order; field ids
// number the distinct field names from 1 in order of first occurrence
// (types in number order, fields in declaration order), so a name keeps one
// id whatever its type in a given node ("color" is 28 everywhere).
// eventIn and eventOut declarations are left out: nothing is evaluated.
// Two defaults differ from the standard: NavigationInfo avatarSize is empty
// and its type is the one string "ANY".
#include "formats/vrml/VrmlFields.h"

#include <cstring>

namespace {

// Aliases for the access column of kRows; the catalogue constructor copies the value unchanged
// into the access member of each declaration.
constexpr std::uint8_t F = kVrmlAccessField;
constexpr std::uint8_t X = kVrmlAccessExposedField;

// One row: a node type (type 0, the name) or a declaration of the type above
// it. For list types a non-null `text` asks for one default element: the
// string itself for MFString, else the numbers of `v`.
struct Row {
    // Points at a string literal, so the catalogue constructor can keep the bare pointer in its
    // table of names without copying the characters.
    const char* name;
    // Zero marks a row that opens a node type, so no field type constant used here may be zero.
    // Any other value selects a case in makeDeclaration.
    std::uint32_t type;
    std::uint8_t access;
    // Booleans, integers and times are stored as floats too and converted by makeDeclaration, so
    // an integer default must be one a float holds exactly. Slots that a type does not use are
    // left at 0 and not read.
    float v[4];
    // For SFString this is the value itself, and null leaves the string as constructed. MFFloat,
    // MFInt32, MFNode and MFVec3f rows, like the remaining single-value types, get nothing from
    // it.
    const char* text;
};

// Only its being non-null matters, since the numeric lists take their element from v. This
// separates an empty list from a list of one zero element: groundColor has null and stays empty,
// while skyColor has the same zeros with kOne and gets one black entry.
const char* const kOne = "1";

// Opens a node type: type 0 is what the constructor tests for. The comma after the row is left to
// the place of use.
#define NODE(n)                        \
    {                                  \
        n, 0, 0, {0, 0, 0, 0}, nullptr \
    }
// Expands to two complete rows without a trailing comma, so one use adds two declarations to the
// type above it. The size of -1 in all three directions is the standard's way of saying that no
// bounding box is given.
#define BBOX \
    {"bboxCenter", kSFVec3f, F, {0, 0, 0, 0}, nullptr}, { "bboxSize", kSFVec3f, F, {-1, -1, -1, 0}, nullptr }

// Row order carries meaning. A declaration belongs to the nearest NODE row above it, a type's
// number is the position of its NODE row, and field ids follow first occurrence. Anchor hands out
// children 1, description 2, parameter 3, url 4, bboxCenter 5 and bboxSize 6; Appearance goes on
// with material 7; AudioClip's description then gets 2 again. Inserting, removing or moving rows
// can therefore renumber types and fields that come later, and constants naming those numbers must
// be changed with them.
const Row kRows[] = {
    NODE("Anchor"),
    {"children", kMFNode, X, {}, nullptr},
    {"description", kSFString, X, {}, nullptr},
    {"parameter", kMFString, X, {}, nullptr},
    {"url", kMFString, X, {}, nullptr},
    BBOX,
    NODE("Appearance"),
    {"material", kSFNode, X, {}, nullptr},
    {"texture", kSFNode, X, {}, nullptr},
    {"textureTransform", kSFNode, X, {}, nullptr},
    NODE("AudioClip"),
    {"description", kSFString, X, {}, nullptr},
    {"loop", kSFBool, X, {0}, nullptr},
    {"pitch", kSFFloat, X, {1}, nullptr},
    {"startTime", kSFTime, X, {0}, nullptr},
    {"stopTime", kSFTime, X, {0}, nullptr},
    {"url", kMFString, X, {}, nullptr},
    NODE("Background"),
    {"groundAngle", kMFFloat, X, {}, nullptr},
    {"groundColor", kMFColor, X, {}, nullptr},
    {"backUrl", kMFString, X, {}, nullptr},
    {"bottomUrl", kMFString, X, {}, nullptr},
    {"frontUrl", kMFString, X, {}, nullptr},
    {"leftUrl", kMFString, X, {}, nullptr},
    {"rightUrl", kMFString, X, {}, nullptr},
    {"topUrl", kMFString, X, {}, nullptr},
    {"skyAngle", kMFFloat, X, {}, nullptr},
    {"skyColor", kMFColor, X, {0, 0, 0, 0}, kOne},
    NODE("Billboard"),
    {"axisOfRotation", kSFVec3f, X, {0, 1, 0, 0}, nullptr},
    {"children", kMFNode, X, {}, nullptr},
    BBOX,
    NODE("Box"),
    {"size", kSFVec3f, F, {2, 2, 2, 0}, nullptr},
    NODE("Collision"),
    {"children", kMFNode, X, {}, nullptr},
    {"collide", kSFBool, X, {1}, nullptr},
    BBOX,
    {"proxy", kSFNode, F, {}, nullptr},
    NODE("Color"),
    {"color", kMFColor, X, {}, nullptr},
    NODE("ColorInterpolator"),
    {"key", kMFFloat, X, {}, nullptr},
    {"keyValue", kMFColor, X, {}, nullptr},
    NODE("Cone"),
    {"bottomRadius", kSFFloat, F, {1}, nullptr},
    {"height", kSFFloat, F, {2}, nullptr},
    {"side", kSFBool, F, {1}, nullptr},
    {"bottom", kSFBool, F, {1}, nullptr},
    NODE("Coordinate"),
    {"point", kMFVec3f, X, {}, nullptr},
    NODE("CoordinateInterpolator"),
    {"key", kMFFloat, X, {}, nullptr},
    {"keyValue", kMFVec3f, X, {}, nullptr},
    NODE("Cylinder"),
    {"bottom", kSFBool, F, {1}, nullptr},
    {"height", kSFFloat, F, {2}, nullptr},
    {"radius", kSFFloat, F, {1}, nullptr},
    {"side", kSFBool, F, {1}, nullptr},
    {"top", kSFBool, F, {1}, nullptr},
    NODE("CylinderSensor"),
    {"autoOffset", kSFBool, X, {1}, nullptr},
    {"diskAngle", kSFFloat, X, {0.262f}, nullptr},
    {"enabled", kSFBool, X, {1}, nullptr},
    {"maxAngle", kSFFloat, X, {-1}, nullptr},
    {"minAngle", kSFFloat, X, {0}, nullptr},
    {"offset", kSFFloat, X, {0}, nullptr},
    NODE("DirectionalLight"),
    {"ambientIntensity", kSFFloat, X, {0}, nullptr},
    {"color", kSFColor, X, {1, 1, 1, 0}, nullptr},
    {"direction", kSFVec3f, X, {0, 0, -1, 0}, nullptr},
    {"intensity", kSFFloat, X, {1}, nullptr},
    {"on", kSFBool, X, {1}, nullptr},
    NODE("ElevationGrid"),
    {"color", kSFNode, X, {}, nullptr},
    {"normal", kSFNode, X, {}, nullptr},
    {"texCoord", kSFNode, X, {}, nullptr},
    {"height", kMFFloat, F, {}, nullptr},
    {"ccw", kSFBool, F, {1}, nullptr},
    {"colorPerVertex", kSFBool, F, {1}, nullptr},
    {"creaseAngle", kSFFloat, F, {0}, nullptr},
    {"normalPerVertex", kSFBool, F, {1}, nullptr},
    {"solid", kSFBool, F, {1}, nullptr},
    {"xDimension", kSFInt32, F, {0}, nullptr},
    {"xSpacing", kSFFloat, F, {1}, nullptr},
    {"zDimension", kSFInt32, F, {0}, nullptr},
    {"zSpacing", kSFFloat, F, {1}, nullptr},
    NODE("Extrusion"),
    {"beginCap", kSFBool, F, {1}, nullptr},
    {"ccw", kSFBool, F, {1}, nullptr},
    {"convex", kSFBool, F, {1}, nullptr},
    {"creaseAngle", kSFFloat, F, {0}, nullptr},
    {"crossSection", kMFVec2f, F, {}, nullptr},
    {"endCap", kSFBool, F, {1}, nullptr},
    {"orientation", kMFRotation, F, {0, 0, 1, 0}, kOne},
    {"scale", kMFVec2f, F, {1, 1, 0, 0}, kOne},
    {"solid", kSFBool, F, {1}, nullptr},
    {"spine", kMFVec3f, F, {}, nullptr},
    NODE("Fog"),
    {"color", kSFColor, X, {1, 1, 1, 0}, nullptr},
    {"fogType", kSFString, X, {}, "LINEAR"},
    {"visibilityRange", kSFFloat, X, {0}, nullptr},
    NODE("FontStyle"),
    {"family", kMFString, F, {}, "SERIF"},
    {"horizontal", kSFBool, F, {1}, nullptr},
    {"justify", kMFString, F, {}, "BEGIN"},
    {"language", kSFString, F, {}, nullptr},
    {"leftToRight", kSFBool, F, {1}, nullptr},
    {"size", kSFFloat, F, {1}, nullptr},
    {"spacing", kSFFloat, F, {1}, nullptr},
    {"style", kSFString, F, {}, "PLAIN"},
    {"topToBottom", kSFBool, F, {1}, nullptr},
    NODE("Group"),
    {"children", kMFNode, X, {}, nullptr},
    BBOX,
    NODE("ImageTexture"),
    {"url", kMFString, X, {}, nullptr},
    {"repeatS", kSFBool, F, {1}, nullptr},
    {"repeatT", kSFBool, F, {1}, nullptr},
    NODE("IndexedFaceSet"),
    {"color", kSFNode, X, {}, nullptr},
    {"coord", kSFNode, X, {}, nullptr},
    {"normal", kSFNode, X, {}, nullptr},
    {"texCoord", kSFNode, X, {}, nullptr},
    {"ccw", kSFBool, F, {1}, nullptr},
    {"colorIndex", kMFInt32, F, {}, nullptr},
    {"colorPerVertex", kSFBool, F, {1}, nullptr},
    {"convex", kSFBool, F, {1}, nullptr},
    {"coordIndex", kMFInt32, F, {}, nullptr},
    {"creaseAngle", kSFFloat, F, {0}, nullptr},
    {"normalIndex", kMFInt32, F, {}, nullptr},
    {"normalPerVertex", kSFBool, F, {1}, nullptr},
    {"solid", kSFBool, F, {1}, nullptr},
    {"texCoordIndex", kMFInt32, F, {}, nullptr},
    NODE("IndexedLineSet"),
    {"color", kSFNode, X, {}, nullptr},
    {"coord", kSFNode, X, {}, nullptr},
    {"colorIndex", kMFInt32, F, {}, nullptr},
    {"colorPerVertex", kSFBool, F, {1}, nullptr},
    {"coordIndex", kMFInt32, F, {}, nullptr},
    NODE("Inline"),
    {"url", kMFString, X, {}, nullptr},
    BBOX,
    NODE("LOD"),
    {"level", kMFNode, X, {}, nullptr},
    {"center", kSFVec3f, F, {0, 0, 0, 0}, nullptr},
    {"range", kMFFloat, F, {}, nullptr},
    NODE("Material"),
    {"ambientIntensity", kSFFloat, X, {0.2f}, nullptr},
    {"diffuseColor", kSFColor, X, {0.8f, 0.8f, 0.8f, 0}, nullptr},
    {"emissiveColor", kSFColor, X, {0, 0, 0, 0}, nullptr},
    {"shininess", kSFFloat, X, {0.2f}, nullptr},
    {"specularColor", kSFColor, X, {0, 0, 0, 0}, nullptr},
    {"transparency", kSFFloat, X, {0}, nullptr},
    NODE("MovieTexture"),
    {"loop", kSFBool, X, {0}, nullptr},
    {"speed", kSFFloat, X, {1}, nullptr},
    {"startTime", kSFTime, X, {0}, nullptr},
    {"stopTime", kSFTime, X, {0}, nullptr},
    {"url", kMFString, X, {}, nullptr},
    {"repeatS", kSFBool, F, {1}, nullptr},
    {"repeatT", kSFBool, F, {1}, nullptr},
    NODE("NavigationInfo"),
    {"avatarSize", kMFFloat, X, {}, nullptr},
    {"headlight", kSFBool, X, {1}, nullptr},
    {"speed", kSFFloat, X, {1}, nullptr},
    {"type", kMFString, X, {}, "ANY"},
    {"visibilityLimit", kSFFloat, X, {0}, nullptr},
    NODE("Normal"),
    {"vector", kMFVec3f, X, {}, nullptr},
    NODE("NormalInterpolator"),
    {"key", kMFFloat, X, {}, nullptr},
    {"keyValue", kMFVec3f, X, {}, nullptr},
    NODE("OrientationInterpolator"),
    {"key", kMFFloat, X, {}, nullptr},
    {"keyValue", kMFRotation, X, {}, nullptr},
    NODE("PixelTexture"),
    {"image", kSFImage, X, {0, 0, 0, 0}, nullptr},
    {"repeatS", kSFBool, F, {1}, nullptr},
    {"repeatT", kSFBool, F, {1}, nullptr},
    NODE("PlaneSensor"),
    {"autoOffset", kSFBool, X, {1}, nullptr},
    {"enabled", kSFBool, X, {1}, nullptr},
    {"maxPosition", kSFVec2f, X, {-1, -1, 0, 0}, nullptr},
    {"minPosition", kSFVec2f, X, {0, 0, 0, 0}, nullptr},
    {"offset", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    NODE("PointLight"),
    {"ambientIntensity", kSFFloat, X, {0}, nullptr},
    {"attenuation", kSFVec3f, X, {1, 0, 0, 0}, nullptr},
    {"color", kSFColor, X, {1, 1, 1, 0}, nullptr},
    {"intensity", kSFFloat, X, {1}, nullptr},
    {"location", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    {"on", kSFBool, X, {1}, nullptr},
    {"radius", kSFFloat, X, {100}, nullptr},
    NODE("PointSet"),
    {"color", kSFNode, X, {}, nullptr},
    {"coord", kSFNode, X, {}, nullptr},
    NODE("PositionInterpolator"),
    {"key", kMFFloat, X, {}, nullptr},
    {"keyValue", kMFVec3f, X, {}, nullptr},
    NODE("ProximitySensor"),
    {"center", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    {"size", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    {"enabled", kSFBool, X, {1}, nullptr},
    NODE("ScalarInterpolator"),
    {"key", kMFFloat, X, {}, nullptr},
    {"keyValue", kMFFloat, X, {}, nullptr},
    NODE("Script"),
    {"url", kMFString, X, {}, nullptr},
    {"directOutput", kSFBool, F, {0}, nullptr},
    {"mustEvaluate", kSFBool, F, {0}, nullptr},
    NODE("Shape"),
    {"appearance", kSFNode, X, {}, nullptr},
    {"geometry", kSFNode, X, {}, nullptr},
    NODE("Sound"),
    {"direction", kSFVec3f, X, {0, 0, 1, 0}, nullptr},
    {"intensity", kSFFloat, X, {1}, nullptr},
    {"location", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    {"maxBack", kSFFloat, X, {10}, nullptr},
    {"maxFront", kSFFloat, X, {10}, nullptr},
    {"minBack", kSFFloat, X, {1}, nullptr},
    {"minFront", kSFFloat, X, {1}, nullptr},
    {"priority", kSFFloat, X, {0}, nullptr},
    {"source", kSFNode, X, {}, nullptr},
    {"spatialize", kSFBool, F, {1}, nullptr},
    NODE("Sphere"),
    {"radius", kSFFloat, F, {1}, nullptr},
    NODE("SphereSensor"),
    {"autoOffset", kSFBool, X, {1}, nullptr},
    {"enabled", kSFBool, X, {1}, nullptr},
    {"offset", kSFRotation, X, {0, 1, 0, 0}, nullptr},
    NODE("SpotLight"),
    {"ambientIntensity", kSFFloat, X, {0}, nullptr},
    {"attenuation", kSFVec3f, X, {1, 0, 0, 0}, nullptr},
    {"beamWidth", kSFFloat, X, {1.570796f}, nullptr},
    {"color", kSFColor, X, {1, 1, 1, 0}, nullptr},
    {"cutOffAngle", kSFFloat, X, {0.785398f}, nullptr},
    {"direction", kSFVec3f, X, {0, 0, -1, 0}, nullptr},
    {"intensity", kSFFloat, X, {1}, nullptr},
    {"location", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    {"on", kSFBool, X, {1}, nullptr},
    {"radius", kSFFloat, X, {100}, nullptr},
    NODE("Switch"),
    {"choice", kMFNode, X, {}, nullptr},
    {"whichChoice", kSFInt32, X, {-1}, nullptr},
    NODE("Text"),
    {"string", kMFString, X, {}, nullptr},
    {"fontStyle", kSFNode, X, {}, nullptr},
    {"length", kMFFloat, X, {}, nullptr},
    {"maxExtent", kSFFloat, X, {0}, nullptr},
    NODE("TextureCoordinate"),
    {"point", kMFVec2f, X, {}, nullptr},
    NODE("TextureTransform"),
    {"center", kSFVec2f, X, {0, 0, 0, 0}, nullptr},
    {"rotation", kSFFloat, X, {0}, nullptr},
    {"scale", kSFVec2f, X, {1, 1, 0, 0}, nullptr},
    {"translation", kSFVec2f, X, {0, 0, 0, 0}, nullptr},
    NODE("TimeSensor"),
    {"cycleInterval", kSFTime, X, {1}, nullptr},
    {"enabled", kSFBool, X, {1}, nullptr},
    {"loop", kSFBool, X, {0}, nullptr},
    {"startTime", kSFTime, X, {0}, nullptr},
    {"stopTime", kSFTime, X, {0}, nullptr},
    NODE("TouchSensor"),
    {"enabled", kSFBool, X, {1}, nullptr},
    NODE("Transform"),
    {"center", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    {"children", kMFNode, X, {}, nullptr},
    {"rotation", kSFRotation, X, {0, 0, 1, 0}, nullptr},
    {"scale", kSFVec3f, X, {1, 1, 1, 0}, nullptr},
    {"scaleOrientation", kSFRotation, X, {0, 0, 1, 0}, nullptr},
    {"translation", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    BBOX,
    NODE("Viewpoint"),
    {"fieldOfView", kSFFloat, X, {0.785398f}, nullptr},
    {"jump", kSFBool, X, {1}, nullptr},
    {"orientation", kSFRotation, X, {0, 0, 1, 0}, nullptr},
    {"position", kSFVec3f, X, {0, 0, 10, 0}, nullptr},
    {"description", kSFString, F, {}, nullptr},
    NODE("VisibilitySensor"),
    {"center", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    {"enabled", kSFBool, X, {1}, nullptr},
    {"size", kSFVec3f, X, {0, 0, 0, 0}, nullptr},
    NODE("WorldInfo"),
    {"info", kMFString, F, {}, nullptr},
    {"title", kSFString, F, {}, nullptr},
};

#undef NODE
#undef BBOX

// A declaration holding the row's default.
VrmlField* makeDeclaration(const Row& row, const char* nodeName)
{
    // Builds a new field of the row's type and hands it to the caller, who fills in name, id and
    // access and must destroy it if it finds no owner. nodeName serves only to recognise
    // Extrusion, two of whose list defaults do not fit in a row.
    const float* v = row.v;
    switch (row.type) {
    case kMFColor: {
        // The result of new is tested before use here and in the cases below that fill in a
        // default, and a null is passed back to the caller, which then leaves the declaration out.
        auto* f = new VrmlMFColor();
        if (f != nullptr && row.text != nullptr)
            (void)f->values.append({v[0], v[1], v[2]});
        return f;
    }
    case kMFFloat: return new VrmlMFFloat();
    case kMFInt32: return new VrmlMFInt32();
    case kMFNode: return new VrmlMFNode(false);
    // An element is an axis followed by an angle, so all four slots of v are used. Extrusion's
    // orientation gets the single element 0 0 1 0, while the keyValue of OrientationInterpolator
    // has a null text and stays empty.
    case kMFRotation: {
        auto* f = new VrmlMFRotation();
        if (f != nullptr && row.text != nullptr)
            (void)f->values.pushBack({v[0], v[1], v[2], v[3]});
        return f;
    }
    // Here the text is the element and not just a flag: family starts as the one-element list
    // "SERIF", whereas url, with a null text, starts empty.
    case kMFString: {
        auto* f = new VrmlMFString();
        if (f != nullptr && row.text != nullptr)
            (void)f->values.pushBack(RefString(row.text));
        return f;
    }
    case kMFVec2f: {
        auto* f = new VrmlMFVec2f();
        if (f == nullptr)
            return f;
        if (row.text != nullptr)
            (void)f->values.append({v[0], v[1]});
        // The field name has to be compared as well as the node name, because Extrusion has a
        // second MFVec2f field, scale, which takes its single element 1 1 from v above. The
        // default outline is a square of side 2 whose first point is repeated at the end to close
        // it, which makes five points, more than a row can hold.
        if (std::strcmp(nodeName, "Extrusion") == 0 && std::strcmp(row.name, "crossSection") == 0) {
            static const float kSquare[5][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {1, 1}};
            for (const auto& p : kSquare)
                (void)f->values.append({p[0], p[1]});
        }
        return f;
    }
    case kMFVec3f: {
        auto* f = new VrmlMFVec3f();
        // The default spine is two points, one unit apart along y. The node name alone is enough
        // because spine is Extrusion's only MFVec3f row; another one would receive the same two
        // points unless the field name were tested too.
        if (f != nullptr && std::strcmp(nodeName, "Extrusion") == 0) {
            (void)f->values.append({0.0, 0.0, 0.0});
            (void)f->values.append({0.0, 1.0, 0.0});
            // Appending to values does not touch total, which VrmlMFVec3f::parse counts by itself,
            // so it is set by hand to match the two points above.
            f->total = 2;
        }
        return f;
    }
    // The row holds 0 or 1 as a float, and anything but zero becomes 1.
    case kSFBool: {
        auto* f = new VrmlSFBool();
        if (f != nullptr)
            f->value = v[0] != 0.0f ? 1 : 0;
        return f;
    }
    // Three of the four slots are copied; the last one is padding in the row.
    case kSFColor: {
        auto* f = new VrmlSFColor();
        if (f != nullptr)
            for (int i = 0; i < 3; ++i)
                f->value[i] = v[i];
        return f;
    }
    case kSFFloat: {
        auto* f = new VrmlSFFloat();
        if (f != nullptr)
            f->value = v[0];
        return f;
    }
    // The zeros in the row are not read: the default image is whatever a newly constructed
    // VrmlSFImage holds.
    case kSFImage: return new VrmlSFImage();
    // The only integer defaults in the table are 0 and -1, which pass through float unchanged;
    // whichChoice arrives as -1.0f and becomes -1.
    case kSFInt32: {
        auto* f = new VrmlSFInt32();
        if (f != nullptr)
            f->value = std::int32_t(v[0]);
        return f;
    }
    case kSFNode: return new VrmlSFNode();
    // Axis x, y, z and then the angle in radians. The offset of SphereSensor, 0 1 0 0, is thus a
    // turn of zero about the y axis.
    case kSFRotation: {
        auto* f = new VrmlSFRotation();
        if (f != nullptr)
            for (int i = 0; i < 4; ++i)
                f->value[i] = v[i];
        return f;
    }
    // With a null text the string keeps its constructed value, as for description; fogType gets
    // "LINEAR".
    case kSFString: {
        auto* f = new VrmlSFString();
        if (f != nullptr && row.text != nullptr)
            f->value = RefString(row.text);
        return f;
    }
    case kSFTime: {
        auto* f = new VrmlSFTime();
        if (f != nullptr)
            f->value = double(v[0]);
        return f;
    }
    case kSFVec2f: {
        auto* f = new VrmlSFVec2f();
        if (f != nullptr)
            for (int i = 0; i < 2; ++i)
                f->value[i] = v[i];
        return f;
    }
    case kSFVec3f: {
        auto* f = new VrmlSFVec3f();
        if (f != nullptr)
            for (int i = 0; i < 3; ++i)
                f->value[i] = v[i];
        return f;
    }
    // Reached by a type number that has no case above. The constructor skips such a row, so a new
    // field type used in kRows needs a case here before its declarations can appear in the
    // catalogue.
    default: return nullptr;
    }
}

// The one catalogue shared by its users: the first acquire creates it and the last release
// destroys it. Neither function takes a lock, so calls must not overlap between threads.
VrmlNodeCatalog* gCatalog = nullptr;

}  // namespace

// A type owns its declarations. The constructor of the catalogue stores no null entries, so each
// one can be destroyed without a test.
VrmlNodeType::~VrmlNodeType()
{
    for (std::uint32_t i = 0; i < declarations.count; ++i)
        declarations.items[i]->destroy();
}

// Compares names one after another, which stays cheap because the longest list, that of
// IndexedFaceSet, has 14 entries. The result still belongs to the type and lives only as long as
// the catalogue. An event name such as "set_bind" yields null, since the table has no rows for
// events.
const VrmlField* VrmlNodeType::findDeclaration(const RefString& fieldName) const
{
    for (std::uint32_t i = 0; i < declarations.count; ++i)
        if (declarations.items[i]->name == fieldName)
            return declarations.items[i];
    return nullptr;
}

// Fills types and their declarations in one pass over kRows, with typeNumber and nodeName carrying
// the current type from its NODE row to the rows below it.
VrmlNodeCatalog::VrmlNodeCatalog()
{
    // Must have room for every distinct field name in kRows, so it has to grow if the table ever
    // brings in more than 160 of them. It is needed only while ids are being handed out;
    // afterwards each declaration carries its own id.
    const char* names[160];  // field names by id - 1
    // Counts the NODE rows seen so far, so the type being filled is types[typeNumber - 1]. That
    // index is valid only because the table begins with a NODE row.
    std::uint32_t typeNumber = 0;
    const char* nodeName = "";
    for (const Row& row : kRows) {
        if (row.type == 0) {
            nodeName = row.name;
            types[typeNumber].name = RefString(row.name);
            // Ids start at 1 while the array starts at 0. Coordinate is the eleventh NODE row, so
            // it lies in types[10] with typeId 11; findVrmlNodeType relies on this offset when it
            // reads types[kVrmlCoordinate - 1].
            types[typeNumber].typeId = typeNumber + 1;
            ++typeNumber;
            continue;
        }
        // Looks for the name among those already numbered; id is zero-based here. For the children
        // row of Billboard the search stops at index 0, which gives field id 1 as in Anchor, and a
        // name not found leaves id equal to fieldIdCount.
        std::uint32_t id = 0;
        while (id < fieldIdCount && std::strcmp(names[id], row.name) != 0)
            ++id;
        if (id == fieldIdCount)
            names[fieldIdCount++] = row.name;
        VrmlField* f = makeDeclaration(row, nodeName);
        // The name already has its number at this point, so leaving out one declaration does not
        // shift the ids of the fields after it.
        if (f == nullptr)
            continue;
        f->name = RefString(row.name);
        f->fieldId = id + 1;
        f->access = row.access;
        // A successful pushBack hands the declaration over to the type, whose destructor destroys
        // it. On failure nobody else holds it, so it is destroyed here.
        if (!types[typeNumber - 1].declarations.pushBack(f))
            f->destroy();
    }
}

const VrmlNodeType* VrmlNodeCatalog::findVrmlNodeType(const RefString& name) const
{
    // The first byte is read below, which requires a name of at least one character.
    if (name.empty())
        return nullptr;
    const char first = name.data()[0];
    // Coordinate is by far the most frequent of the C types, so it is tried
    // first among them.
    if (first == 'C' && types[kVrmlCoordinate - 1].name == name)
        return &types[kVrmlCoordinate - 1];
    // Comparing first bytes rules out most types without a full name comparison.
    // "CoordinateInterpolator" fails the test above and is found here, and an unknown name runs
    // through all types and gives null. The empty test keeps a type without a name from having its
    // first byte read.
    for (std::uint32_t i = 0; i < kTypeCount; ++i) {
        const VrmlNodeType& t = types[i];
        if (t.name.empty() || t.name.data()[0] != first)
            continue;
        if (t.name == name)
            return &t;
    }
    return nullptr;
}

// extraOwners counts the owners beyond the first. Three calls leave it at 2; the matching releases
// take it to 1, then to 0, and the third deletes the catalogue. If creation yields null, gCatalog
// stays null and the next call tries again.
VrmlNodeCatalog* acquireVrmlNodeCatalog()
{
    if (gCatalog != nullptr) {
        ++gCatalog->extraOwners;
        return gCatalog;
    }
    gCatalog = poolNew<VrmlNodeCatalog>();
    return gCatalog;
}

// Each successful acquire needs exactly one release. After the last one, pointers to types and
// declarations obtained from the catalogue are no longer valid.
void releaseVrmlNodeCatalog()
{
    if (gCatalog == nullptr)
        return;
    if (gCatalog->extraOwners > 0) {
        --gCatalog->extraOwners;
        return;
    }
    poolDelete(gCatalog);
    // Back to null so that a later acquire builds a new catalogue instead of returning the deleted
    // one.
    gCatalog = nullptr;
}
