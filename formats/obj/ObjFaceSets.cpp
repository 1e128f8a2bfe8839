// The mesh and scene nodes of one OBJ mesh record: face sets, mesh-group and
// face-set nodes, material bindings and the smoothing-group channel. The
// mesh is filled afterwards (ObjMeshBuilder.cpp).
#include "formats/obj/ObjFaceSets.h"

#include "model/Material.h"
#include "model/Mesh.h"
#include "model/SceneNode.h"

namespace {

// The placeholder for a material name that no library defines, kept in the
// "not found" materials node under "Materials" (both made on first need).
Material* makePlaceholder(ObjReaderBase& reader, const RefString& name)
{
    if (reader.materialsNode == nullptr) {
        GroupNode* group = new GroupNode();
        if (group == nullptr)
            return nullptr;
        group->name = RefString("Materials");
        SceneNode::prependChild(reader.resultNode, group);
        reader.materialsNode = group;
    }
    if (reader.notFoundMaterials == nullptr) {
        MaterialsNode* notFound = new MaterialsNode();
        if (notFound == nullptr)
            return nullptr;
        notFound->name = RefString("not found");
        notFound->notFound = 1;
        SceneNode::addChild(reader.materialsNode, notFound);
        reader.notFoundMaterials = notFound;
    }
    Material* material = new Material();
    if (material == nullptr)
        return nullptr;
    material->name = name;
    material->notFound = 1;
    const bool added = reader.notFoundMaterials->addMaterial(material);
    NodePayload::release(material);  // the node holds it now (or nobody)
    return added && reader.rememberMaterial(material) ? material : nullptr;
}

}  // namespace

// Libraries in the order of their mtllib statements (the children of
// "Materials"), materials in newmtl order: of two materials with one name the
// earlier wins. The "not found" node is a child of "Materials" too, so a name
// that was missing before finds the placeholder made for it then. The walk
// is made once, into an index by name: a file with a material for every face
// looks each one up in constant time.
Material* ObjReaderBase::findLoadedMaterial(const RefString& name)
{
    if (!materialsIndexed_) {
        forgetLoadedMaterials();
        if (materialsNode != nullptr) {
            for (SceneNode* child = materialsNode->firstChild(); child != nullptr; child = child->nextSibling()) {
                if (child->tag != node_tags::Materials)
                    continue;
                const MaterialsNode* library = static_cast<const MaterialsNode*>(child);
                for (std::uint32_t i = 0; i < library->materials.count; ++i)
                    if (!rememberMaterial(library->materials.items[i]))
                        return nullptr;
            }
        }
        materialsIndexed_ = 1;
    }
    const std::uint32_t i = materialNames_.find(name);
    return i == NameSet::kAbsent ? nullptr : materials_.items[i];
}

// A name already indexed keeps its material (the earlier one wins).
bool ObjReaderBase::rememberMaterial(Material* material)
{
    if (materialNames_.contains(material->name))
        return true;
    if (!materials_.pushBack(material))
        return false;
    if (materialNames_.insert(material->name))
        return true;
    --materials_.count;
    return false;
}

void ObjReaderBase::forgetLoadedMaterials()
{
    materialNames_.clear();
    materials_.clear();
    materialsIndexed_ = 0;
}

Material* findObjMaterial(ObjReaderBase& reader, const RefString& name)
{
    if (Material* material = reader.findLoadedMaterial(name))
        return material;
    return makePlaceholder(reader, name);
}

MeshBase* createObjMeshNodes(ObjReaderBase& reader, ObjMeshRecord& record, GroupNode* parent, Precision precision)
{
    MeshBase* mesh = createMesh(precision);
    if (mesh == nullptr)
        return nullptr;
    MeshNode* meshNode = new MeshNode(mesh);
    NodePayload::release(mesh);  // the node holds the only share now (or nobody)
    if (meshNode == nullptr)
        return nullptr;
    SceneNode::addChild(parent, meshNode);

    const std::uint32_t groupCount = record.groupCount();
    const bool useFaceSets = !(groupCount == 1 && record.firstGroup->faceSetCount() == 1);
    // A file read without splitByGroups has one unnamed record: its mesh is
    // named after its only group.
    const RefString& meshName = groupCount == 1 && record.name.empty() ? record.firstGroup->name : record.name;
    const RefString& fullName = groupCount == 1 && record.name.empty() ? record.firstGroup->name : record.fullName;
    mesh->name = meshName;
    mesh->sourceName = fullName;
    meshNode->name = meshName;

    bool smoothing = false;
    for (ObjGroupRecord* g = record.firstGroup; g != nullptr; g = g->next) {
        const std::uint32_t faceSets = g->faceSetCount();
        GroupNode* faceSetParent = meshNode;
        if (useFaceSets && groupCount >= 2 && faceSets != 1) {
            MeshGroupNode* groupNode = new MeshGroupNode(meshNode);
            if (groupNode == nullptr)
                return nullptr;
            groupNode->name = g->name;
            faceSetParent = groupNode;
        }
        for (ObjFaceSetRecord* f = g->firstFaceSet; f != nullptr; f = f->next) {
            MeshBinding* binding = &meshNode->binding;
            if (useFaceSets) {
                const std::uint32_t index = mesh->addFaceSet();
                if (index == kNoIndex)
                    return nullptr;
                f->faceSetIndex = std::int32_t(index);
                MeshFaceSetNode* node = new MeshFaceSetNode(mesh, std::int32_t(index));
                if (node == nullptr)
                    return nullptr;
                SceneNode::addChild(faceSetParent, node);
                node->markHasContent();
                if (faceSetParent == meshNode && faceSets == 1)
                    node->name = g->name;
                mesh->faceSetSourceAttributes.items[index] =
                    (f->hasNormals ? std::int32_t(source_attributes::Normals) : 0) |
                    (f->hasUvs ? std::int32_t(source_attributes::TextureCoordinates) : 0);
                binding = &node->binding;
            }
            if (f->hasSmoothingGroups)
                smoothing = true;
            if (!f->materialName.empty()) {
                Material* material = findObjMaterial(reader, f->materialName);
                if (material == nullptr)
                    return nullptr;
                binding->setMaterial(material);
            }
        }
    }
    if (smoothing) {
        MeshCore& core = mesh->topology();
        if (!core.faceChannels.addIntChannel(core.smoothingGroups, tags::SmoothingGroups, 0))
            return nullptr;
    }
    return mesh;
}
