// The program's application object and its entry.
#pragma once

#include <QApplication>
#include <QString>

class Quorvane;

// A QApplication that opens the file named by a file-open event from the
// system in the main window.
class Application : public QApplication {
    Q_OBJECT

public:
    Application(int& argc, char** argv);

    // Set by main once the window exists; file-open events that arrive
    // before are remembered but not loaded.
    void setMainWindow(Quorvane* window) { mainWindow_ = window; }
    const QString& lastFileOpenRequest() const { return fileOpenName_; }

protected:
    bool event(QEvent* event) override;

private:
    QString fileOpenName_;
    Quorvane* mainWindow_ = nullptr;  // not owned
};

// The whole program: resources, GL set-up, application, window, the model
// named by the first argument that does not begin with '-', the event loop.
// Returns the event loop's exit code.
int runQuorvane(int argc, char** argv);
