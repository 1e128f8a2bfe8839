// The log pane as the parts of the program that are not the main window see
// it (the scene view and the view controller write their error lines here).
#pragma once

class LogSink {
public:
    // Appends one line; text is zero-terminated UTF-8 without a line
    // terminator (an empty text appends an empty line).
    virtual void writeLine(const char* text) = 0;
    virtual ~LogSink() = default;
};
