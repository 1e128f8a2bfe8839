// The log pane keeps every line as plain text: names that look like HTML
// are shown as they are, one paragraph per line; the user cannot edit it.
#include "panels/LogShell.h"

#include <gtest/gtest.h>

#include <QTextEdit>

namespace {

// The five strings cover tags inside a file name, a script element, leading spaces, an empty line
// and an entity; a rich-text insert would swallow the tags and turn "&amp;" into "&".
TEST(LogShell, LinesKeepTheirExactText)
{
    WLogShell shell;
    const QStringList lines = {
        QStringLiteral("Importing '/tmp/<i>model</i>.obj': done in 0.10 sec"),
        QStringLiteral("obj Importer error: line 3: material '<script>x</script>' not found"),
        QStringLiteral("  Total number of faces: 12"),
        QString(),
        QStringLiteral("&amp; stays &amp;"),
    };
    for (const QString& line : lines)
        shell.appendLine(line);
    EXPECT_EQ(shell.lines(), lines);
    // Five lines have to give exactly five blocks, the empty one included, so no spare paragraph
    // may remain at either end.
    EXPECT_EQ(shell.logView->document()->blockCount(), lines.size());
    EXPECT_TRUE(shell.logView->isReadOnly());
    EXPECT_TRUE(shell.logView->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
}

// An empty QTextDocument still counts one block, so the line added after clear() has to fill that
// block, not follow it.
TEST(LogShell, ClearEmptiesAndTheNextLineIsTheFirst)
{
    WLogShell shell;
    shell.appendLine(QStringLiteral("one"));
    shell.appendLine(QStringLiteral("two"));
    shell.clear();
    EXPECT_TRUE(shell.lines().isEmpty());
    shell.appendLine(QStringLiteral("three"));
    EXPECT_EQ(shell.lines(), QStringList{QStringLiteral("three")});
}

TEST(LogShell, AManyLineLogKeepsEveryLine)
{
    WLogShell shell;
    for (int i = 0; i < 2000; ++i)
        shell.appendLine(QStringLiteral("line %1").arg(i));
    const QStringList lines = shell.lines();
    ASSERT_EQ(lines.size(), 2000);
    EXPECT_EQ(lines.front(), QStringLiteral("line 0"));
    EXPECT_EQ(lines.back(), QStringLiteral("line 1999"));
    // The size hint must not grow with the text.
    EXPECT_EQ(shell.sizeHint(), QSize(0, 64));
}

}  // namespace
