// The display switches of the View and Selection menus that have no rule of
// their own: each is one row of kDisplaySwitches (DisplayCommands.cpp),
// which connects its action, checks it at start-up from the view state,
// enables the switches under it, and stores and restores it. The tests walk
// the same rows, so a new switch is checked by the rules every switch
// follows without a second list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "app/SettingsStore.h"
#include "document/MainWindowUi.h"

class Quorvane;

// Where a display switch's state lives: a bit of the renderer's view flags,
// or a bool of the scene view, the view controller or the GL widget.
struct SwitchState {
    std::uint32_t* flags = nullptr;
    std::uint32_t bit = 0;
    bool* value = nullptr;

    bool on() const { return flags != nullptr ? (*flags & bit) != 0 : *value; }
    void set(bool on) const
    {
        if (flags != nullptr)
            *flags = on ? (*flags | bit) : (*flags & ~bit);
        else
            *value = on;
    }
};

// A display switch whose command writes its state, enables the switches
// that depend on it and refreshes the view: its action, its state, the key
// of the window's settings that stores it (none: not stored; the key's row
// in SettingsStore.cpp holds its path and the value it reads as while
// missing), and the switch it is enabled by (null: none). The switches with
// rules of their own (display modes, shading, texture) have slots of their
// own in DisplayCommands.cpp.
struct DisplaySwitch {
    QAction* MainWindowUi::*action;
    SwitchState (*state)(Quorvane& window);
    std::optional<WindowKey> storedAs;
    QAction* MainWindowUi::*enabledBy;
};

// Every row, in the order the window's start-up checks them.
std::span<const DisplaySwitch> displaySwitches();
