#include "panels/WOptions.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "document/Options.h"
#include "document/UiMetric.h"
#include "panels/OptionsPagesExport.h"
#include "panels/OptionsPagesImport.h"
#include "panels/OptionsPagesJoinDisplay.h"
#include "panels/WMouse.h"
#include "panels/WUpdaterOptions.h"

// ---- PageTreeItem ------------------------------------------------------------------------------

PageTreeItem::PageTreeItem(QTreeWidget* tree, const QString& text, int index)
    : QTreeWidgetItem(tree, QTreeWidgetItem::UserType), pageIndex(index)
{
    setText(0, text);
}

PageTreeItem::PageTreeItem(QTreeWidgetItem* parent, const QString& text, int index)
    : QTreeWidgetItem(parent, QTreeWidgetItem::UserType), pageIndex(index)
{
    setText(0, text);
}

PageTreeItem::~PageTreeItem() = default;

// ---- WOptions ----------------------------------------------------------------------------------

WOptions::WOptions(QWidget* parent, Options* options) : QDialog(parent), options_(options)
{
    setUpForm();

    // 12 pixels wider and 6 higher for every pixel the icons exceed 16.
    const int c = style()->pixelMetric(QStyle::PM_ButtonIconSize);
    resize(width() + 12 * c - 192, height() + 6 * c - 96);
    treeWidget->header()->hide();
    treeWidget->setIndentation(uiIconMetric);

    addPages();

    treeWidget->expandAll();
    stackedWidget->adjustSize();
    adjustSize();
    setMinimumHeight(height());
    setMinimumWidth(width());

    connect(treeWidget, &QTreeWidget::currentItemChanged, this, &WOptions::changePage);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &WOptions::saveChanges);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &WOptions::reject);

    importer->load();
    importerObj->load();
    importerFbx->load();
    exporter->load();
    exporterObj->load();
    exporterPly->load();
    exporterStl->load();
    exporterFbx->load();
    join->load();
    display->load();
    mouse->load();
    updaterOptions->load();
}

WOptions::~WOptions() = default;

void WOptions::setUpForm()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("WOptionsClass"));
    setWindowModality(Qt::ApplicationModal);
    resize(662, 498);
    setWindowTitle(tr("Preferences"));

    horizontalLayout = new QHBoxLayout(this);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    verticalLayout = new QVBoxLayout;
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    treeWidget = new QTreeWidget(this);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->headerItem()->setText(0, QStringLiteral("1"));
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    buttonBox->setLayoutDirection(Qt::RightToLeft);
    verticalLayout->addWidget(treeWidget);
    verticalLayout->addWidget(buttonBox);
    stackedWidget = new QStackedWidget(this);
    stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
    stackedWidget->setMinimumSize(480, 480);
    stackedWidget->setFrameShape(QFrame::StyledPanel);
    stackedWidget->setLineWidth(0);
    horizontalLayout->addLayout(verticalLayout);
    horizontalLayout->addWidget(stackedWidget);
}

PageTreeItem* WOptions::addPage(QWidget* page, const char* text, PageTreeItem* parentItem)
{
    const int index = stackedWidget->addWidget(page);
    // The item texts are names of pages and formats, never translated.
    const QString itemText = QString::fromLatin1(text);
    // A null item (no memory for it) leaves its page reachable by nothing
    // but the dialog still works.
    if (parentItem != nullptr)
        return new PageTreeItem(parentItem, itemText, index);
    return new PageTreeItem(treeWidget, itemText, index);
}

void WOptions::addPages()
{
    auto named = [](QWidget* page, const char* name) {
        page->setObjectName(QString::fromLatin1(name));
        return page;
    };
    // The Display and Mouse pages keep the width their contents need; the
    // Display page may grow in height, the Mouse page keeps its height too.
    auto fitToContents = [](QWidget* page) {
        page->setMinimumHeight(0);
        page->setMaximumHeight(16777215);
        page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        page->adjustSize();
        page->setFixedWidth(page->minimumSizeHint().width());
    };

    importer = new WImporter(this, options_);
    PageTreeItem* importers = addPage(named(importer, "importer"), "Importers", nullptr);
    pageItems_[PageImporters] = importers;
    importerObj = new WImporterObj(this);
    pageItems_[PageImporterObj] = addPage(named(importerObj, "importerObj"), "Wavefront .obj", importers);
    importerFbx = new WImporterFbx(this);
    pageItems_[PageImporterFbx] = addPage(named(importerFbx, "importerFbx"), "Autodesk FBX .fbx", importers);

    exporter = new WExporter(this, options_);
    PageTreeItem* exporters = addPage(named(exporter, "exporter"), "Exporters", nullptr);
    pageItems_[PageExporters] = exporters;
    exporterObj = new WExporterObj(this);
    pageItems_[PageExporterObj] = addPage(named(exporterObj, "exporterObj"), "Wavefront .obj", exporters);
    exporterPly = new WExporterPly(this);
    pageItems_[PageExporterPly] = addPage(named(exporterPly, "exporterPly"), "PLY .ply", exporters);
    exporterStl = new WExporterStl(this);
    addPage(named(exporterStl, "exporterStl"), "Stereolithography .stl", exporters);
    exporterFbx = new WExporterFbx(this);
    pageItems_[PageExporterFbx] = addPage(named(exporterFbx, "exporterFbx"), "Autodesk FBX .fbx", exporters);

    join = new WJoin(this, options_);
    pageItems_[PageJoining] = addPage(named(join, "join"), "Joining", nullptr);

    display = new WDisplay(this, &options_->display);
    fitToContents(display);
    display->setMinimumHeight(display->minimumSizeHint().height());
    pageItems_[PageDisplay] = addPage(named(display, "display"), "Display", nullptr);

    mouse = new WMouse(this, options_->mouseMapping);
    fitToContents(mouse);
    mouse->setFixedHeight(mouse->minimumSizeHint().height());
    pageItems_[PageMouse] = addPage(named(mouse, "mouse"), "Mouse", nullptr);

    updaterOptions = new WUpdaterOptions(this, &options_->updater);
    pageItems_[PageUpdateCheck] = addPage(named(updaterOptions, "updaterOptions"), "Update Check", nullptr);
}

void WOptions::selectPage(EPage page)
{
    if (unsigned(page) > unsigned(PageUpdateCheck))
        return;
    PageTreeItem* item = pageItems_[page];
    if (item == nullptr)
        return;
    treeWidget->setCurrentItem(item);
    stackedWidget->setCurrentIndex(item->pageIndex);
}

void WOptions::changePage(QTreeWidgetItem* current, QTreeWidgetItem* previous)
{
    QTreeWidgetItem* item = current != nullptr ? current : previous;
    // Every item of this tree is a PageTreeItem.
    if (auto* pageItem = static_cast<PageTreeItem*>(item))
        stackedWidget->setCurrentIndex(pageItem->pageIndex);
}

void WOptions::saveChanges()
{
    if (!mouse->isUnique()) {
        QMessageBox box(QMessageBox::Warning, tr("Warning"), tr("The values of the 'Mouse' page are invalid."),
                        QMessageBox::Ok, this);
        box.exec();
        return;
    }
    importer->apply();
    importerObj->apply();
    importerFbx->apply();
    exporter->apply();
    exporterObj->apply();
    exporterPly->apply();
    exporterStl->apply();
    exporterFbx->apply();
    join->apply();
    display->apply();
    mouse->apply();
    updaterOptions->apply();
    accept();
}
