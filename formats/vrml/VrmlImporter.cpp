// The VRML 2.0 importer: its registry descriptor and the conversion of the
// parsed node tree into scene nodes, transforms, materials and meshes.
//
// Walk: the root list's nodes in order; grouping nodes (Anchor, Billboard,
// Collision, Group, Transform) become GroupNodes, Shapes whose geometry is
// an IndexedFaceSet with a Coordinate become MeshNodes; every other node is
// skipped with everything below it, and each kind of geometry node or field
// of data left out is named once in a message. The materials made from the Appearances are
// the model's: a "Materials" group first in the model holds them in one
// MaterialsNode, so every writer finds them. An IndexedFaceSet with
// "ccw FALSE" keeps the winding the file gives its faces. A node met again (USE) yields a clone
// of the scene node made the first time, sharing Mesh, Material and
// Transform. Each VRML node remembers its scene node with the size and
// height of that subtree, so every clone is checked against the node and
// nesting bounds before it is made.
#include "formats/vrml/VrmlReader.h"

#include "formats/BuiltinFormats.h"
#include "formats/ImportSteps.h"
#include "formats/MessageSink.h"
#include "formats/NameSet.h"
#include "formats/ReaderInput.h"
#include "formats/Registry.h"
#include "formats/WideText.h"
#include "formats/vrml/VrmlTokenizer.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"
#include "model/Transform.h"

#include <cstdio>
#include <cstring>

namespace {

// The state of one import.
class VrmlSceneReader {
public:
    VrmlSceneReader(MessageSink* sink, bool doublePrecision)
        : reporter(sink, kVrmlMessageCount), doublePrecision(doublePrecision)
    {}

    SceneNode* importScene(const char16_t* path);

private:
    // Subtree size and height of what a conversion added.
    struct Extent {
        std::uint32_t count = 0;
        std::uint32_t height = 0;
    };

    void convertChildren(const VrmlMFNode& list, GroupNode* parent, std::uint32_t depth, Extent& extent);
    SceneNode* convertGroup(VrmlNode& node, std::uint32_t depth);
    SceneNode* convertShape(VrmlNode& node, std::uint32_t depth);
    SceneNode* cloneConverted(VrmlNode& node, std::uint32_t depth);
    MeshNode* convertGeometry(VrmlNode& indexedFaceSet);
    void convertAppearance(VrmlNode& appearance, MeshNode& meshNode);
    void keepMaterial(Material* material);
    void attachMaterials(GroupNode& model);
    void noteSkippedNode(const VrmlNode& node);
    void noteDroppedFields(const VrmlNode& node);
    bool nameMaterial(Material& material, const VrmlNode& appearance, const VrmlNode* materialNode);
    bool admit(std::uint32_t count, std::uint32_t lowestLevel);

    template <typename Real>
    MeshNode* createVrmlMeshNode(VrmlNode& coordinate);
    template <typename Real>
    bool addVrmlFaces(VrmlMFInt32& coordIndex, MeshNode& meshNode, bool clockwise);
    template <typename Real>
    void addPolygon(MeshCoreT<Real>& core, bool clockwise);

public:
    VrmlMFNode root{true};
    MessageReporter reporter;
    bool doublePrecision;
    // A bound was hit or memory ran out: the model is dropped at the end.
    bool failed = false;
    std::uint32_t createdNodes = 0;
    PooledArray<std::int32_t> polygon;
    NameSet materialNames;
    std::uint32_t nameSuffix = 1;
    // Every material made, in order; hung under the model at the end.
    MaterialsNode* materials = nullptr;
    // Kinds already named in a "not imported" message: node type ids
    // (bit id - 1) and entries of kDroppedFields.
    std::uint64_t reportedTypes = 0;
    std::uint32_t reportedFields = 0;
};

// Fields of the converted node types whose data the import leaves out: the
// per-face and per-vertex colours, normals and texture coordinates of an
// IndexedFaceSet, the textures of an Appearance and the scale orientation of
// a Transform. (Hints that the program derives itself, such as creaseAngle,
// solid and convex, and the bounding boxes are not named.)
struct DroppedField {
    std::uint32_t typeId;
    const char* name;
};
const DroppedField kDroppedFields[] = {
    {kVrmlIndexedFaceSet, "color"},       {kVrmlIndexedFaceSet, "colorIndex"},   {kVrmlIndexedFaceSet, "normal"},
    {kVrmlIndexedFaceSet, "normalIndex"}, {kVrmlIndexedFaceSet, "texCoord"},     {kVrmlIndexedFaceSet, "texCoordIndex"},
    {kVrmlAppearance, "texture"},         {kVrmlAppearance, "textureTransform"}, {kVrmlTransform, "scaleOrientation"},
};

// Whether the field as given holds anything (an empty list, a NULL node or a
// zero rotation loses nothing).
bool holdsData(const VrmlField& field)
{
    switch (field.typeId()) {
    case kSFNode: return static_cast<const VrmlSFNode&>(field).node != nullptr;
    case kMFInt32: return static_cast<const VrmlMFInt32&>(field).total != 0;
    case kSFRotation: return static_cast<const VrmlSFRotation&>(field).value[3] != 0.0f;
    default: return true;
    }
}

// The node types that carry a model's geometry, or hold it, which the import
// leaves out: each is named when met, since the model then lacks something
// the file shows. (Viewpoints, lights, sensors, interpolators and the like
// describe how the scene is viewed and played, not the model, and pass
// without a word.)
const char* const kGeometryNodesLeftOut[] = {
    "Box",    "Cone", "Cylinder", "ElevationGrid", "Extrusion", "IndexedLineSet",
    "Inline", "LOD",  "PointSet", "Sphere",        "Switch",    "Text",
};

bool carriesGeometry(const VrmlNode& node)
{
    if (node.type == nullptr)
        return false;
    for (const char* name : kGeometryNodesLeftOut)
        if (node.type->name.equals(name))
            return true;
    return false;
}

// The name of a node's type, for messages.
const char* typeNameOf(const VrmlNode& node) { return node.type != nullptr ? node.type->name.c_str() : "unknown"; }

// Counts count new scene nodes whose deepest level is lowestLevel (the
// model group is level 0); false, with a message and the failed flag, past
// a bound.
bool VrmlSceneReader::admit(std::uint32_t count, std::uint32_t lowestLevel)
{
    if (failed)
        return false;
    if (lowestLevel > kVrmlMaxNesting) {
        char text[16];
        std::snprintf(text, sizeof text, "%u", unsigned(kVrmlMaxNesting));
        reporter.reportText(kVrmlTooDeep, 0, 0, text);
        failed = true;
        return false;
    }
    if (count > kVrmlMaxSceneNodes - createdNodes) {
        reporter.reportNumbers(kVrmlTooManyNodes, 0, std::int32_t(kVrmlMaxSceneNodes), 0);
        failed = true;
        return false;
    }
    createdNodes += count;
    return true;
}

void VrmlSceneReader::convertChildren(const VrmlMFNode& list, GroupNode* parent, std::uint32_t depth, Extent& extent)
{
    for (std::uint32_t i = 0; i < list.nodes.count && !failed; ++i) {
        VrmlNode* node = list.nodes.items[i];
        SceneNode* made = nullptr;
        switch (node->typeId) {
        case kVrmlAnchor:
        case kVrmlBillboard:
        case kVrmlCollision:
        case kVrmlGroup:
        case kVrmlTransform: made = convertGroup(*node, depth); break;
        case kVrmlShape: made = convertShape(*node, depth); break;
        default: noteSkippedNode(*node); break;
        }
        if (made == nullptr)
            continue;
        SceneNode::addChild(parent, made);
        extent.count += node->convertedCount;
        if (node->convertedHeight > extent.height)
            extent.height = node->convertedHeight;
    }
}

SceneNode* VrmlSceneReader::cloneConverted(VrmlNode& node, std::uint32_t depth)
{
    if (!admit(node.convertedCount, depth + node.convertedHeight - 1))
        return nullptr;
    SceneNode* copy = node.converted->clone();
    if (copy == nullptr)
        failed = true;
    return copy;
}

// Names a kind of node with geometry that produces nothing, once per import.
void VrmlSceneReader::noteSkippedNode(const VrmlNode& node)
{
    if (node.typeId == 0 || node.typeId > 64 || !carriesGeometry(node))
        return;
    const std::uint64_t bit = std::uint64_t(1) << (node.typeId - 1);
    if ((reportedTypes & bit) != 0)
        return;
    reportedTypes |= bit;
    // Reported past the cap of ten: each kind comes once, and there are few.
    if (MessageSink* sink = reporter.sink())
        sink->reportText(kVrmlNodeNotImported, 0, 0, typeNameOf(node), 0);
}

// Names each field of the node that holds data the import leaves out, once
// per kind and import.
void VrmlSceneReader::noteDroppedFields(const VrmlNode& node)
{
    for (std::uint32_t k = 0; k < sizeof kDroppedFields / sizeof kDroppedFields[0]; ++k) {
        const DroppedField& d = kDroppedFields[k];
        if (d.typeId != node.typeId || (reportedFields & (1u << k)) != 0)
            continue;
        const VrmlField* field = node.findFieldNamed(RefString(d.name));
        if (field == nullptr || !holdsData(*field))
            continue;
        reportedFields |= 1u << k;
        MessageSink* sink = reporter.sink();
        if (sink == nullptr)
            continue;
        RefString text(typeNameOf(node));
        if (text.append(".", 1) && text.append(d.name, std::uint32_t(std::strlen(d.name))))
            sink->reportText(kVrmlFieldNotImported, 0, 0, text.c_str(), 0);
    }
}

bool convertVrmlTransform(const VrmlNode& node, Transform& transform)
{
    bool any = false;
    if (const auto* f = static_cast<const VrmlSFVec3f*>(node.findField(kFieldCenter, kSFVec3f)))
        any |= transform.setCenter(f->value[0], f->value[1], f->value[2]);
    if (const auto* f = static_cast<const VrmlSFVec3f*>(node.findField(kFieldScale, kSFVec3f)))
        any |= transform.setScale(f->value[0], f->value[1], f->value[2]);
    if (const auto* f = static_cast<const VrmlSFRotation*>(node.findField(kFieldRotation, kSFRotation)))
        any |= transform.setRotation(f->value[0], f->value[1], f->value[2], f->value[3]);
    if (const auto* f = static_cast<const VrmlSFVec3f*>(node.findField(kFieldTranslation, kSFVec3f)))
        any |= transform.setTranslation(f->value[0], f->value[1], f->value[2]);
    return any;
}

SceneNode* VrmlSceneReader::convertGroup(VrmlNode& node, std::uint32_t depth)
{
    if (node.converted != nullptr)
        return cloneConverted(node, depth);
    const auto* children = static_cast<const VrmlMFNode*>(node.findField(kFieldChildren, kMFNode));
    // A grouping node without children produces nothing, whatever its
    // transform.
    if (children == nullptr || children->nodes.count == 0)
        return nullptr;
    if (!admit(1, depth))
        return nullptr;
    GroupNode* group = new GroupNode();
    if (group == nullptr) {
        failed = true;
        return nullptr;
    }
    if (node.typeId == kVrmlTransform)
        noteDroppedFields(node);  // in file order, before the children's
    Extent extent;
    convertChildren(*children, group, depth + 1, extent);
    group->name = node.name;
    node.converted = group;
    node.convertedCount = 1 + extent.count;
    node.convertedHeight = 1 + extent.height;
    if (node.typeId == kVrmlTransform) {
        Transform* transform = new Transform();
        if (transform != nullptr) {
            if (convertVrmlTransform(node, *transform))
                group->setTransform(transform);
            NodePayload::release(transform);  // the group holds its own share
        }
    }
    return group;
}

bool convertVrmlMaterial(const VrmlNode& node, Material& material)
{
    bool any = false;
    if (const auto* f = static_cast<const VrmlSFFloat*>(node.findField(kFieldAmbientIntensity, kSFFloat))) {
        const float a = f->value;
        any |= Material::setColor(material.ambient, a, a, a, 1.0f);
    }
    if (const auto* f = static_cast<const VrmlSFColor*>(node.findField(kFieldDiffuseColor, kSFColor)))
        any |= Material::setColor(material.diffuse, f->value[0], f->value[1], f->value[2], 1.0f);
    if (const auto* f = static_cast<const VrmlSFColor*>(node.findField(kFieldEmissiveColor, kSFColor)))
        any |= Material::setColor(material.emissive, f->value[0], f->value[1], f->value[2], 1.0f);
    if (const auto* f = static_cast<const VrmlSFFloat*>(node.findField(kFieldShininess, kSFFloat))) {
        material.shininess = f->value;
        any = true;
    }
    if (const auto* f = static_cast<const VrmlSFColor*>(node.findField(kFieldSpecularColor, kSFColor)))
        any |= Material::setColor(material.specular, f->value[0], f->value[1], f->value[2], 1.0f);
    if (const auto* f = static_cast<const VrmlSFFloat*>(node.findField(kFieldTransparency, kSFFloat))) {
        const float t = f->value;
        // A transparency outside 0..1 (or not a number) leaves it opaque.
        material.dissolve = (t >= 0.0f && t <= 1.0f) ? 1.0f - t : 1.0f;
        any = true;
    }
    return any;
}

// Names the material after the Material node's DEF name, else the
// Appearance's, else "material", with a "_<n>" suffix when another material
// of the model has that name already.
bool VrmlSceneReader::nameMaterial(Material& material, const VrmlNode& appearance, const VrmlNode* materialNode)
{
    RefString base = materialNode != nullptr && !materialNode->name.empty() ? materialNode->name
                     : !appearance.name.empty()                             ? appearance.name
                                                                            : RefString("material");
    RefString name = base;
    while (materialNames.contains(name)) {
        char suffix[16];
        const int n = std::snprintf(suffix, sizeof suffix, "_%u", unsigned(++nameSuffix));
        name = base;
        // A copy of our own, so that the shared base is never written.
        RefString own(name.data(), name.length());
        if (!own.append(suffix, std::uint32_t(n)))
            return false;
        name = own;
    }
    if (!materialNames.insert(name))
        return false;
    material.name = name;
    return true;
}

void VrmlSceneReader::convertAppearance(VrmlNode& appearance, MeshNode& meshNode)
{
    if (appearance.convertedMaterial != nullptr) {
        meshNode.binding.setMaterial(appearance.convertedMaterial);
        return;
    }
    noteDroppedFields(appearance);
    const auto* field = static_cast<const VrmlSFNode*>(appearance.findField(kFieldMaterial, kSFNode));
    VrmlNode* materialNode =
        field != nullptr && field->node != nullptr && field->node->typeId == kVrmlMaterial ? field->node : nullptr;
    if (materialNode == nullptr)
        return;
    // The Material only depends on the Material node (textures are not
    // read), so a Material node shared by several Appearances gives one
    // shared Material under its DEF name, as the file means.
    if (materialNode->convertedMaterial != nullptr) {
        appearance.convertedMaterial = materialNode->convertedMaterial;
        meshNode.binding.setMaterial(materialNode->convertedMaterial);
        return;
    }
    Material* material = new Material();
    if (material == nullptr)
        return;
    if (convertVrmlMaterial(*materialNode, *material) && nameMaterial(*material, appearance, materialNode)) {
        appearance.convertedMaterial = material;
        materialNode->convertedMaterial = material;
        meshNode.binding.setMaterial(material);
        keepMaterial(material);
    }
    NodePayload::release(material);  // the mesh node holds its own share
}

// The model's MaterialsNode takes a share of every material made, so that
// the writers (an OBJ export's library above all) see the materials the mesh
// nodes use.
void VrmlSceneReader::keepMaterial(Material* material)
{
    if (materials == nullptr)
        materials = new MaterialsNode();
    // Without memory the material stays with its mesh nodes only.
    if (materials != nullptr)
        (void)materials->addMaterial(material);
}

// Hangs the materials under a "Materials" group, the first child of the
// model, as the other readers do; the MaterialsNode is named after the
// model.
void VrmlSceneReader::attachMaterials(GroupNode& model)
{
    if (materials == nullptr)
        return;
    GroupNode* holder = new GroupNode();
    if (holder == nullptr)
        return;
    holder->name = RefString("Materials");
    materials->name = model.name;
    SceneNode::addChild(holder, materials);
    materials = nullptr;
    SceneNode::prependChild(&model, holder);
}

MeshNode* VrmlSceneReader::convertGeometry(VrmlNode& indexedFaceSet)
{
    const auto* coord = static_cast<const VrmlSFNode*>(indexedFaceSet.findField(kFieldCoord, kSFNode));
    if (coord == nullptr || coord->node == nullptr || coord->node->typeId != kVrmlCoordinate)
        return nullptr;
    MeshNode* meshNode =
        doublePrecision ? createVrmlMeshNode<double>(*coord->node) : createVrmlMeshNode<float>(*coord->node);
    if (meshNode == nullptr)
        return nullptr;
    indexedFaceSet.converted = meshNode;
    indexedFaceSet.convertedCount = 1;
    indexedFaceSet.convertedHeight = 1;
    noteDroppedFields(indexedFaceSet);
    // "ccw FALSE": the file lists each face's corners clockwise, seen from
    // the side it faces; the mesh keeps that side by turning the corners.
    const VrmlField* ccw = indexedFaceSet.findFieldNamed(RefString("ccw"));
    const bool clockwise =
        ccw != nullptr && ccw->typeId() == kSFBool && static_cast<const VrmlSFBool*>(ccw)->value == 0;
    if (auto* coordIndex = static_cast<VrmlMFInt32*>(indexedFaceSet.findField(kFieldCoordIndex, kMFInt32))) {
        // A failure sets the failed flag; the walk goes on.
        if (doublePrecision)
            (void)addVrmlFaces<double>(*coordIndex, *meshNode, clockwise);
        else
            (void)addVrmlFaces<float>(*coordIndex, *meshNode, clockwise);
    }
    return meshNode;
}

SceneNode* VrmlSceneReader::convertShape(VrmlNode& node, std::uint32_t depth)
{
    if (node.converted != nullptr)
        return cloneConverted(node, depth);
    const auto* geometry = static_cast<const VrmlSFNode*>(node.findField(kFieldGeometry, kSFNode));
    if (geometry == nullptr || geometry->node == nullptr)
        return nullptr;
    if (geometry->node->typeId != kVrmlIndexedFaceSet) {
        noteSkippedNode(*geometry->node);  // a Box, a Sphere, an IndexedLineSet ...
        return nullptr;
    }
    VrmlNode& indexedFaceSet = *geometry->node;
    if (!admit(1, depth))
        return nullptr;
    MeshNode* meshNode = nullptr;
    if (indexedFaceSet.converted != nullptr) {
        // Geometry shared by another Shape: share its Mesh, but let this
        // Shape's appearance decide the material.
        meshNode = static_cast<MeshNode*>(indexedFaceSet.converted->clone());
        if (meshNode == nullptr) {
            failed = true;
            return nullptr;
        }
        meshNode->binding.setMaterial(nullptr);
    } else {
        meshNode = convertGeometry(indexedFaceSet);
        if (meshNode == nullptr) {
            --createdNodes;
            return nullptr;
        }
    }
    meshNode->name = node.name;
    node.converted = meshNode;
    node.convertedCount = 1;
    node.convertedHeight = 1;
    const auto* appearance = static_cast<const VrmlSFNode*>(node.findField(kFieldAppearance, kSFNode));
    if (appearance != nullptr && appearance->node != nullptr)
        convertAppearance(*appearance->node, *meshNode);
    return meshNode;
}

template <typename Real>
MeshNode* VrmlSceneReader::createVrmlMeshNode(VrmlNode& coordinate)
{
    auto* points = static_cast<VrmlMFVec3f*>(coordinate.findField(kFieldPoint, kMFVec3f));
    if (points == nullptr || points->values.isEmpty())
        return nullptr;
    MeshBase* mesh = createMesh(doublePrecision ? Precision::Double : Precision::Single);
    MeshNode* node = mesh != nullptr ? new MeshNode(mesh) : nullptr;
    if (mesh != nullptr)
        NodePayload::release(mesh);  // the node holds it now
    if (node == nullptr) {
        failed = true;
        return nullptr;
    }
    auto& core = static_cast<Mesh<Real>*>(node->binding.mesh)->core;
    (void)core.reserveVertices(points->total);
    // A Coordinate held by one IndexedFaceSet gives its points up chunk by
    // chunk as they move into the mesh; a shared one keeps them for the
    // other users, which then get meshes of their own.
    const bool consume = coordinate.extraOwners == 0;
    auto& list = points->values;
    for (auto* c = list.oldest; c != nullptr;) {
        const int n = list.itemsIn(c);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t v = core.addVertex();
            if (v == kNoIndex) {
                failed = true;
                return node;
            }
            const auto& p = c->items[i];
            core.positions.items[v] = Triple<Real>{{Real(p[0]), Real(p[1]), Real(p[2])}};
        }
        c = c->newer;
        if (consume)
            list.dropOldest();
    }
    return node;
}

template <typename Real>
void VrmlSceneReader::addPolygon(MeshCoreT<Real>& core, bool clockwise)
{
    const std::uint32_t n = polygon.count;
    if (n < 3) {
        reporter.report(kVrmlShortFace, 0);
        polygon.truncate(0);
        return;
    }
    const std::int32_t* p = polygon.items;
    const auto valid = [&](std::int32_t v) { return v >= 0 && std::uint32_t(v) < core.vertexCount; };
    // A fan from the first corner; each triangle is judged alone, so a bad
    // index costs only the triangles that use it.
    for (std::uint32_t i = 1; i + 1 < n; ++i) {
        const std::int32_t a = p[0], b = p[i], c = p[i + 1];
        if (a == b || b == c || a == c) {
            reporter.report(kVrmlRepeatedIndex, 0);
        } else if (!valid(a) || !valid(b) || !valid(c)) {
            reporter.report(kVrmlBadIndex, 0);
        } else if (core.addTriangle(std::uint32_t(a), std::uint32_t(clockwise ? c : b),
                                    std::uint32_t(clockwise ? b : c)) == kNoIndex) {
            failed = true;
            break;
        }
    }
    polygon.truncate(0);
}

template <typename Real>
bool VrmlSceneReader::addVrmlFaces(VrmlMFInt32& coordIndex, MeshNode& meshNode, bool clockwise)
{
    auto& list = coordIndex.values;
    if (list.isEmpty())
        return true;
    const std::int64_t entries = coordIndex.total;
    const bool openEnd = list.newest->items[list.usedInNewest - 1] != -1;
    const std::int64_t polygons = std::int64_t(coordIndex.minusOnes) + (openEnd ? 1 : 0);
    // Each polygon of k indices fans into k - 2 triangles.
    const std::int64_t triangles = entries - 4 * polygons >= 1 ? entries - 3 * polygons : polygons;
    if (triangles > std::int64_t(MeshCore::kFaceLimit)) {
        reporter.reportNumbers(kVrmlTooManyTriangles, 0, std::int32_t(MeshCore::kFaceLimit),
                               triangles > 0x7FFFFFFF ? 0x7FFFFFFF : std::int32_t(triangles), 3);
        failed = true;
        return false;
    }
    auto& core = static_cast<Mesh<Real>*>(meshNode.binding.mesh)->core;
    (void)core.reserveFaces(std::uint32_t(triangles));
    const CornerLinkScope scope(core);
    const DeferredLinkScope deferred(core);
    polygon.truncate(0);
    while (list.oldest != nullptr && !failed) {
        const int n = list.itemsIn(list.oldest);
        for (int i = 0; i < n; ++i) {
            const std::int32_t v = list.oldest->items[i];
            if (v == -1)
                addPolygon(core, clockwise);
            else if (!polygon.pushBack(v))
                failed = true;
        }
        list.dropOldest();
    }
    if (openEnd && !failed)
        addPolygon(core, clockwise);
    list.clear();
    core.flags &= ~MeshCore::DerivedMask;
    return !failed;
}

SceneNode* VrmlSceneReader::importScene(const char16_t* path)
{
    VrmlNodeCatalog* catalog = acquireVrmlNodeCatalog();
    const bool parsed =
        readVrmlFile(root, catalog, path, reporter.sink(), doublePrecision ? Precision::Double : Precision::Single);
    SceneNode* result = nullptr;
    if (parsed) {
        GroupNode* group = newModelGroup(path);
        if (group != nullptr) {
            createdNodes = 1;
            Extent extent;
            convertChildren(root, group, 1, extent);
            if (!failed)
                attachMaterials(*group);
            if (failed)
                delete group;
            else
                result = group;
        }
    }
    delete materials;  // not attached: the model failed
    materials = nullptr;
    // The parsed tree goes before the catalogue its fields were made from.
    for (std::uint32_t i = 0; i < root.nodes.count; ++i)
        releaseVrmlNode(root.nodes.items[i]);
    root.nodes.clear();
    releaseVrmlNodeCatalog();
    return result;
}

class VrmlImporter final : public Importer {
public:
    const char* extension() const override { return "wrl"; }
    std::uint16_t messageCount() const override { return kVrmlMessageCount; }
    const char* message(std::uint16_t index) const override { return vrmlMessageText(index); }
    SceneNode* importModel(const char16_t* path, Precision precision, MessageSink* sink) override
    {
        return importVrmlFile(path, precision, sink);
    }
};

}  // namespace

SceneNode* importVrmlFile(const char16_t* path, Precision precision, MessageSink* sink)
{
    return readInPrecision(precision, [&]<typename Real>() {
        VrmlSceneReader reader(sink, precisionOf<Real> == Precision::Double);
        return reader.importScene(path);
    });
}

Importer* importerVrml()
{
    static VrmlImporter importer;
    return &importer;
}
