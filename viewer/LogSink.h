// Where the 3D view writes its lines for the user: GL failures, shader build
// messages and the context it runs on. The main window routes them to the log
// pane.
#pragma once

class LogSink {
public:
    // One line, without a line terminator. Called on the GUI thread.
    virtual void writeLine(const char* text) = 0;
    virtual ~LogSink() = default;
};
