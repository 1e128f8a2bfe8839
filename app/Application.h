// The program's application object and its entry.
#pragma once

#include <QApplication>
#include <QString>

class QFileOpenEvent;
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

// The first argument after the program's name that does not begin with
// '-' (converted from the local 8-bit encoding), or an empty string; the
// other arguments are never interpreted.
QString firstModelArgument(int argc, char** argv);

// What the application does with a file-open event: the event's file is
// loaded in the window (when the name is not empty and the window exists).
// Returns the name.
QString loadFromFileOpenEvent(const QFileOpenEvent& event, Quorvane* window);

// The whole program: resources, GL set-up, application, window, the model
// named by the first argument that does not begin with '-', the event loop.
// Returns the event loop's exit code.
int runQuorvane(int argc, char** argv);
