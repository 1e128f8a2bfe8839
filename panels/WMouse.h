// The "Mouse" page of the preferences dialog: which scheme of the 3D view's
// mouse mapping is used, what each scheme binds to rotate, zoom and pan, and
// the editable "Custom" scheme.
//
// A built-in scheme is shown read-only ("Copy to Custom Scheme" makes an
// editable copy); the custom scheme's edits live in the page until apply(),
// and survive a look at another scheme. While the custom scheme is shown, a
// warning appears when two of its bindings are equal; the dialog refuses OK
// while isUnique() is false.
#pragma once

#include <QComboBox>
#include <QWidget>

#include <cstdint>

#include "panels/WOptionsPage.h"

class MouseMapping;
class QFrame;
class QGroupBox;
class QLabel;
class QPushButton;

// A combo box that stays readable while disabled: its frame and current item
// are drawn in the palette's active text colour.
class MouseButtonComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit MouseButtonComboBox(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

class WMouse : public QWidget, public OptionsPage {
    Q_OBJECT

public:
    // mapping: the 3D view's mapping; not owned. Null leaves the page empty
    // and inert (no view to map for).
    WMouse(QWidget* parent, MouseMapping* mapping);

    void load() override;
    // The three bindings shown are pairwise different (two "none" count as
    // equal).
    bool isUnique() const;
    // Stores the custom scheme (a set the mapping refuses is dropped) and
    // selects the shown scheme.
    void apply() override;

    // Combo bytes and the two combo indices of a row (modifier index: none,
    // ctrl, shift, alt, ctrl + shift, ctrl + alt, shift + alt; button index:
    // none, left, right, middle, left + right).
    static int modifierIndexOf(std::uint8_t combo);
    static int buttonIndexOf(std::uint8_t combo);
    static std::uint8_t comboOf(int modifierIndex, int buttonIndex);

    QComboBox* cbSchemeName = nullptr;
    QPushButton* buttonCopyToCustom = nullptr;
    QGroupBox* groupButtons = nullptr;
    QLabel* labelEmpty = nullptr;
    QLabel* labelKeyMods = nullptr;
    QLabel* labelKeyButtons = nullptr;
    MouseButtonComboBox* cbRotateMods = nullptr;
    MouseButtonComboBox* cbRotateMouse = nullptr;
    MouseButtonComboBox* cbZoomMods = nullptr;
    MouseButtonComboBox* cbZoomMouse = nullptr;
    MouseButtonComboBox* cbPanMods = nullptr;
    MouseButtonComboBox* cbPanMouse = nullptr;
    QFrame* lineWarning = nullptr;
    QLabel* labelWarning = nullptr;
    QGroupBox* groupWheel = nullptr;
    QLabel* labelEmptyWheel = nullptr;
    MouseButtonComboBox* cbWheelForward = nullptr;

public Q_SLOTS:
    void onSchemeChanged(int index);
    void onModsOrMouseChanged(int index);
    void onMouseRotateChanged(int index);
    void onMouseZoomChanged(int index);
    void onMousePanChanged(int index);
    void onCopyToCustom();

private:
    void showScheme(int index);
    void readCustom();
    void checkUnique();
    // The combos of the rotate, zoom and pan rows as shown.
    std::uint8_t rowCombo(int row) const;
    static void followButton(QComboBox* mods, int buttonIndex);

    MouseMapping* mapping_;
    std::int32_t current_ = 1;
    std::uint32_t custom_ = 0;
    bool loaded_ = false;
    bool updating_ = false;
};
