// The pages of the preferences dialog, as WOptions::EPage names them
// (WOptions::PageMouse, ...). Apart from the dialog, so that a header can
// name a page without the dialog's header.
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
