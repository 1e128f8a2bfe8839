/*
 * Builds the preferences pages of the exporters and moves their settings between widgets and
 * option records. Each page works in the same three steps: the constructor creates the widgets
 * without values, load() copies the record into them, and apply() copies them back. Changes made
 * on a page stay in its widgets until apply() runs. load() has to come first, or apply() would
 * store the widgets' initial states. The general page works on the Options object it is given, the
 * format pages on records they fetch anew in every call.
 */
#include "panels/OptionsPagesExport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "document/Options.h"
#include "exchange/FbxFormats.h"
#include "formats/obj/ObjWriter.h"
#include "formats/ply/PlyWriter.h"
#include "formats/stl/StlWriter.h"
#include "panels/OptionsPageParts.h"

using namespace option_pages;

namespace {

// The name serves both as object name and as window title, so the title is not translated. The
// size is a starting size that a surrounding layout may change.
void setUpPage(QWidget* page, const char* name, int width, int height)
{
    page->setObjectName(QString::fromLatin1(name));
    page->setWindowTitle(QString::fromLatin1(name));
    page->resize(width, height);
}

// The "Format" group of the PLY, STL and FBX pages (radio buttons "Ascii"
// above "Binary"), in a grid with a top margin of 6.
QGroupBox* makeFormatGroup(QWidget* page, QRadioButton*& ascii, QRadioButton*& binary, QGridLayout*& grid)
{
    // Both radio buttons are children of the group, which makes them exclude each other without a
    // button group. The grid is handed back so that a page can add cells of its own beside them.
    auto* group = new QGroupBox(QObject::tr("Format"), page);
    group->setObjectName(QStringLiteral("groupBox"));
    grid = new QGridLayout(group);
    QMargins margins = grid->contentsMargins();
    margins.setTop(6);
    grid->setContentsMargins(margins);
    ascii = makeChild<QRadioButton>(group, "radioAscii", QObject::tr("Ascii"));
    binary = makeChild<QRadioButton>(group, "radioBinary", QObject::tr("Binary"));
    grid->addWidget(ascii, 0, 0);
    grid->addWidget(binary, 1, 0);
    return group;
}

// Checks the wanted button rather than unchecking the other: exclusive radio buttons clear their
// sibling when one is checked, but unchecking one selects nothing.
void checkFormat(QRadioButton* ascii, QRadioButton* binary, bool isBinary)
{
    (isBinary ? binary : ascii)->setChecked(true);
}

}  // namespace

// ---- Exporters ---------------------------------------------------------------------------------

WExporter::WExporter(QWidget* parent, Options* options) : QWidget(parent), options_(options)
{
    // The page keeps the options pointer and uses it again in load() and apply(), so the object
    // must outlive those calls.
    setUpPage(this, "WExporter", 476, 300);
    auto* layout = new QVBoxLayout(this);

    groupBox = new QGroupBox(tr("Filename to save"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    auto* suffixRow = new QHBoxLayout(groupBox);
    labelSuffix = makeChild<QLabel>(groupBox, "labelSuffix", tr("Simplified filename suffix:"));
    lineEditSuffix = makeChild<QLineEdit>(groupBox, "lineEditSuffix");
    // The limit holds for setText() too: a longer stored suffix is cut to 24 characters by load(),
    // and apply() then stores the cut text.
    lineEditSuffix->setMaxLength(24);
    suffixRow->addWidget(labelSuffix);
    suffixRow->addWidget(lineEditSuffix, 1);
    layout->addWidget(groupBox);

    groupVertexCacheOptimization = new QGroupBox(tr("Vertex cache optimization"), this);
    groupVertexCacheOptimization->setObjectName(QStringLiteral("groupVertexCacheOptimization"));
    // Unchecking a checkable group disables the radio buttons inside it but leaves their marks, so
    // the chosen triangle order is still there when the group is checked again.
    groupVertexCacheOptimization->setCheckable(true);
    auto* cacheLayout = new QVBoxLayout(groupVertexCacheOptimization);
    radioStripReconstruction = makeChild<QRadioButton>(groupVertexCacheOptimization, "radioStripReconstruction",
                                                       tr("Order triangles for triangle strips reconstruction"));
    radioBreakStrips = makeChild<QRadioButton>(groupVertexCacheOptimization, "radioBreakStrips",
                                               tr("Optimize for faster non triangle strips rendering"));
    cacheLayout->addWidget(radioStripReconstruction);
    cacheLayout->addWidget(radioBreakStrips);
    layout->addWidget(groupVertexCacheOptimization);
    // The stretch takes the spare height and keeps both groups at the top of the page.
    layout->addStretch(1);
}

void WExporter::load()
{
    lineEditSuffix->setText(options_->saveSuffix);
    groupVertexCacheOptimization->setChecked(options_->vCacheOptimize);
    (options_->vCacheForTriStrips ? radioStripReconstruction : radioBreakStrips)->setChecked(true);
}

void WExporter::apply()
{
    // An empty suffix is a choice too: the saved name is the model's own.
    options_->saveSuffix = lineEditSuffix->text();
    options_->vCacheOptimize = groupVertexCacheOptimization->isChecked();
    // Stored even when the optimization is off, so the choice of order is not lost by switching it
    // off. One flag is enough for two exclusive buttons: false stands for radioBreakStrips.
    options_->vCacheForTriStrips = radioStripReconstruction->isChecked();
}

// ---- Wavefront .obj ----------------------------------------------------------------------------

WExporterObj::WExporterObj(QWidget* parent) : QWidget(parent)
{
    setUpPage(this, "WExporterObj", 400, 200);
    auto* layout = new QVBoxLayout(this);
    checkSaveUVs = makeChild<QCheckBox>(this, "checkSaveUVs", tr("Save texture coordinates"));
    checkSaveNormals = makeChild<QCheckBox>(this, "checkSaveNormals", tr("Save vertex normals"));
    checkSaveNormalsIfOrg =
        makeChild<QCheckBox>(this, "checkSaveNormalsIfOrg", tr("Only if normals present in the original "));
    checkSaveNotConnectedVertices =
        makeChild<QCheckBox>(this, "checkSaveNotConnectedVertices", tr("Save not connected vertices"));
    setTip(checkSaveNotConnectedVertices,
           tr("Ensure that all meshes of different level of details have exactly the same vertices"));
    checkDupVertexAttributes = makeChild<QCheckBox>(this, "checkDupVertexAttributes",
                                                    tr("Duplicate vertex attributes for array based rendering"));
    setTip(checkDupVertexAttributes, tr("Recommended for faster rendering when vertex cache optimization is in use"));

    layout->addWidget(checkSaveUVs);
    auto* normalsRow = new QHBoxLayout;
    normalsRow->addWidget(checkSaveNormals);
    normalsRow->addWidget(checkSaveNormalsIfOrg);
    normalsRow->addStretch(1);
    layout->addLayout(normalsRow);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addWidget(checkSaveNotConnectedVertices);
    layout->addWidget(checkDupVertexAttributes);
    layout->addStretch(1);

    // Keeps the dependent check box in step while the user clicks; load() sets the same state
    // itself.
    connect(checkSaveNormals, &QCheckBox::toggled, this, &WExporterObj::onToggleSaveNormals);
}

void WExporterObj::load()
{
    const ObjExportOptions& record = objExportOptions();
    checkSaveUVs->setChecked(record.saveUVs);
    checkSaveNormals->setChecked(record.saveNormals);
    checkSaveNormalsIfOrg->setChecked(record.saveNormalsIfOrg);
    checkSaveNotConnectedVertices->setChecked(record.saveNotConnectedVertices);
    checkDupVertexAttributes->setChecked(record.duplicateVertexAttribs);
    // Needed besides the toggled() connection, because that signal comes only with a change. On a
    // new page the box is unchecked, so loading saveNormals as false emits nothing and the
    // dependent box would stay enabled.
    checkSaveNormalsIfOrg->setEnabled(record.saveNormals);
}

void WExporterObj::apply()
{
    // A reference, not a copy: the assignments below change the exporter's record in place.
    ObjExportOptions& record = objExportOptions();
    record.saveUVs = checkSaveUVs->isChecked();
    record.saveNormals = checkSaveNormals->isChecked();
    // A disabled box keeps its check mark, so this setting survives while saving normals is off.
    record.saveNormalsIfOrg = checkSaveNormalsIfOrg->isChecked();
    record.saveNotConnectedVertices = checkSaveNotConnectedVertices->isChecked();
    record.duplicateVertexAttribs = checkDupVertexAttributes->isChecked();
}

void WExporterObj::onToggleSaveNormals(bool on) { checkSaveNormalsIfOrg->setEnabled(on); }

// ---- PLY ---------------------------------------------------------------------------------------

WExporterPly::WExporterPly(QWidget* parent) : QWidget(parent)
{
    setUpPage(this, "WExporterPly", 585, 300);
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = nullptr;
    groupBox = makeFormatGroup(this, radioAscii, radioBinary, grid);
    label = makeChild<QLabel>(groupBox, "label", tr("Vertex indices:"));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cbVertexIndices = makeChild<QComboBox>(groupBox, "cbVertexIndices");
    // The position in this list is the number stored as vertexIndexType: int32 is 0, int16 is 1
    // and uint16 is 2. Reordering the entries would change the meaning of stored values; a new
    // type belongs at the end.
    cbVertexIndices->addItems({QStringLiteral("int32"), QStringLiteral("int16"), QStringLiteral("uint16")});
    // Row 1 is the row of the "Binary" button, so the index type stands beside the format it
    // applies to.
    grid->addWidget(label, 1, 1);
    grid->addWidget(cbVertexIndices, 1, 2);
    // The empty column 3 takes the spare width, so the label and the combo box stay close to the
    // radio buttons.
    grid->setColumnStretch(3, 1);
    layout->addWidget(groupBox);
    checkSaveNormals = makeChild<QCheckBox>(this, "checkSaveNormals", tr("Save face normals"));
    layout->addWidget(checkSaveNormals);
    layout->addStretch(1);

    connect(radioBinary, &QRadioButton::toggled, this, &WExporterPly::on_radioBinary_toggled);
}

void WExporterPly::load()
{
    const PlyExportOptions& record = plyExportOptions();
    checkSaveNormals->setChecked(record.saveNormals);
    checkFormat(radioAscii, radioBinary, record.binary);
    cbVertexIndices->setCurrentIndex(record.vertexIndexType);
    // Set directly, as the toggled() signal of radioBinary does not come when a new page loads an
    // Ascii record: the button was unchecked before and stays so.
    cbVertexIndices->setEnabled(record.binary);
}

void WExporterPly::apply()
{
    PlyExportOptions& record = plyExportOptions();
    record.saveNormals = checkSaveNormals->isChecked();
    record.binary = radioBinary->isChecked();
    // The index is stored for Ascii as well, where the combo box is disabled but keeps its entry.
    // The three positions 0 to 2 fit the byte.
    record.vertexIndexType = std::uint8_t(cbVertexIndices->currentIndex());
}

// The constructor connects this by hand. Its name also has the pattern that
// QMetaObject::connectSlotsByName() looks for, so calling that on the page as well could connect a
// slot of this name twice.
void WExporterPly::on_radioBinary_toggled(bool on) { cbVertexIndices->setEnabled(on); }

// ---- STL ---------------------------------------------------------------------------------------

WExporterStl::WExporterStl(QWidget* parent) : QWidget(parent)
{
    setUpPage(this, "WExporterStl", 400, 300);
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = nullptr;
    // The grid is only received here because makeFormatGroup() hands it out; this page adds
    // nothing to the group.
    groupBox = makeFormatGroup(this, radioAscii, radioBinary, grid);
    layout->addWidget(groupBox);
    checkSaveNormals = makeChild<QCheckBox>(this, "checkSaveNormals", tr("Save face normals"));
    layout->addWidget(checkSaveNormals);
    layout->addStretch(1);
}

void WExporterStl::load()
{
    // The record comes as a pointer and is dereferenced at once, here and in apply(), so
    // stlExportOptions() must not return null.
    const StlExportOptions& record = *stlExportOptions();
    checkSaveNormals->setChecked(record.saveNormals);
    checkFormat(radioAscii, radioBinary, record.binary);
}

void WExporterStl::apply()
{
    StlExportOptions& record = *stlExportOptions();
    record.saveNormals = checkSaveNormals->isChecked();
    record.binary = radioBinary->isChecked();
}

// ---- FBX ---------------------------------------------------------------------------------------

WExporterFbx::WExporterFbx(QWidget* parent) : QWidget(parent)
{
    setUpPage(this, "WExporterFbx", 585, 300);
    auto* layout = new QVBoxLayout(this);
    QGridLayout* grid = nullptr;
    groupBox = makeFormatGroup(this, radioAscii, radioBinary, grid);
    layout->addWidget(groupBox);
    checkSaveNormals = makeChild<QCheckBox>(this, "checkSaveNormals", tr("Save normals"));
    layout->addWidget(checkSaveNormals);
    layout->addStretch(1);
}

void WExporterFbx::load()
{
    const FbxExportOptions& record = fbxExportOptions();
    checkSaveNormals->setChecked(record.saveNormals != 0);
    // Not checkable, which also clears it.
    checkSaveNormals->setCheckable(false);
    // The record holds a number rather than a bool: any non-zero value selects Binary, and apply()
    // writes back 0 or 1, so a stored 2 would become 1.
    checkFormat(radioAscii, radioBinary, record.binary != 0);
}

void WExporterFbx::apply()
{
    FbxExportOptions& record = fbxExportOptions();
    record.saveNormals = checkSaveNormals->isChecked() ? 1 : 0;
    record.binary = radioBinary->isChecked() ? 1 : 0;
}
