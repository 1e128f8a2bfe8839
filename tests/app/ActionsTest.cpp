// Every action of the window against its row of the program's table (named
// after its member, its texts, icon and checkable state, in a menu or on the
// toolbar, connected), a few with the texts the user reads; the menus, the
// toolbar and the status bar in their order; the enable and check states
// before and after a model is loaded.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>

#include "app/MainWindowActions.h"
#include "document/Document.h"
#include "engine/MeshEngine.h"
#include "engine/SimplificationHierarchy.h"
#include "panels/WSimplifierHistory.h"
#include "tests/support/GuiTestSupport.h"

namespace {

// An action's text as its row of the program's table gives it.
QString textOfRow(const ActionSpec& spec)
{
    // A row without a text expects an action without one: QString compares a null string equal to
    // an empty one, so either form passes.
    if (spec.text == nullptr)
        return QString();
    // Rows flagged kUntranslated are taken literally. The others are looked up in the "Quorvane"
    // context, as the tool tips are in EveryActionFollowsItsRow, so the expected text follows
    // whatever translator is installed instead of assuming English.
    const QString text = (spec.flags & kUntranslated) != 0 ? QString::fromLatin1(spec.text)
                                                           : QCoreApplication::translate("Quorvane", spec.text);
    // arg() is called only when a place marker exists, because Qt prints a warning for an arg()
    // without one. A text "About %1" would come out as "About Quorvane".
    return text.contains(QLatin1String("%1")) ? text.arg(QStringLiteral("Quorvane")) : text;
}

// Every action the window shows: in the menus of the menu bar (their
// sub-menus included) and on the toolbar.
QSet<QAction*> shownActions(const Quorvane& window)
{
    // A set, since one action may sit in a menu and on the toolbar at once, as actionOpen does,
    // and callers only ask whether it is shown.
    QSet<QAction*> shown;
    // Work list of actions still to visit, starting with the menu titles of the bar. Sub-menu
    // entries join at its end, so menus nested to any depth are reached without recursion.
    QList<QAction*> pending = window.menuBar()->actions();
    while (!pending.isEmpty()) {
        QAction* action = pending.takeFirst();
        // Separators and the actions that open sub-menus go in too. They do no harm, because the
        // result is only searched for actions of the table.
        shown.insert(action);
        if (action->menu() != nullptr)
            pending += action->menu()->actions();
    }
    // The toolbar is read one level deep: a menu attached to one of its actions would not be
    // followed here.
    for (QAction* action : window.windowUi().toolBar->actions())
        shown.insert(action);
    return shown;
}

// A few actions with the texts the window shows, as the user reads them
// (the rules below check every row against the program's table).
struct ActionRow {
    // The objectName, by which the action is looked up among the window's children.
    const char* name;
    // The raw text, with the "&" that marks the mnemonic, so "&Preferences" and "Preferences"
    // count as different.
    const char* text;
    const char* toolTip;  // null: the text (Qt's default)
    // In the portable form of QKeySequence::toString(), with "" for an action that has no
    // shortcut.
    const char* shortcut;
};

// The texts are written out here instead of being read from the table. An edit of a row can still
// satisfy EveryActionFollowsItsRow, which takes its expectation from that row, but it fails here
// until the literal is changed as well.
const ActionRow kPinnedActions[] = {
    {"actionOpen", "Open...", nullptr, "Ctrl+O"},
    {"actionExit", "Exit", nullptr, "Ctrl+Q"},
    {"actionColorThemeDarkRed", "Dark Wine", nullptr, ""},
    {"actionShowTexture", "Texture", "Show Texture and Sharp Edges\n(Edges before simplification only)", "F9"},
    {"actionShowLighting", "Lighting", "Enable Lighting", ""},
    {"actionDrawMouseHelpBox", "Show Mouse Help", nullptr, ""},
    {"actionClearSelection", "Clear Selection", nullptr, "Esc"},
    {"actionOptions", "&Preferences", "Preferences", ""},
    {"actionSimplify", "Build", "Build/Update Simplification Hierarchy", "Ctrl+B"},
    {"actionFindVerticesToJoin", "", nullptr, ""},
    {"actionAbout", "About Quorvane", nullptr, ""},
};

// A menu's or toolbar's entries: texts, "---" for separators, ">" + title
// for a sub-menu.
QStringList entries(const QList<QAction*>& actions)
{
    // Ordinary actions are listed by objectName, not by text, so rewording an action leaves the
    // order tests alone. Sub-menus are listed by title, so renaming one does show up in them.
    QStringList list;
    for (QAction* action : actions) {
        if (action->isSeparator())
            list << QStringLiteral("---");
        else if (action->menu() != nullptr)
            list << QStringLiteral(">") + action->menu()->title();
        else
            list << action->objectName();
    }
    return list;
}

// Turns literals into the type entries() returns, so that EXPECT_EQ compares length, order and
// every string in one step.
QStringList names(std::initializer_list<const char*> list)
{
    QStringList out;
    for (const char* name : list)
        out << QString::fromLatin1(name);
    return out;
}

using ActionsTest = MainWindowTest;

// Each row of the program's action table: the action is the member it
// names, a child of the window with that objectName, with the row's text,
// tool tip, shortcut, icon (found in the resource bundle) and checkable
// state, no status tip, and shown in a menu or on the toolbar unless the row
// keeps it out of them.
TEST_F(ActionsTest, EveryActionFollowsItsRow)
{
    // Collected once before the loop, which is enough because the checks only read the actions and
    // never move them.
    const QSet<QAction*> shown = shownActions(*window);
    for (const ActionSpec& spec : actionTable()) {
        const QString name = QString::fromLatin1(spec.name);
        const std::string row = spec.name;
        // The row holds a pointer to a member of MainWindowUi. Applied to this window's ui it
        // yields the action itself, independently of its name, which is then checked on its own.
        QAction* action = window->windowUi().*spec.member;
        // Fatal, unlike the checks after it, because they all dereference the action.
        ASSERT_NE(action, nullptr) << row;
        EXPECT_EQ(action->objectName(), name) << row;
        EXPECT_EQ(action->parent(), window.get()) << row;
        // findChild returns the first object found under that name, so this also fails when
        // another action with the same name is met before this one.
        EXPECT_EQ(window->findChild<QAction*>(name), action) << row;
        EXPECT_EQ(action->text(), textOfRow(spec)) << row;
        // Without a tool tip in the row nothing is compared, since Qt then derives the tip from
        // the action's text.
        if (spec.toolTip != nullptr) {
            EXPECT_EQ(action->toolTip(), QCoreApplication::translate("Quorvane", spec.toolTip)) << row;
        }
        if (spec.shortcut != nullptr) {
            // Guards the comparison below: a string that Qt reads as no key at all would give an
            // empty sequence, and an action with an empty shortcut would then match it and pass
            // for the wrong reason.
            EXPECT_FALSE(QKeySequence(QString::fromLatin1(spec.shortcut)).isEmpty()) << row << ": a key it reads";
            EXPECT_EQ(action->shortcut(), QKeySequence(QString::fromLatin1(spec.shortcut))) << row;
        } else {
            EXPECT_TRUE(action->shortcut().isEmpty()) << row;
        }
        if (spec.icon != nullptr) {
            // Asks for a real 16 x 16 pixmap, because an icon object can exist although its
            // picture cannot be loaded.
            EXPECT_FALSE(action->icon().pixmap(QSize(16, 16)).isNull()) << row << ": " << spec.icon;
        } else {
            EXPECT_TRUE(action->icon().isNull()) << row;
        }
        EXPECT_EQ(action->isCheckable(), (spec.flags & kCheckable) != 0) << row;
        EXPECT_TRUE(action->statusTip().isEmpty()) << row;
        // The equality works both ways: a row without kInNoMenu must be shown somewhere, and a row
        // with the flag fails if its action turns up in a menu or on the toolbar.
        EXPECT_EQ(shown.contains(action), (spec.flags & kInNoMenu) == 0) << row << ": in a menu or on the toolbar";
    }
    // The window's own actions (panels keep actions of their own) are the
    // table's.
    EXPECT_EQ(window->findChildren<QAction*>(QRegularExpression(QStringLiteral("^action")), Qt::FindDirectChildrenOnly)
                  .size(),
              qsizetype(actionTable().size()));
}

TEST_F(ActionsTest, SomeActionsKeepTheTextsTheWindowShows)
{
    for (const ActionRow& row : kPinnedActions) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(row.name));
        ASSERT_NE(action, nullptr) << row.name;
        EXPECT_EQ(action->text(), QString::fromUtf8(row.text)) << row.name;
        if (row.toolTip != nullptr) {
            EXPECT_EQ(action->toolTip(), QString::fromUtf8(row.toolTip)) << row.name;
        }
        // The portable form is the same on every platform, while the native form would spell the
        // keys in the platform's manner.
        EXPECT_EQ(action->shortcut().toString(), QString::fromLatin1(row.shortcut)) << row.name;
    }
}

// Every action of the table reaches a slot of the window, but for the spare
// strip action, which has none. (The check takes the connections away: the
// window is not used after it.)
TEST_F(ActionsTest, EveryActionIsConnectedToTheWindow)
{
    for (const ActionSpec& spec : actionTable()) {
        QAction* action = window->windowUi().*spec.member;
        const bool spare = action == window->windowUi().actionStripifierSpare;
        // disconnect() returns true only if it removed at least one connection, which makes it a
        // probe for existing ones. With the window as receiver, connections to other objects do
        // not count. For the spare action the expected result is false.
        EXPECT_EQ(QObject::disconnect(action, nullptr, window.get(), nullptr), !spare) << spec.name;
    }
}

TEST_F(ActionsTest, MenusToolbarAndStatusBarInTheirOrder)
{
    // The bar is compared by text and not through entries(), so the mnemonic letters of the menu
    // titles are held fixed too.
    QStringList bar;
    for (QAction* action : window->menuBar()->actions())
        bar << action->text();
    EXPECT_EQ(bar, names({"&File", "&View", "&Selection", "Si&mplification", "&Tools", "&Window", "&Help"}));

    const MainWindowUi& ui = window->windowUi();
    QStringList file = names({"actionOpen", "actionSave", "---"});
    // The expected names follow the constant, so changing the number of recent files needs no edit
    // here: a count of 3 would expect recentFileAction0 to recentFileAction2. actions() returns
    // hidden entries as well, so slots without a file still have their place in the list.
    for (int i = 0; i < MainWindowUi::kRecentFileCount; ++i)
        file << QStringLiteral("recentFileAction%1").arg(i);
    file << QStringLiteral("---") << QStringLiteral("actionExit");
    EXPECT_EQ(entries(ui.menuFile->actions()), file);
    EXPECT_EQ(entries(ui.menuView->actions()), names({">Color Themes",
                                                      ">Background Color",
                                                      "---",
                                                      ">Boundaries",
                                                      "---",
                                                      "actionShowSolid",
                                                      "actionShowWireframe",
                                                      "actionShowVertices",
                                                      "actionShowTexture",
                                                      "---",
                                                      "actionFlatShading",
                                                      "actionSmoothShading",
                                                      "---",
                                                      "actionShowBackFaces",
                                                      "actionShowColoredBackFaces",
                                                      "---",
                                                      "actionShowAlternateMaterialColors",
                                                      "actionShowBoundingBox",
                                                      "actionShowLighting",
                                                      "---",
                                                      "actionShowFixedVertices",
                                                      "---",
                                                      "actionDrawMouseHelpBox",
                                                      "---",
                                                      "actionResetView"}));
    EXPECT_EQ(entries(ui.menuColorThemes->actions()),
              names({"actionColorThemeLight", "actionColorThemeDark", "actionColorThemeGunMetal",
                     "actionColorThemeDarkNavy", "actionColorThemeDarkRed", "actionColorThemeDarkGreen"}));
    EXPECT_EQ(entries(ui.menuBackgroundColor->actions()),
              names({"actionBGColorWhite", "actionBGColorLightGrey", "actionBGColorGrey", "actionBGColorDarkGrey",
                     "actionBGColorBlack", "---", "actionBGColorBeige", "actionBGColorCerulean", "---",
                     "actionBGColorGunMetal", "actionBGColorDarkNavy", "actionBGColorDarkWine", "actionBGColorDarkJade",
                     "---", "actionBGColorCustom"}));
    EXPECT_EQ(entries(ui.menuBoundaries->actions()),
              names({"actionShowAllBoundaries", "---", "actionShowSurfaceBoundaries", "actionShowTextureBoundaries",
                     "actionShowNormalBoundaries", "actionShowSmoothingGroupBoundaries",
                     "actionShowMaterialBoundaries"}));
    EXPECT_EQ(entries(ui.menuSelection->actions()),
              names({"actionClearSelection", "---", "actionSelectionIsolate", "actionSelectionBackFromIsolation", "---",
                     "actionShowSelectionWithEdges", "actionShowSelectionWithSolid", "actionShowSelectionWithBoxes"}));
    EXPECT_EQ(entries(ui.menuSimplification->actions()),
              names({"actionSimplify", "---", "actionFixVertices", "actionFixBoundaries", "---",
                     "actionPreventUVFoldovers", "actionPreventXYFoldovers", "---", "actionComputeNormals",
                     "actionAutoUpdateNormals"}));
    EXPECT_EQ(entries(ui.menuTools->actions()),
              names({"actionJoinVertices", "actionJoinNormals", "actionJoinUVs", "---", "actionEliminateTJunctions",
                     "---", "actionDiscardNormals", "actionDiscardUVs", "actionDiscardSmoothingGroups", "---",
                     "actionSelectUnits", "actionTestWatertightness", "---", "actionOptions"}));
    EXPECT_EQ(entries(ui.menuHelp->actions()),
              names({"actionUserGuide", "actionLicenseAgreement", "actionCheckForUpdates", "---", "actionAbout"}));
    EXPECT_TRUE(ui.menuProjection->actions().isEmpty());
    // Being a child of the View menu also settles ownership: Qt deletes it together with its
    // parent.
    EXPECT_EQ(ui.menuProjection->parent(), ui.menuView);

    EXPECT_EQ(entries(ui.toolBar->actions()), names({"actionOpen",
                                                     "actionSave",
                                                     "---",
                                                     "actionShowAllBoundaries",
                                                     "actionShowSurfaceBoundaries",
                                                     "actionShowTextureBoundaries",
                                                     "actionShowNormalBoundaries",
                                                     "actionShowSmoothingGroupBoundaries",
                                                     "actionShowMaterialBoundaries",
                                                     "---",
                                                     "actionShowSolid",
                                                     "actionShowWireframe",
                                                     "actionShowVertices",
                                                     "actionShowTexture",
                                                     "---",
                                                     "actionFlatShading",
                                                     "actionSmoothShading",
                                                     "---",
                                                     "actionShowBackFaces",
                                                     "actionShowColoredBackFaces",
                                                     "---",
                                                     "actionShowAlternateMaterialColors",
                                                     "---",
                                                     "actionTestWatertightness"}));
    EXPECT_EQ(ui.toolBar->windowTitle(), QStringLiteral("Toolbar"));
    EXPECT_EQ(window->toolBarArea(ui.toolBar), Qt::TopToolBarArea);
    // QMainWindow::statusBar() creates an empty bar when none was set, so only the comparison with
    // the ui's pointer shows that the window uses the bar built for it.
    EXPECT_EQ(window->statusBar(), ui.statusBar);

    // In no menu and no toolbar, but reachable by name.
    for (const char* name :
         {"actionDirtyShading", "actionShowNonManifoldVertices", "actionFindVerticesToJoin", "actionStripifierSpare"}) {
        auto* action = window->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(action, nullptr) << name;
        // associatedObjects() names the widgets an action was added to. The window as mere parent
        // does not count, so an action can be found by name and still have an empty list.
        EXPECT_TRUE(action->associatedObjects().isEmpty()) << name << " is shown somewhere";
    }
}

TEST_F(ActionsTest, IconSizeStepsScaleTheToolbar)
{
    // The steps are tested relative to the style's own button icon size. The three checked steps
    // add half of it each: with a metric of 16, steps 0, 1 and 2 give 16, 24 and 32 pixels.
    const int metric = window->style()->pixelMetric(QStyle::PM_ButtonIconSize);
    EXPECT_EQ(scaledIconSize(window.get(), 0), metric);
    EXPECT_EQ(scaledIconSize(window.get(), 2), 2 * metric);
    EXPECT_EQ(window->windowUi().toolBar->iconSize(), QSize(3 * metric / 2, 3 * metric / 2)) << "default step 1";
    // The step comes from the display options, as after the preferences.
    window->windowDocument()->options.display.iconSize = 2;
    window->applyViewOptions();
    // The expected size is asked for the toolbar itself, since a style may answer a metric
    // differently for different widgets.
    EXPECT_EQ(window->windowUi().toolBar->iconSize().width(), scaledIconSize(window->windowUi().toolBar, 2));
    // A marker size set behind the window's back: if the next call applied the step again although
    // it has not changed, the marker would be overwritten.
    window->windowUi().toolBar->setIconSize(QSize(5, 5));
    window->applyViewOptions();  // unchanged step: the toolbar is left alone
    EXPECT_EQ(window->windowUi().toolBar->iconSize(), QSize(5, 5));
}

TEST_F(ActionsTest, StatesBeforeAndAfterAnImport)
{
    const MainWindowUi& ui = window->windowUi();
    struct State {
        QAction* action;
        bool enabled;
    };
    // Build and the editing commands are offered even with no model loaded. Saving, the
    // watertightness test and the selection commands have to wait for one.
    const State before[] = {
        {ui.actionSimplify, true},
        {ui.actionJoinVertices, true},
        {ui.actionDiscardNormals, true},
        {ui.actionSave, false},
        {ui.actionTestWatertightness, false},
        {ui.actionSelectionIsolate, false},
        {ui.actionSelectionBackFromIsolation, false},
        {ui.actionComputeNormals, false},
        {ui.actionAutoUpdateNormals, false},
    };
    for (const State& s : before)
        EXPECT_EQ(s.action->isEnabled(), s.enabled) << s.action->objectName().toStdString() << " before";
    EXPECT_TRUE(ui.actionDrawMouseHelpBox->isChecked());
    EXPECT_TRUE(ui.actionPreventUVFoldovers->isChecked());
    EXPECT_FALSE(ui.actionPreventXYFoldovers->isChecked());
    EXPECT_FALSE(ui.actionFixBoundaries->isChecked());
    EXPECT_FALSE(ui.recentFilesSeparator->isVisible());

    // Fatal, because the states that follow mean nothing unless the model was loaded.
    ASSERT_TRUE(window->loadModelFile(QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj")));
    // Two groups stay disabled after a load: returning from isolation, as nothing has been
    // isolated yet, and the normals commands, which become available only in simplification mode
    // further down.
    const State after[] = {
        {ui.actionSave, true},
        {ui.actionTestWatertightness, true},
        {ui.actionSelectionIsolate, true},
        {ui.actionSelectionBackFromIsolation, false},
        {ui.actionSimplify, true},
        {ui.actionSelectUnits, true},
        {ui.actionComputeNormals, false},
        {ui.actionAutoUpdateNormals, false},
    };
    for (const State& s : after)
        EXPECT_EQ(s.action->isEnabled(), s.enabled) << s.action->objectName().toStdString() << " after";
    for (QAction* kind :
         {ui.actionShowSurfaceBoundaries, ui.actionShowNormalBoundaries, ui.actionShowSmoothingGroupBoundaries,
          ui.actionShowTextureBoundaries, ui.actionShowMaterialBoundaries, ui.actionShowFixedVertices})
        EXPECT_TRUE(kind->isChecked()) << kind->objectName().toStdString();
    EXPECT_FALSE(ui.actionFixVertices->isChecked());
    EXPECT_FALSE(ui.actionShowTexture->isChecked());
    EXPECT_FALSE(ui.actionShowVertices->isChecked()) << "a model with faces";

    // The mode is entered directly, without building a hierarchy, so only the switching of the
    // actions is tested. The commands that edit the model must be off in this mode, while the two
    // normals commands come on.
    window->enterSimplificationMode();
    for (QAction* off : {ui.actionSimplify, ui.actionJoinVertices, ui.actionJoinNormals, ui.actionJoinUVs,
                         ui.actionEliminateTJunctions, ui.actionDiscardNormals, ui.actionDiscardUVs,
                         ui.actionDiscardSmoothingGroups, ui.actionTestWatertightness, ui.actionSelectUnits})
        EXPECT_FALSE(off->isEnabled()) << off->objectName().toStdString();
    EXPECT_TRUE(ui.actionComputeNormals->isEnabled());
    EXPECT_TRUE(ui.actionAutoUpdateNormals->isEnabled());
    window->enterEditingMode();
    EXPECT_TRUE(ui.actionSimplify->isEnabled());
    EXPECT_FALSE(ui.actionAutoUpdateNormals->isChecked());
}

// A model above the option's limit (in millions of faces) is shown flat;
// one at the limit is not.
TEST_F(ActionsTest, AModelAboveTheLiteLimitIsShownFlat)
{
    const QString tetrahedron = QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj");
    // A reference to the live option: each assignment below takes effect at the next load, so it
    // has to come before the call of loadModelFile.
    float& limit = window->windowDocument()->options.display.megaTriToLiteViz;
    // The limits lie halfway between whole face counts, so float rounding cannot tip the
    // comparison. 4.5e-6 million is 4.5 faces, which the tetrahedron's 4 do not exceed; 3.5e-6
    // million is 3.5, which they do.
    limit = 4.5e-6f;  // four faces, the tetrahedron's count
    ASSERT_TRUE(window->loadModelFile(tetrahedron));
    EXPECT_FALSE(window->windowUi().actionFlatShading->isChecked());
    limit = 3.5e-6f;  // three
    ASSERT_TRUE(window->loadModelFile(tetrahedron));
    EXPECT_TRUE(window->windowUi().actionFlatShading->isChecked());
}

// A point set loads and shows its vertices; with no face there is nothing
// to build or save, so Build (the menu's and the history panel's) and Save
// are disabled, and the build command reached directly refuses with a line.
// The next model with faces offers both again.
TEST_F(ActionsTest, APointSetShowsItsVerticesWithBuildAndSaveRefused)
{
    // Removes the folder and the file in it when the test ends.
    QTemporaryDir dir;
    const QString points = dir.filePath(QStringLiteral("points.obj"));
    QFile file(points);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Three vertex lines and no face line, hence the counts of 3 and 0 expected below.
    file.write("v 0 0 0\nv 1 0 0\nv 0 1 0\n");
    // Closing flushes the buffered text to disk; without it the window could read an empty or
    // partial file.
    file.close();
    const MainWindowUi& ui = window->windowUi();
    // Makes sure vertices are not already shown, so that the checked state after the load is the
    // work of the load.
    ASSERT_FALSE(ui.actionShowVertices->isChecked());
    ASSERT_TRUE(window->loadModelFile(points));
    EXPECT_EQ(window->windowDocument()->engine->vertexCount(), 3u);
    EXPECT_EQ(window->windowDocument()->engine->faceCount(), 0u);
    EXPECT_TRUE(ui.actionShowVertices->isChecked());
    EXPECT_FALSE(ui.actionSimplify->isEnabled());
    // The panel's button is a widget of its own, so its state is checked beside the menu action's.
    EXPECT_FALSE(window->historyPanel()->toolButtonSimplify->isEnabled());
    EXPECT_FALSE(ui.actionSave->isEnabled());

    // Called directly, since the disabled action would not trigger it. The refusal therefore has
    // to come from the command itself, which must leave the hierarchy without steps.
    window->simplify();
    EXPECT_EQ(window->logPane()->lines().last(),
              QStringLiteral("Building simplification hierarchy failed: the model has no faces"));
    EXPECT_EQ(window->windowDocument()->engine->hierarchy()->stepCount(), 0u);
    // Join Vertices is disabled in simplification mode, as StatesBeforeAndAfterAnImport checks, so
    // finding it enabled shows that the failed build did not switch the mode.
    EXPECT_TRUE(ui.actionJoinVertices->isEnabled()) << "the model stays in the editing state";

    // Loaded into the same window, to show that the disabled state belongs to the point set and
    // does not stick.
    ASSERT_TRUE(window->loadModelFile(QStringLiteral(QV_TEST_DATA "/driver/tetrahedron.obj")));
    EXPECT_TRUE(ui.actionSimplify->isEnabled());
    EXPECT_TRUE(window->historyPanel()->toolButtonSimplify->isEnabled());
    EXPECT_TRUE(ui.actionSave->isEnabled());
}

}  // namespace
