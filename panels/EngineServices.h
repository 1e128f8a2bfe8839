// What the simplification history panel and the properties panel may reach
// of the main window: the Document (whose engine they read each time, as a
// precision switch replaces it), its worker and progress record, and the 3D
// view's painting switch. The main window hands them one implementation
// that lives as long as the program.
#pragma once

class JobWorker;
class ProgressRecord;
struct Document;

class EngineServices {
public:
    virtual Document* document() = 0;
    virtual JobWorker* worker() = 0;
    virtual ProgressRecord* progressRecord() = 0;
    // Nesting: painting resumes with the last resumePainting().
    virtual void suspendPainting() = 0;
    virtual void resumePainting() = 0;
    virtual ~EngineServices() = default;
};
