/*
 * Shows facts about the workspace selection and lets the user weight or lock the selected parts
 * for simplification. A selection change passes through WAttribs to both sections: one fills three
 * rows of text, the other rebuilds its target list and shows the targets' mean density and lock
 * state. Moving the slider or toggling the lock then writes to the engine for those targets and
 * updates their icons in the tree. Both sections mark visited scene nodes with the Highlighted
 * flag, so it has to be cleared before a walk. updating_ separates changes made by the code from
 * the user's.
 */
#include "panels/WAttribs.h"

#include <QAction>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScrollArea>
#include <QSlider>
#include <QSpacerItem>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "document/Document.h"
#include "document/MainWindowUi.h"
#include "document/UiMetric.h"
#include "engine/MeshEngine.h"
#include "model/Material.h"
#include "model/Mesh.h"
#include "model/Scene.h"
#include "model/SceneNode.h"
#include "panels/EngineServices.h"
#include "panels/NodeText.h"
#include "panels/Workspace.h"
#include "runtime/StaticPools.h"

// The slider's positions are indices into this table. It must stay ascending, because
// densityStepFor stops at the first larger entry. Position 9 is the neutral 1, and positions
// equally far from it hold reciprocals, such as 0.5 at 7 and 2 at 11.
const float kDensitySteps[19] = {0.01f, 0.02f, 1.0f / 30.0f, 0.05f, 0.1f,  0.2f,  1.0f / 3.0f, 0.5f,  2.0f / 3.0f, 1.0f,
                                 1.5f,  2.0f,  3.0f,         5.0f,  10.0f, 20.0f, 30.0f,       50.0f, 100.0f};

// Finds the step nearest to x by plain difference. For 1.2 the first larger step is 1.5 at index
// 10; 1.0 is closer (0.2 against 0.3), so the result is 9. A tie keeps the larger step: 2.5 gives
// index 12, which is 3.
int densityStepFor(float x)
{
    int a = 0;
    while (a < 19 && !(kDensitySteps[a] > x))
        ++a;
    // No step is larger than x, so x is 100 or more; the last index is returned before
    // kDensitySteps[a] could read past the end.
    if (a == 19)
        return 18;
    if (a > 0 && x - kDensitySteps[a - 1] < kDensitySteps[a] - x)
        --a;
    return a;
}

// Densities below 1 read as a fraction, so x must be above zero. Three significant digits hide the
// rounding of the float steps: the one for a thirtieth reads "1 / 30", the one for two thirds "1 /
// 1.5".
QString densityText(float x)
{
    if (x >= 1.0f)
        return QString::number(double(x), 'g', 3);
    return QStringLiteral("1 / %1").arg(QString::number(1.0 / double(x), 'g', 3));
}

// Blends from grey at density 1 towards one of two end colours, on a logarithmic scale so that x
// and 1 / x lie equally far from grey. For x = 10, t is 0.5 and red is 0.8 * 0.5 + 0.5 * 0.5 =
// 0.65, stored as 165.
QColor densityColour(float x)
{
    static constexpr float kNeutral[3] = {0.8f, 0.8f, 0.8f};
    static constexpr float kLow[3] = {0.6f, 1.0f, 1.0f};
    static constexpr float kHigh[3] = {0.5f, 0.0f, 0.8f};
    const bool high = x >= 1.0f;
    // The end colours are reached at 100 and 1 / 100; densities beyond stay
    // there.
    const float t = std::min(0.5f * std::log10(high ? x : 1.0f / x), 1.0f);
    const float* end = high ? kHigh : kLow;
    int bytes[3];
    for (int i = 0; i < 3; ++i) {
        const float c = kNeutral[i] * (1.0f - t) + end[i] * t;
        // The conversion truncates; the small excess over 255 keeps a product that rounding left
        // just under a whole number from losing a step.
        bytes[i] = std::clamp(int(c * 255.001f), 0, 255);
    }
    return QColor(bytes[0], bytes[1], bytes[2]);
}

namespace {

// The face set (or -1 for the whole mesh) and the engine index of a target
// entry's mesh; false for an entry that is neither (or a mesh no engine
// holds).
struct TargetRef {
    MeshBase* mesh = nullptr;
    std::int32_t faceSet = -1;
};

// Callers must test mesh before using the result: it is null for an entry without a node, binding
// or mesh, and for a mesh whose engine index is negative. With mesh set, the index can be cast to
// unsigned.
TargetRef targetRef(const WorkspaceItem* item)
{
    TargetRef ref;
    if (item == nullptr || item->node == nullptr)
        return ref;
    const MeshBinding* binding = item->node->meshRef();
    if (binding == nullptr || binding->mesh == nullptr || binding->mesh->engineIndex < 0)
        return ref;
    ref.mesh = binding->mesh;
    // The binding's index is taken only for a face set node; with another tag the entry stands for
    // the whole mesh, whatever index its binding holds.
    ref.faceSet = item->node->tag == node_tags::MeshFaceSet ? binding->faceSetIndex : -1;
    return ref;
}

QToolButton* makeSectionButton(QWidget* parent, const QString& text, const char* name)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setText(text);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow points down because the sections start unfolded; the click handlers of WAttribs
    // turn it afterwards.
    button->setArrowType(Qt::DownArrow);
    const int edge = scaledByIconMetric(12);
    button->setIconSize(QSize(edge, edge));
    return button;
}

}  // namespace

// ---- General ---------------------------------------------------------------------------

WAttribsGeneral::WAttribsGeneral(QWidget* parent, Workspace* workspace) : QWidget(parent), workspace_(workspace)
{
    setObjectName(QStringLiteral("general"));
    resize(360, 78);
    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    const int margin = scaledByIconMetric(6);
    horizontalLayout->setContentsMargins(margin, margin, margin, margin);
    gridLayout = new QGridLayout();
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    gridLayout->setHorizontalSpacing(scaledByIconMetric(4));
    gridLayout->setVerticalSpacing(scaledByIconMetric(2));
    // Takes the member pointers by reference and fills them in. The captions given here are only
    // starting texts, since a selection change renames the two lower labels to suit the kind of
    // entry.
    auto row = [this](int r, QLabel*& label, QLineEdit*& line, const QString& text, const char* labelName,
                      const char* lineName) {
        label = new QLabel(text, this);
        label->setObjectName(QString::fromLatin1(labelName));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line = new QLineEdit(this);
        line->setObjectName(QString::fromLatin1(lineName));
        line->setFrame(false);
        line->setReadOnly(true);
        gridLayout->addWidget(label, r, 0);
        gridLayout->addWidget(line, r, 1);
    };
    row(0, labelType, lineType, tr("Type:"), "labelType", "lineType");
    row(1, labelAux1, lineAux1, tr("Items:"), "labelAux1", "lineAux1");
    row(2, labelAux2, lineAux2, tr("Faces:"), "labelAux2", "lineAux2");
    gridLayout->setColumnMinimumWidth(0, scaledByIconMetric(80));
    gridLayout->setColumnMinimumWidth(1, scaledByIconMetric(80));
    horizontalLayout->addLayout(gridLayout);
    // Nothing is selected yet: the section says so as it does for an emptied
    // selection.
    lineType->setText(tr("none"));
    adjustSize();
    // Fixing the height at the fitted size stops the panel's vertical layout from stretching the
    // section.
    setFixedHeight(height());
}

// Adds up the faces below an entry, skipping nodes already marked. With a group of two meshes of
// 100 and 50 faces selected together with the first mesh, the sum is 150 in either order: the
// second visit to that mesh adds 0.
std::uint64_t WAttribsGeneral::countEntryFaces(WorkspaceItem* item) const
{
    SceneNode* node = item->node;
    if (node == nullptr || node->hasFlag(SceneNode::Highlighted))
        return 0;
    node->setFlag(SceneNode::Highlighted, true);
    const MeshBinding* binding = node->meshRef();
    // Only a node without children is counted from its binding. One with children is counted
    // through their entries, since adding its own mesh as well would count faces twice.
    if (binding != nullptr && !node->hasChildren()) {
        if (binding->mesh == nullptr)
            return 0;
        // A negative face set index stands for the whole mesh.
        return binding->faceSetIndex < 0 ? binding->mesh->faceCount()
                                         : binding->mesh->faceSetFaceCount(std::uint32_t(binding->faceSetIndex));
    }
    std::uint64_t sum = 0;
    for (int i = 0; i < item->childCount(); ++i)
        sum += countEntryFaces(item->childItem(i));
    return sum;
}

std::uint64_t WAttribsGeneral::countFaces(const QList<WorkspaceItem*>& items) const
{
    // The highlight bit marks the nodes counted: a group selected together
    // with something inside it counts that once.
    if (workspace_->scene != nullptr && workspace_->scene->models != nullptr)
        workspace_->scene->models->setHighlighted(false);
    std::uint64_t sum = 0;
    for (WorkspaceItem* item : items)
        sum += countEntryFaces(item);
    return sum;
}

void WAttribsGeneral::onWorkspaceSelectionChanged()
{
    const QList<WorkspaceItem*> items = workspace_->selectedItems();
    // Emptied first, so that an entry without a node, or with a tag the switch does not handle, is
    // left showing "none" and no values from the previous selection.
    lineAux1->clear();
    lineAux2->clear();
    lineType->setText(tr("none"));
    if (items.isEmpty())
        return;
    if (items.size() > 1) {
        lineType->setText(tr("mixed"));
        labelAux1->setText(tr("Items:"));
        lineAux1->setText(QString::number(items.size()));
        labelAux2->setText(tr("Faces:"));
        lineAux2->setText(QString::number(countFaces(items)));
        return;
    }
    WorkspaceItem* item = items.first();
    const SceneNode* node = item->node;
    if (node == nullptr)
        return;
    switch (node->tag) {
    case node_tags::Group:
        // One tag covers the top entry, a loaded file and an ordinary group, so the entry's kind
        // decides the wording.
        lineType->setText(item->kind == WorkspaceItem::ModelsEntry  ? tr("models")
                          : item->kind == WorkspaceItem::ModelEntry ? tr("model file")
                                                                    : tr("group"));
        labelAux1->setText(tr("Name:"));
        lineAux1->setText(nodeName(node));
        labelAux2->setText(tr("Faces:"));
        lineAux2->setText(QString::number(countFaces(items)));
        break;
    case node_tags::Mesh: {
        const MeshBinding* binding = node->meshRef();
        const MeshBase* mesh = binding != nullptr ? binding->mesh : nullptr;
        lineType->setText(tr("mesh"));
        labelAux1->setText(tr("Vertices:"));
        // The mesh answers for itself here, without the marking walk; a node with no mesh shows 0
        // in both rows.
        lineAux1->setText(QString::number(mesh != nullptr ? mesh->vertexCount() : 0u));
        labelAux2->setText(tr("Faces:"));
        lineAux2->setText(QString::number(mesh != nullptr ? mesh->faceCount() : 0u));
        break;
    }
    case node_tags::MeshGroup:
        lineType->setText(tr("mesh group"));
        labelAux2->setText(tr("Faces:"));
        lineAux2->setText(QString::number(countFaces(items)));
        labelAux1->setText(tr("Sub-groups:"));
        lineAux1->setText(QString::number(item->childCount()));
        break;
    case node_tags::MeshFaceSet: {
        const MeshBinding* binding = node->meshRef();
        const Material* material = binding != nullptr ? binding->material : nullptr;
        // A face set without a name of its own is described by its material; one with a name is
        // presented as a mesh group.
        lineType->setText(node->name.empty() ? tr("material sub-group") : tr("mesh group"));
        labelAux1->setText(tr("Material:"));
        lineAux1->setText(material != nullptr ? refText(material->name) : tr("none"));
        labelAux2->setText(tr("Faces:"));
        lineAux2->setText(QString::number(countFaces(items)));
        break;
    }
    case node_tags::Materials:
        // A single material and the file that holds it share this tag. Only the entry's kind tells
        // them apart, and the material comes from the entry, not from the node.
        if (item->kind == WorkspaceItem::MaterialEntry) {
            const Material* material = item->material;
            lineType->setText(tr("material"));
            labelAux1->setText(tr("Name:"));
            lineAux1->setText(material != nullptr ? refText(material->name) : QString());
            labelAux2->setText(tr("Texture:"));
            const ImageData* image = nullptr;
            // The ambient map is preferred; the diffuse map is shown only when there is no ambient
            // one.
            if (material != nullptr)
                image = material->ambientMap != nullptr ? material->ambientMap : material->diffuseMap;
            lineAux2->setText(image != nullptr ? refText(image->path) : tr("none"));
        } else {
            lineType->setText(tr("material file"));
            labelAux1->setText(tr("File:"));
            lineAux1->setText(nodeName(node));
            labelAux2->setText(tr("Materials:"));
            lineAux2->setText(QString::number(static_cast<const MaterialsNode*>(node)->materials.count));
        }
        break;
    default: break;
    }
}

// ---- Simplification --------------------------------------------------------------------

struct WAttribsSimplification::TargetNode {
    QV_POOLED_OBJECT(TargetNode)
    TargetNode* next = nullptr;
    // Not owned: clearTargets deletes the list nodes and leaves the entries to the tree. The list
    // is thus good only while the selected entries exist.
    WorkspaceItem* item = nullptr;
};

WAttribsSimplification::WAttribsSimplification(QWidget* parent, Workspace* workspace, EngineServices* services)
    : QWidget(parent), workspace_(workspace), services_(services)
{
    buildForm();
    swatchSize_ = style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, this);
    lockIcon_ = QIcon(QStringLiteral("://pic/FixVertices.png"));
    // ARGB32 lets setPixel store colour values directly, with their alpha.
    swatchImage_ = QImage(QStringLiteral("://pic/Weight.png")).convertToFormat(QImage::Format_ARGB32);
    // The colouring writes up to column and row 27, so a missing or smaller picture is replaced by
    // a transparent one of the least size that holds them.
    if (swatchImage_.isNull() || swatchImage_.width() < 28 || swatchImage_.height() < 28) {
        swatchImage_ = QImage(28, 28, QImage::Format_ARGB32);
        swatchImage_.fill(Qt::transparent);
    }
    // Clears the rectangle that swatchPixmap later fills with the density's colour; both loops
    // must cover the same pixels.
    for (int y = 14; y <= 27; ++y)
        for (int x = 4; x <= 27; ++x)
            swatchImage_.setPixel(x, y, 0u);

    connect(sliderDensity, &QSlider::valueChanged, this, &WAttribsSimplification::on_sliderDensity_valueChanged);
    connect(buttonLock, &QToolButton::toggled, this, &WAttribsSimplification::on_buttonLock_toggled);
    sliderDensity->setRange(0, 18);
    // Moving the slider from 0 to position 9 runs its slot, which fills the text and the swatch.
    // The connections, the range, swatchSize_ and swatchImage_ must therefore be ready by now.
    showDensity(1.0f, false);
    setEnabled(false);
}

WAttribsSimplification::~WAttribsSimplification() { clearTargets(); }

void WAttribsSimplification::buildForm()
{
    setObjectName(QStringLiteral("simplification"));
    resize(294, 71);
    actionLock = new QAction(QIcon(QStringLiteral(":/pic/FixVertices.png")), tr("Lock"), this);
    actionLock->setObjectName(QStringLiteral("actionLock"));
    actionLock->setCheckable(true);

    formLayout = new QFormLayout(this);
    formLayout->setObjectName(QStringLiteral("formLayout"));
    formLayout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    const int margin = scaledByIconMetric(6);
    formLayout->setContentsMargins(margin, margin, margin, margin);
    formLayout->setHorizontalSpacing(0);
    formLayout->setVerticalSpacing(0);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(scaledByIconMetric(4));

    horizontalLayout_2 = new QHBoxLayout();
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    buttonLock = new QToolButton(this);
    buttonLock->setObjectName(QStringLiteral("buttonLock"));
    buttonLock->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button follows its default action: setChecked on actionLock, as showDensity does it,
    // also toggles the button and so reaches on_buttonLock_toggled.
    buttonLock->setDefaultAction(actionLock);
    buttonSimplify = new QToolButton(this);
    buttonSimplify->setObjectName(QStringLiteral("buttonSimplify"));
    buttonSimplify->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The button shares the main window's action, so enabling the action in applyToTargets enables
    // the button too.
    if (workspace_->ui != nullptr && workspace_->ui->actionSimplify != nullptr)
        buttonSimplify->setDefaultAction(workspace_->ui->actionSimplify);
    // The button reads "Rebuild" once a selection was shown: wide enough
    // for it from the start.
    const QString actionText = buttonSimplify->text();
    buttonSimplify->setText(tr("Rebuild"));
    buttonSimplify->setMinimumWidth(buttonSimplify->sizeHint().width());
    buttonSimplify->setText(actionText);
    horizontalLayout_2->addWidget(buttonLock);
    horizontalLayout_2->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    horizontalLayout_2->addWidget(buttonSimplify);
    verticalLayout->addLayout(horizontalLayout_2);

    auto* line = new QFrame(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    verticalLayout->addWidget(line);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    label = new QLabel(tr("Density:"), this);
    label->setObjectName(QStringLiteral("label"));
    editDensity = new QLineEdit(this);
    editDensity->setObjectName(QStringLiteral("editDensity"));
    editDensity->setReadOnly(true);
    editDensity->setAlignment(Qt::AlignCenter);
    editDensity->setMaximumWidth(scaledByIconMetric(72));
    labelDensityPic = new QLabel(this);
    labelDensityPic->setObjectName(QStringLiteral("labelDensityPic"));
    labelDensityPic->setMinimumSize(16, 16);
    sliderDensity = new QSlider(Qt::Horizontal, this);
    sliderDensity->setObjectName(QStringLiteral("sliderDensity"));
    sliderDensity->setMinimumWidth(scaledByIconMetric(132));
    sliderDensity->setMaximumWidth(scaledByIconMetric(192));
    horizontalLayout->addWidget(label);
    horizontalLayout->addWidget(editDensity);
    horizontalLayout->addWidget(labelDensityPic);
    horizontalLayout->addWidget(sliderDensity);
    verticalLayout->addLayout(horizontalLayout);

    formLayout->addRow(verticalLayout);
    adjustSize();
    setFixedHeight(height());
}

int WAttribsSimplification::targetCount() const
{
    int n = 0;
    for (const TargetNode* t = targets_; t != nullptr; t = t->next)
        ++n;
    return n;
}

void WAttribsSimplification::clearTargets()
{
    while (targets_ != nullptr) {
        // The link is read before its node is deleted. The loop ends with targets_ null, so a
        // second call, such as the destructor's, does nothing.
        TargetNode* next = targets_->next;
        delete targets_;
        targets_ = next;
    }
}

// Walks down from a selected entry and lists the meshes and face sets it meets. The walk ends at a
// mesh: its own children are not visited, so a face set below it becomes a target only if it is
// reached another way. The mark keeps an entry from being listed twice when its group is selected
// too.
void WAttribsSimplification::collectTargets(WorkspaceItem* item)
{
    SceneNode* node = item->node;
    if (node == nullptr || node->hasFlag(SceneNode::Highlighted))
        return;
    node->setFlag(SceneNode::Highlighted, true);
    bool isTarget = false;
    if (node->tag == node_tags::Mesh) {
        // The mesh of a one-mesh model is the whole model: nothing to weigh
        // it against.
        const MeshEngine* engine = this->engine();
        isTarget = engine == nullptr || engine->meshCount() != 1;
    } else if (node->tag == node_tags::MeshFaceSet) {
        isTarget = true;
    } else {
        for (int i = 0; i < item->childCount(); ++i)
            collectTargets(item->childItem(i));
        return;
    }
    if (!isTarget)
        return;
    auto* target = new TargetNode;
    if (target == nullptr)
        return;
    target->item = item;
    // Pushed on the front, which reverses the order; neither the mean nor the writing of settings
    // depends on it.
    target->next = targets_;
    targets_ = target;
}

// Asked of the document at each use instead of being kept in a member. The result can be null, and
// the callers test for it.
MeshEngine* WAttribsSimplification::engine() const { return services_->document()->engine.get(); }

// A whole mesh keeps its density in its simplify settings, a face set in the mesh's vertex
// weights. Whatever cannot be looked up counts as the neutral 1, so it still takes part in the
// mean.
float WAttribsSimplification::targetDensity(const WorkspaceItem* item) const
{
    const TargetRef ref = targetRef(item);
    MeshEngine* engine = this->engine();
    if (ref.mesh == nullptr || engine == nullptr)
        return 1.0f;
    const auto index = std::uint32_t(ref.mesh->engineIndex);
    if (ref.faceSet < 0) {
        const MeshSimplifySettings* settings = engine->meshSettings(index);
        return settings != nullptr ? settings->density() : 1.0f;
    }
    const VertexWeightFacade* weights = engine->vertexWeights(index);
    return weights != nullptr ? weights->faceSetWeight(std::uint32_t(ref.faceSet)) : 1.0f;
}

// Follows the same split as targetDensity: a mesh's lock is in its settings, a face set's in the
// vertex locks. A target that cannot be looked up counts as unlocked.
bool WAttribsSimplification::targetLocked(const WorkspaceItem* item) const
{
    const TargetRef ref = targetRef(item);
    MeshEngine* engine = this->engine();
    if (ref.mesh == nullptr || engine == nullptr)
        return false;
    const auto index = std::uint32_t(ref.mesh->engineIndex);
    if (ref.faceSet < 0) {
        const MeshSimplifySettings* settings = engine->meshSettings(index);
        return settings != nullptr && settings->isLocked();
    }
    const VertexLockFacade* locks = engine->vertexLocks(index);
    return locks != nullptr && locks->isFaceSetLocked(std::uint32_t(ref.faceSet));
}

void WAttribsSimplification::onWorkspaceSelectionChanged()
{
    buttonSimplify->setText(tr("Rebuild"));
    clearTargets();
    // Marks left by an earlier walk, including the face count of the general section, would make
    // collectTargets skip entries.
    if (workspace_->scene != nullptr && workspace_->scene->models != nullptr)
        workspace_->scene->models->setHighlighted(false);
    for (WorkspaceItem* item : workspace_->selectedItems())
        collectTargets(item);
    // Nothing in the selection can be weighted or locked. Returning here also keeps the mean below
    // from dividing by zero.
    if (targets_ == nullptr) {
        setEnabled(false);
        return;
    }
    setEnabled(true);
    double sum = 0.0;
    int count = 0;
    bool anyLocked = false;
    for (const TargetNode* t = targets_; t != nullptr; t = t->next) {
        sum += double(targetDensity(t->item));
        ++count;
        anyLocked = anyLocked || targetLocked(t->item);
    }
    // The slider shows the step nearest to the mean: targets at 0.5 and 2 have the mean 1.25,
    // which lies midway between 1 and 1.5 and shows as 1.5. The targets keep their own values
    // until the user moves a control. One locked target is enough to show the lock as set.
    showDensity(float(sum / double(count)), anyLocked);
}

void WAttribsSimplification::showDensity(float x, bool locked)
{
    // Both calls below can run the slots, which would otherwise write the mean density and the
    // combined lock state into every target just by selecting them.
    updating_ = true;
    sliderDensity->setValue(densityStepFor(x));
    actionLock->setChecked(locked);
    updating_ = false;
}

QPixmap WAttribsSimplification::swatchPixmap(float x) const
{
    // setPixel detaches this copy, so the template in swatchImage_ stays unpainted for the next
    // colour.
    QImage image = swatchImage_;
    const QRgb colour = densityColour(x).rgba();
    for (int y = 14; y <= 27; ++y)
        for (int column = 4; column <= 27; ++column)
            image.setPixel(column, y, colour);
    return QPixmap::fromImage(image.scaled(swatchSize_, swatchSize_));
}

void WAttribsSimplification::on_sliderDensity_valueChanged(int position)
{
    const float x = kDensitySteps[std::clamp(position, 0, 18)];
    editDensity->setText(densityText(x));
    const QPixmap swatch = swatchPixmap(x);
    labelDensityPic->setPixmap(swatch);
    // Density 1 passes an empty icon, which removes the mark from the entry; other densities show
    // their swatch in the tree.
    if (!updating_)
        applyToTargets(x, false, x != 1.0f ? QIcon(swatch) : QIcon());
}

void WAttribsSimplification::on_buttonLock_toggled(bool checked)
{
    // Done even while updating_ is set, so that the density controls follow the lock state of a
    // new selection.
    editDensity->setEnabled(!checked);
    labelDensityPic->setEnabled(!checked);
    sliderDensity->setEnabled(!checked);
    // A density of 0 tells applyToTargets that this is a change of the lock.
    if (!updating_)
        applyToTargets(0.0f, checked, lockIcon_);
}

// Serves both controls, with x as the switch. Above 0 it is a new density, and lock is ignored; at
// 0 the lock is set or released and the density stays as stored. A null engine or an empty target
// list changes nothing.
void WAttribsSimplification::applyToTargets(float x, bool lock, const QIcon& icon)
{
    MeshEngine* engine = this->engine();
    if (targets_ == nullptr || engine == nullptr)
        return;
    for (TargetNode* t = targets_; t != nullptr; t = t->next) {
        WorkspaceItem* item = t->item;
        const TargetRef ref = targetRef(item);
        if (ref.mesh == nullptr)
            continue;
        const auto index = std::uint32_t(ref.mesh->engineIndex);
        if (x > 0.0f) {
            if (ref.faceSet < 0) {
                if (MeshSimplifySettings* settings = engine->meshSettings(index))
                    settings->setDensity(x);
            } else if (VertexWeightFacade* weights = engine->vertexWeights(index)) {
                weights->setFaceSetWeight(std::uint32_t(ref.faceSet), x);
            }
            item->setIcon(2, icon);
            continue;
        }
        // Reads the density still stored for the target, because releasing the lock has to bring
        // back the icon that belongs to it: none for 1, otherwise a swatch of its colour.
        float d = 1.0f;
        if (ref.faceSet < 0) {
            if (MeshSimplifySettings* settings = engine->meshSettings(index)) {
                settings->setLocked(lock);
                d = settings->density();
            }
        } else {
            if (VertexLockFacade* locks = engine->vertexLocks(index))
                locks->lockFaceSet(std::uint32_t(ref.faceSet), lock);
            if (const VertexWeightFacade* weights = engine->vertexWeights(index))
                d = weights->faceSetWeight(std::uint32_t(ref.faceSet));
        }
        if (lock) {
            item->setIcon(2, icon);
        } else if (d == 1.0f) {
            item->setIcon(2, QIcon());
        } else {
            item->setIcon(2, QIcon(swatchPixmap(d)));
        }
    }
    // Settings have been written, so the command is made available for another run with them.
    if (workspace_->ui != nullptr && workspace_->ui->actionSimplify != nullptr)
        workspace_->ui->actionSimplify->setEnabled(true);
    buttonSimplify->setText(tr("Rebuild"));
}

// ---- the panel ---------------------------------------------------------------------------

WAttribs::WAttribs(QWidget* parent, Workspace* workspace, EngineServices* services)
    : QWidget(parent), workspace_(workspace)
{
    setObjectName(QStringLiteral("attribs"));
    auto* outer = new QVBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 2, 0, 0);
    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setWidgetResizable(true);
    outer->addWidget(scrollArea);

    auto* content = new QWidget(scrollArea);
    content->setObjectName(QStringLiteral("attribsContent"));
    auto* inner = new QVBoxLayout(content);
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    buttonGeneral = makeSectionButton(content, tr("General"), "buttonGeneral");
    general = new WAttribsGeneral(content, workspace);
    buttonSimplification = makeSectionButton(content, tr("Simplification"), "buttonSimplification");
    simplification = new WAttribsSimplification(content, workspace, services);
    inner->addWidget(buttonGeneral);
    inner->addWidget(general);
    inner->addWidget(buttonSimplification);
    inner->addWidget(simplification);
    // The expanding spacer takes up the spare height, which keeps the sections at the top, also
    // when one is folded.
    inner->addItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    // The content gets its layout before it is handed over, as a scroll area needs it; from here
    // on the scroll area owns the widget.
    scrollArea->setWidget(content);

    connect(buttonGeneral, &QToolButton::clicked, this, &WAttribs::on_buttonGeneral_clicked);
    connect(buttonSimplification, &QToolButton::clicked, this, &WAttribs::on_buttonSimplification_clicked);
}

void WAttribs::onWorkspaceSelectionChanged()
{
    general->onWorkspaceSelectionChanged();
    // This section clears the marks again before its own walk, so those set by the face count do
    // not hide any targets.
    simplification->onWorkspaceSelectionChanged();
}

void WAttribs::on_buttonGeneral_clicked()
{
    // isHidden reports the section's own state even while the whole panel is not shown, when
    // isVisible would be false for an unfolded section as well.
    general->setVisible(general->isHidden());
    buttonGeneral->setArrowType(general->isHidden() ? Qt::RightArrow : Qt::DownArrow);
}

void WAttribs::on_buttonSimplification_clicked()
{
    // Folding only hides the controls: the target list stays, and selection changes go on updating
    // it.
    simplification->setVisible(simplification->isHidden());
    buttonSimplification->setArrowType(simplification->isHidden() ? Qt::RightArrow : Qt::DownArrow);
}
