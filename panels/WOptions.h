// The "Preferences" dialog: a tree of page names on the left and a stack of
// twelve pages on the right, each editing one block of the options record or
// one format's option record.
//
// Nothing reaches a record while the dialog is open: the pages keep their
// values in their controls and write them back only when OK is pressed and
// the Mouse page's bindings are distinct. Cancel discards every change.
//
//   WOptions dialog(window, &document->options);
//   dialog.selectPage(WOptions::PageMouse);   // unless PageNone
//   if (dialog.exec() == QDialog::Accepted) { ... apply what changed ... }
#pragma once

#include <QDialog>
#include <QTreeWidgetItem>

#include <vector>

#include "panels/WOptionsPage.h"
#include "runtime/StaticPools.h"

class QDialogButtonBox;
class QHBoxLayout;
class QStackedWidget;
class QTreeWidget;
class QVBoxLayout;
class WDisplay;
class WExporter;
class WExporterFbx;
class WExporterObj;
class WExporterPly;
class WExporterStl;
class WImporter;
class WImporterFbx;
class WImporterObj;
class WJoin;
class WMouse;
class WUpdaterOptions;
struct Options;

// A page's entry in the tree: the index of its page in the stack.
class PageTreeItem : public QTreeWidgetItem {
    QV_POOLED_OBJECT(PageTreeItem)

public:
    PageTreeItem(QTreeWidget* tree, const QString& text, int pageIndex);
    PageTreeItem(QTreeWidgetItem* parent, const QString& text, int pageIndex);
    ~PageTreeItem() override;

    const int pageIndex;
};

class WOptions : public QDialog {
    Q_OBJECT

public:
    // The pages selectPage() can show (panels/WOptionsPage.h).
    using EPage = preferences_page::EPage;
    using enum preferences_page::EPage;

    // options: the record the pages edit; not owned, and its mouse mapping
    // and updater block must outlive the dialog. Builds every page and loads
    // it from its record; shows nothing.
    WOptions(QWidget* parent, Options* options);
    ~WOptions() override;

    // Makes the page's tree item current and shows its page; any value above
    // PageUpdateCheck does nothing.
    void selectPage(EPage page);

    QHBoxLayout* horizontalLayout = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QTreeWidget* treeWidget = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
    QStackedWidget* stackedWidget = nullptr;

    // The pages, in stack order.
    WImporter* importer = nullptr;
    WImporterObj* importerObj = nullptr;
    WImporterFbx* importerFbx = nullptr;
    WExporter* exporter = nullptr;
    WExporterObj* exporterObj = nullptr;
    WExporterPly* exporterPly = nullptr;
    WExporterStl* exporterStl = nullptr;
    WExporterFbx* exporterFbx = nullptr;
    WJoin* join = nullptr;
    WDisplay* display = nullptr;
    WMouse* mouse = nullptr;
    WUpdaterOptions* updaterOptions = nullptr;

public Q_SLOTS:
    // Shows the page of current, else of previous; nothing when both are null.
    void changePage(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    // OK: refuses invalid Mouse bindings with a warning (the dialog stays
    // open, nothing written); otherwise every page writes its record, in
    // stack order, and the dialog is accepted.
    void saveChanges();

private:
    void setUpForm();
    // Builds the pages, their stack entries and their tree items from the
    // dialog's one list of pages (WOptions.cpp).
    void addPages();
    PageTreeItem* addPage(QWidget* page, const char* text, PageTreeItem* parentItem);

    Options* options_;
    // Every page, in stack order: loaded when the dialog is built, applied
    // after OK.
    std::vector<OptionsPage*> pages_;
    // The tree items of EPage 0 to 10 (null when the pool had no block).
    PageTreeItem* pageItems_[PageUpdateCheck + 1] = {};
};
