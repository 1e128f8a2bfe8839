// The "Log" dock: a read-only, scrolling text view into which the program
// writes one paragraph per log line (the commands' lines with their times,
// the importers' messages, the model's statistics).
//
// Lines are inserted as plain text: a file or material name that looks like
// HTML is shown as it is, never rendered. The user can select and copy text
// but not edit it.
#pragma once

#include <QStringList>
#include <QWidget>

class QTextEdit;

class WLogShell : public QWidget {
    Q_OBJECT

public:
    explicit WLogShell(QWidget* parent = nullptr);

    // Appends text as a new paragraph (line breaks inside it start further
    // paragraphs) and scrolls to it when the view was showing the end.
    void appendLine(const QString& text);
    // Empties the view.
    void clear();
    // The text of every line, in order.
    QStringList lines() const;

    QSize sizeHint() const override;

    QTextEdit* logView = nullptr;  // child; objectName "logView"

private:
    int lineCount_ = 0;
};
