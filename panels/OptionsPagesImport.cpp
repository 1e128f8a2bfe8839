/*
 * Builds three preference pages in code and moves values between their controls and the stored
 * import settings. The first page edits an Options record it was given by pointer; the other two
 * fetch their reader's record through a function on each load and apply. The constructors create
 * and connect the widgets without showing stored values, so load() has to run before apply(), or
 * the bare controls' initial states would be written. In between, the slots enable or disable
 * dependent controls and warn about costly choices, and none of them writes a record.
 */
#include "panels/OptionsPagesImport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "document/Options.h"
#include "document/Units.h"
#include "exchange/FbxFormats.h"
#include "formats/obj/ObjImporter.h"
#include "formats/obj/ObjReader.h"
#include "panels/OptionsPageParts.h"
#include "resources/ProductInfo.h"

using namespace option_pages;

namespace {

// Where the thresholds of the joins after an import are stored.
const char* const kPostImportGroup = "options/postImport";

}  // namespace

// ---- Importers ---------------------------------------------------------------------------------

WImporter::WImporter(QWidget* parent, Options* options) : QWidget(parent), options_(options)
{
    setObjectName(QStringLiteral("WImporter"));
    setWindowTitle(QStringLiteral("WImporter"));
    resize(475, 287);
    auto* layout = new QVBoxLayout(this);

    groupModelProperties = new QGroupBox(tr("Imported model properties"), this);
    groupModelProperties->setObjectName(QStringLiteral("groupModelProperties"));
    auto* grid = new QGridLayout(groupModelProperties);
    checkUnits = makeChild<QCheckBox>(groupModelProperties, "checkUnits", tr("Assign working units"));
    cbUnits = makeChild<QComboBox>(groupModelProperties, "cbUnits");
    cbUnits->setMinimumWidth(192);
    label_3 = makeChild<QLabel>(groupModelProperties, "label_3", tr("Geometry precision"));
    cbPrecision = makeChild<QComboBox>(groupModelProperties, "cbPrecision");
    grid->addWidget(checkUnits, 0, 0);
    grid->addWidget(cbUnits, 0, 1);
    grid->addWidget(label_3, 1, 0);
    grid->addWidget(cbPrecision, 1, 1);
    grid->setColumnStretch(2, 1);
    layout->addWidget(groupModelProperties);

    groupApplyAfterImport = new QGroupBox(tr("Apply after Importing"), this);
    groupApplyAfterImport->setObjectName(QStringLiteral("groupApplyAfterImport"));
    // The group's own check box stands for applyPostImport. Unchecking it also disables the
    // controls inside the group.
    groupApplyAfterImport->setCheckable(true);
    QFormLayout* form = makeThresholdForm(groupApplyAfterImport);
    QWidget* group = groupApplyAfterImport;
    // apply() asks for the tops of the same group, so the ranges given to the edits here and the
    // limits used when the texts are read back stay in step.
    const ThresholdTops tops = thresholdTops(kPostImportGroup);
    checkJoinVertices = makeChild<QCheckBox>(group, "checkJoinVertices", tr("Join vertices if closer than"));
    editJoinVerticesThreshold = makeThresholdEdit(group, "editJoinVerticesThreshold", tops.joinVertices, 6,
                                                  tr("Valid range is 0 to %1.\nEnter 0 to join vertices with "
                                                     "exactly the same position"));
    // Eight characters just hold a text such as 0.123456; anything typed or pasted beyond that is
    // cut off.
    editJoinVerticesThreshold->setMaxLength(8);
    addThresholdRow(form, checkJoinVertices, editJoinVerticesThreshold, tr("% of the model size"));
    checkJoinVerticesNormalThreshold =
        makeChild<QCheckBox>(group, "checkJoinVerticesNormalThreshold",
                             tr("Don't join vertices if their normals\ndiverge by less than"));
    setTip(checkJoinVerticesNormalThreshold, tr("This option affects non-boundary vertices only.\nClear this option "
                                                "to always join non-boundary vertices."));
    editJoinVerticesNormalThreshold =
        makeThresholdEdit(group, "editJoinVerticesNormalThreshold", tops.vertexNormals, 2,
                          tr("Valid range is 0 to %1.\nEnter 0 to skip joininig non-boundary vertices\nno matter "
                             "how their normals diverge."));
    addThresholdRow(form, checkJoinVerticesNormalThreshold, editJoinVerticesNormalThreshold, tr("degrees"));
    addSeparatorRow(form, group);
    checkJoinNormals = makeChild<QCheckBox>(group, "checkJoinNormals", tr("Join normals if diverge by less than "));
    editJoinNormalsThreshold =
        makeThresholdEdit(group, "editJoinNormalsThreshold", tops.joinNormals, 2,
                          tr("Valid range is 0 to %1.\nEnter 0 to join exactly the same normals only"));
    addThresholdRow(form, checkJoinNormals, editJoinNormalsThreshold, tr("degrees"));
    checkJoinUVs = makeChild<QCheckBox>(group, "checkJoinUVs", tr("Join texture coordinates if closer than  "));
    editJoinUVsThreshold =
        makeThresholdEdit(group, "editJoinUVsThreshold", tops.joinUVs, 6,
                          tr("Valid range is 0 to %1.\nEnter 0 to join exactly the same texture coordinates only"));
    // The unit text stays empty because texture coordinates have no unit, unlike the percent and
    // degree rows above.
    addThresholdRow(form, checkJoinUVs, editJoinUVsThreshold, QString());
    layout->addWidget(groupApplyAfterImport);

    layout->addStretch(1);
    pushButtonReset = addResetButton(this, layout);

    // "Ask" has to come first: it takes index 0, so the unit codes, which start at 1, land on the
    // index equal to their code. load() and apply() use the index as the code without any
    // conversion.
    cbUnits->addItem(tr("Ask"));
    for (std::int32_t code = 1; code <= units::kLast; ++code)
        cbUnits->addItem(units::unitComboText(code));
    // The order matters: load(), apply() and onPrecisionIndexChanged() all take index 1 for double
    // precision.
    cbPrecision->addItem(tr("single"));
    cbPrecision->addItem(tr("double"));

    // toggled, unlike clicked, also fires when load() changes a box, so these slots run while the
    // page is being filled as well as on the user's clicks.
    connect(checkJoinVerticesNormalThreshold, &QCheckBox::toggled, this,
            &WImporter::on_checkJoinVerticesNormalThreshold_toggled);
    connect(pushButtonReset, &QPushButton::clicked, this, &WImporter::on_pushButtonReset_clicked);
    connect(checkJoinVertices, &QCheckBox::toggled, this, &WImporter::onToggleJoinVertices);
    connect(checkJoinNormals, &QCheckBox::toggled, this, &WImporter::onToggleJoinNormals);
    connect(checkJoinUVs, &QCheckBox::toggled, this, &WImporter::onToggleJoinUVs);
    connect(checkUnits, &QCheckBox::toggled, this, &WImporter::onToggleUnits);
    // Connected after the items are added. Adding the first item to an empty combo box moves the
    // index from -1 to 0, and with double precision stored that would bring up the warning while
    // the page is still being built.
    connect(cbPrecision, &QComboBox::currentIndexChanged, this, &WImporter::onPrecisionIndexChanged);
}

void WImporter::load() { load(*options_); }

// Reads from the given record and touches the controls alone, so the same code serves the edited
// record and the defaults of the reset button. A signal such as toggled fires just when a state
// really changes, which is why the enabled states are also set here and not left to the slots.
void WImporter::load(const Options& from)
{
    const UnitsOptions& units = from.units;
    // With askOnImport set, the stored unit is not shown at all. Otherwise a unit code of 3
    // selects index 3, the third unit after "Ask".
    cbUnits->setCurrentIndex(units.askOnImport ? 0 : units.import);
    checkUnits->setChecked(units.assignOnImport);
    cbUnits->setEnabled(units.assignOnImport);

    // Filling from the edited record selects the stored precision, so the slot stays silent. On a
    // reset the default may differ from the stored value; then the warning appears here, and the
    // rest of the page is filled after it is closed.
    cbPrecision->setCurrentIndex(from.doublePrecision ? 1 : 0);

    const JoinThresholds& t = from.postImport;
    checkJoinVertices->setChecked(from.joinVertices);
    checkJoinVerticesNormalThreshold->setChecked(t.dontJoinVerticesWithCloseNormals);
    checkJoinVerticesNormalThreshold->setEnabled(from.joinVertices);
    // Needs both conditions and must come after the boxes are set. With joinVertices off and the
    // normal limit on, the toggled slot of the normal box may just have enabled this edit, and
    // this line disables it again.
    editJoinVerticesNormalThreshold->setEnabled(from.joinVertices && t.dontJoinVerticesWithCloseNormals);

    checkJoinNormals->setChecked(from.joinNormals);
    checkJoinUVs->setChecked(from.joinUVs);
    editJoinVerticesThreshold->setEnabled(from.joinVertices);
    editJoinNormalsThreshold->setEnabled(from.joinNormals);
    editJoinUVsThreshold->setEnabled(from.joinUVs);

    showThresholds(thresholdEditsOf(*this), t);

    // Set after the single edits, because unchecking a checkable group box disables its children
    // and a later setEnabled(true) on an edit would undo that.
    groupApplyAfterImport->setChecked(from.applyPostImport);
}

void WImporter::apply()
{
    UnitsOptions& units = options_->units;
    units.assignOnImport = checkUnits->isChecked();
    const int unitIndex = cbUnits->currentIndex();
    // The index doubles as the unit code: index 0 turns asking on, while index 2 turns it off and
    // stores unit code 2.
    units.askOnImport = unitIndex == 0;
    // With "Ask" the import unit keeps its value for the dialog to offer.
    if (unitIndex > 0)
        units.import = unitIndex;

    options_->doublePrecision = cbPrecision->currentIndex() == 1;

    JoinThresholds& t = options_->postImport;
    options_->joinVertices = checkJoinVertices->isChecked();
    // Stored even while joining vertices is off and the box is disabled, so the user's choice is
    // back when joining is turned on again.
    t.dontJoinVerticesWithCloseNormals = checkJoinVerticesNormalThreshold->isChecked();
    options_->joinNormals = checkJoinNormals->isChecked();
    options_->joinUVs = checkJoinUVs->isChecked();
    options_->applyPostImport = groupApplyAfterImport->isChecked();

    readThresholds(thresholdEditsOf(*this), t, thresholdTops(kPostImportGroup));
}

void WImporter::on_checkJoinVerticesNormalThreshold_toggled(bool on)
{
    editJoinVerticesNormalThreshold->setEnabled(on);
}

void WImporter::on_pushButtonReset_clicked()
{
    // A default-constructed record supplies the values. options_ is not assigned, so cancelling
    // the dialog afterwards leaves the stored settings as they were.
    const Options defaults;
    load(defaults);
}

void WImporter::onToggleJoinVertices(bool on)
{
    editJoinVerticesThreshold->setEnabled(on);
    checkJoinVerticesNormalThreshold->setEnabled(on);
    // Turning the join back on must not enable the angle edit blindly: it comes back just when its
    // own box is checked too.
    editJoinVerticesNormalThreshold->setEnabled(on && checkJoinVerticesNormalThreshold->isChecked());
}

void WImporter::onToggleJoinNormals(bool on) { editJoinNormalsThreshold->setEnabled(on); }

void WImporter::onToggleJoinUVs(bool on) { editJoinUVsThreshold->setEnabled(on); }

void WImporter::onToggleUnits(bool on) { cbUnits->setEnabled(on); }

void WImporter::onPrecisionIndexChanged(int index)
{
    // Compares with the stored precision, not with the previous selection. With single stored,
    // choosing double gives true against false and warns; going back to single gives false against
    // false and returns silently.
    if ((index == 1) == options_->doublePrecision)
        return;
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(product::name),
                    tr("Changing the geometry precision\nwill close the currently loaded model.\nAny simplificaion "
                       "results will be lost."),
                    QMessageBox::Ok, this);
    // Blocks until the box is closed. OK is the sole button, so the new selection stays in the
    // combo box, and the user can still choose the old one or cancel the dialog.
    box.exec();
}

// ---- Wavefront .obj import ---------------------------------------------------------------------

WImporterObj::WImporterObj(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WImporterObj"));
    setWindowTitle(QStringLiteral("WImporterObj"));
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    groupBox = new QGroupBox(tr("Groups"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* groupLayout = new QVBoxLayout(groupBox);
    checkSplit =
        makeChild<QCheckBox>(groupBox, "checkSplit", tr("Split into independent meshes by group statement ('g')"));
    checkBuildHierarchy =
        makeChild<QCheckBox>(groupBox, "checkBuildHierarchy", tr("Reconstruct hierarchy from complex names"));
    groupLayout->addWidget(checkSplit);
    groupLayout->addWidget(checkBuildHierarchy);
    layout->addWidget(groupBox);
    layout->addStretch(1);
    // clicked: the user's click alone, never load().
    connect(checkSplit, &QCheckBox::clicked, this, &WImporterObj::onToggleSplit);
}

void WImporterObj::load()
{
    // The record is reached through a pointer that is dereferenced at once, so objImportOptions()
    // must not return null here or in apply().
    const ObjImportOptions& record = *objImportOptions();
    checkSplit->setChecked(record.splitByGroups);
    checkBuildHierarchy->setChecked(record.buildHierarchy);
    // setChecked() does not emit clicked, so onToggleSplit() does not run here and the dependent
    // box needs its state set by hand.
    checkBuildHierarchy->setEnabled(record.splitByGroups);
}

void WImporterObj::apply()
{
    ObjImportOptions& record = *objImportOptions();
    record.splitByGroups = checkSplit->isChecked();
    // Written even when the box is disabled. The record can therefore hold buildHierarchy without
    // splitByGroups, and the check mark survives turning splitting off and on.
    record.buildHierarchy = checkBuildHierarchy->isChecked();
}

void WImporterObj::onToggleSplit(bool checked)
{
    // Done before the early return, so the dependent box follows in both directions while the
    // message appears just when splitting is turned on.
    checkBuildHierarchy->setEnabled(checked);
    if (!checked)
        return;
    QMessageBox box(QMessageBox::Warning, tr("Warning"),
                    tr("The model will be split into independent meshes.\n\nPlease note that preservation of joined "
                       "material boundaries\nas well as vertex joining (Tools | Join Vertices) will be\nlimited to "
                       "the vertices within the same mesh\nresulting in gaps/cracks at the joined mesh boundaries."),
                    QMessageBox::Ok, this);
    box.exec();
}

// ---- FBX import --------------------------------------------------------------------------------

WImporterFbx::WImporterFbx(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("WImporterFbx"));
    setWindowTitle(QStringLiteral("WImporterFbx"));
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    groupBox = new QGroupBox(tr("Merging meshes"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* groupLayout = new QVBoxLayout(groupBox);
    checkMergeIntoSingleMesh =
        makeChild<QCheckBox>(groupBox, "checkMergeIntoSingleMesh", tr("Merge into a single mesh when possible"));
    checkForceMerge = makeChild<QCheckBox>(groupBox, "checkForceMerge",
                                           tr("Force merging into a single mesh (transformations will be baked)"));
    groupLayout->addWidget(checkMergeIntoSingleMesh);
    groupLayout->addWidget(checkForceMerge);
    layout->addWidget(groupBox);
    layout->addStretch(1);
    connect(checkMergeIntoSingleMesh, &QCheckBox::clicked, this, &WImporterFbx::onToggleMergeIntoSingleMesh);
}

void WImporterFbx::load()
{
    const FbxImportOptions& record = fbxImportOptions();
    // The flags are compared with 0, so any nonzero value shows as checked; apply() then writes it
    // back as 1.
    checkMergeIntoSingleMesh->setChecked(record.mergeIntoSingleMesh != 0);
    checkForceMerge->setChecked(record.forceMerge != 0);
    // The clicked signal connected in the constructor does not fire for setChecked(), so the
    // dependent box is enabled or disabled here.
    checkForceMerge->setEnabled(record.mergeIntoSingleMesh != 0);
}

void WImporterFbx::apply()
{
    FbxImportOptions& record = fbxImportOptions();
    record.mergeIntoSingleMesh = checkMergeIntoSingleMesh->isChecked() ? 1 : 0;
    // The forced merge keeps its own value even while the box above it is unchecked, as with the
    // hierarchy box of the OBJ page.
    record.forceMerge = checkForceMerge->isChecked() ? 1 : 0;
}

// Changes the enabled state alone; the check mark of the dependent box stays, and apply() still
// stores it.
void WImporterFbx::onToggleMergeIntoSingleMesh(bool checked) { checkForceMerge->setEnabled(checked); }
