// The pages of the preferences dialog: the names WOptions::EPage gives them
// (WOptions::PageMouse, ...) and the two operations every page offers the
// dialog. Apart from the dialog, so that a header can name a page without
// the dialog's header.
#pragma once

namespace preferences_page {

// The pages WOptions::selectPage() can show. The STL exporter page has no
// value (the tree reaches it), so from PageExporterFbx on a value is not its
// page's stack index. 11 is not used; values above 10 select nothing.
enum EPage {
    PageImporters = 0,
    PageImporterObj = 1,
    PageImporterFbx = 2,
    PageExporters = 3,
    PageExporterObj = 4,
    PageExporterPly = 5,
    PageExporterFbx = 6,
    PageJoining = 7,
    PageDisplay = 8,
    PageMouse = 9,
    PageUpdateCheck = 10,
    PageNone = 12,
};

}  // namespace preferences_page

// A page of the preferences dialog (each page is also a QWidget). The page
// keeps its values in its controls: load() fills them from the page's
// record when the dialog is built, apply() writes them back into it, which
// the dialog calls only after OK. Until then the record is not touched.
class OptionsPage {
public:
    virtual ~OptionsPage() = default;

    virtual void load() = 0;
    virtual void apply() = 0;
};
