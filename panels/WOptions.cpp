#include "panels/WOptions.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMessageBox>
#include <QStackedWidget>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstddef>
#include <iterator>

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

// ---- the list of pages ---------------------------------------------------------------------------

namespace {

// A page as it was built: the widget for the stack, the page for the dialog.
struct BuiltPage {
    QWidget* widget;
    OptionsPage* page;
};

template <class Page>
BuiltPage built(Page* page)
{
    return {page, page};
}

// How a page is sized before it joins the stack.
enum class PageFit {
    AsBuilt,
    // The width its contents need; it may grow in height (Display).
    ContentWidth,
    // The width and the height its contents need (Mouse).
    ContentSize,
};

// One page of the dialog: its EPage value (kNoPage for the STL exporter
// page, which the tree alone reaches), the row of its parent item in this
// list (kTopLevel for a top-level item), its tree text (a page or format
// name, never translated), its object name, its fit, and how it is built
// into its member of the dialog over the edited record.
struct PageEntry {
    int page;
    int parentRow;
    const char* text;
    const char* name;
    PageFit fit;
    BuiltPage (*build)(WOptions& dialog, Options* options);
};

constexpr int kNoPage = -1;
constexpr int kTopLevel = -1;
constexpr int kImportersRow = 0;
constexpr int kExportersRow = 3;

// The pages in stack order, which is also the order of the tree, of
// loading and of applying.
const PageEntry kPages[] = {
    {WOptions::PageImporters, kTopLevel, "Importers", "importer", PageFit::AsBuilt,
     [](WOptions& d, Options* o) { return built(d.importer = new WImporter(&d, o)); }},
    {WOptions::PageImporterObj, kImportersRow, "Wavefront .obj", "importerObj", PageFit::AsBuilt,
     [](WOptions& d, Options*) { return built(d.importerObj = new WImporterObj(&d)); }},
    {WOptions::PageImporterFbx, kImportersRow, "Autodesk FBX .fbx", "importerFbx", PageFit::AsBuilt,
     [](WOptions& d, Options*) { return built(d.importerFbx = new WImporterFbx(&d)); }},
    {WOptions::PageExporters, kTopLevel, "Exporters", "exporter", PageFit::AsBuilt,
     [](WOptions& d, Options* o) { return built(d.exporter = new WExporter(&d, o)); }},
    {WOptions::PageExporterObj, kExportersRow, "Wavefront .obj", "exporterObj", PageFit::AsBuilt,
     [](WOptions& d, Options*) { return built(d.exporterObj = new WExporterObj(&d)); }},
    {WOptions::PageExporterPly, kExportersRow, "PLY .ply", "exporterPly", PageFit::AsBuilt,
     [](WOptions& d, Options*) { return built(d.exporterPly = new WExporterPly(&d)); }},
    {kNoPage, kExportersRow, "Stereolithography .stl", "exporterStl", PageFit::AsBuilt,
     [](WOptions& d, Options*) { return built(d.exporterStl = new WExporterStl(&d)); }},
    {WOptions::PageExporterFbx, kExportersRow, "Autodesk FBX .fbx", "exporterFbx", PageFit::AsBuilt,
     [](WOptions& d, Options*) { return built(d.exporterFbx = new WExporterFbx(&d)); }},
    {WOptions::PageJoining, kTopLevel, "Joining", "join", PageFit::AsBuilt,
     [](WOptions& d, Options* o) { return built(d.join = new WJoin(&d, o)); }},
    {WOptions::PageDisplay, kTopLevel, "Display", "display", PageFit::ContentWidth,
     [](WOptions& d, Options* o) { return built(d.display = new WDisplay(&d, &o->display)); }},
    {WOptions::PageMouse, kTopLevel, "Mouse", "mouse", PageFit::ContentSize,
     [](WOptions& d, Options* o) { return built(d.mouse = new WMouse(&d, o->mouseMapping)); }},
    {WOptions::PageUpdateCheck, kTopLevel, "Update Check", "updaterOptions", PageFit::AsBuilt,
     [](WOptions& d, Options* o) { return built(d.updaterOptions = new WUpdaterOptions(&d, &o->updater)); }},
};

// The Display and Mouse pages keep the width their contents need; the
// Display page may grow in height, the Mouse page keeps its height too.
void fitPage(QWidget* page, PageFit fit)
{
    if (fit == PageFit::AsBuilt)
        return;
    page->setMinimumHeight(0);
    page->setMaximumHeight(16777215);
    page->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    page->adjustSize();
    page->setFixedWidth(page->minimumSizeHint().width());
    if (fit == PageFit::ContentWidth)
        page->setMinimumHeight(page->minimumSizeHint().height());
    else
        page->setFixedHeight(page->minimumSizeHint().height());
}

}  // namespace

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

    for (OptionsPage* page : pages_)
        page->load();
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
    // The items of the rows built so far: a child's parent is built first.
    PageTreeItem* rowItems[std::size(kPages)] = {};
    pages_.reserve(std::size(kPages));
    for (std::size_t row = 0; row < std::size(kPages); ++row) {
        const PageEntry& entry = kPages[row];
        const BuiltPage page = entry.build(*this, options_);
        fitPage(page.widget, entry.fit);
        page.widget->setObjectName(QString::fromLatin1(entry.name));
        PageTreeItem* parentItem = entry.parentRow == kTopLevel ? nullptr : rowItems[entry.parentRow];
        rowItems[row] = addPage(page.widget, entry.text, parentItem);
        if (entry.page != kNoPage)
            pageItems_[entry.page] = rowItems[row];
        pages_.push_back(page.page);
    }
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
    for (OptionsPage* page : pages_)
        page->apply();
    accept();
}
