/*
 * Keeps the program's log as paragraphs of one read-only text view. A count of the appended lines
 * tells an empty view from one whose first line is blank.
 */
#include "panels/LogShell.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

WLogShell::WLogShell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("logShell"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    logView = new QTextEdit(this);
    logView->setObjectName(QStringLiteral("logView"));
    logView->setReadOnly(true);
    logView->setAcceptRichText(false);
    layout->addWidget(logView);
}

void WLogShell::appendLine(const QString& text)
{
    QScrollBar* bar = logView->verticalScrollBar();
    // Read before the insertion, since new text can raise the maximum and a view at its end would
    // no longer look so.
    const bool atEnd = bar->value() >= bar->maximum();
    QTextCursor cursor(logView->document());
    cursor.movePosition(QTextCursor::End);
    // The empty document already has its first paragraph.
    if (lineCount_ > 0)
        cursor.insertBlock();
    cursor.insertText(text);
    ++lineCount_;
    if (atEnd)
        bar->setValue(bar->maximum());
}

void WLogShell::clear()
{
    logView->clear();
    lineCount_ = 0;
}

QStringList WLogShell::lines() const
{
    // Splitting the empty text would give one empty line instead of none.
    if (lineCount_ == 0)
        return {};
    return logView->document()->toPlainText().split(QLatin1Char('\n'));
}

QSize WLogShell::sizeHint() const { return QSize(0, 64); }
