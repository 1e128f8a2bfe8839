// The table every action of the main window is made from
// (MainWindowActions.cpp): one row per member of MainWindowUi, in the
// record's order, with its text, tool tip, shortcut and icon. createActions()
// and retranslateActions() walk it; the tests walk it too, so that a new
// action is checked by the rules every action follows (named after its
// member, in a menu or the toolbar, connected) without a second list.
#pragma once

#include <span>

#include "document/MainWindowUi.h"

enum ActionFlag : unsigned {
    kCheckable = 1,
    // The text is a plain string, not passed through the translation.
    kUntranslated = 2,
    // The text and tool tip are given by retranslateActions, not when the
    // action is made.
    kLateText = 4,
    // The icon is one pixmap added to an empty QIcon.
    kPixmapIcon = 8,
    // Shown in no menu and not on the toolbar; triggered by code alone.
    kInNoMenu = 16,
};

struct ActionSpec {
    QAction* MainWindowUi::*member;
    // The member's name, which is the action's objectName.
    const char* name;
    // Null: none. Translated in the context "Quorvane" unless kUntranslated;
    // "%1" in it stands for the program's name.
    const char* text;
    // Null: the text (Qt's default).
    const char* toolTip;
    // As QKeySequence reads it ("CTRL+O"); null: none.
    const char* shortcut;
    // A file name under :/pic/; null: none.
    const char* icon;
    unsigned flags;
};

// Every action of the window, in the order of the record.
std::span<const ActionSpec> actionTable();
