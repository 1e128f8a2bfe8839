// Helpers of the preferences tests (tests/panels, and the locale test of
// tests/app): the dialog opened by the real window, and what a control
// shows, as text.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>

#include <functional>

#include "app/MainWindow.h"
#include "panels/WOptions.h"
#include "tests/support/GuiTestSupport.h"

// Opens the preferences through the window's slot on page and hands the
// dialog to inspect, which presses OK or Cancel. A dialog that inspect left
// open is cancelled, and the test fails.
inline void runPreferences(Quorvane& window, WOptions::EPage page, const std::function<void(WOptions&)>& inspect)
{
    bool seen = false;
    ModalAnswer answer([&](QWidget* modal) {
        auto* dialog = qobject_cast<WOptions*>(modal);
        if (dialog == nullptr) {
            ADD_FAILURE() << "the modal window is not the preferences dialog";
            modal->close();
            return;
        }
        seen = true;
        inspect(*dialog);
        if (dialog->isVisible()) {
            ADD_FAILURE() << "the preferences dialog was left open";
            dialog->reject();
        }
    });
    window.options(page);
    EXPECT_TRUE(seen) << "no preferences dialog opened";
}

// What a control shows: a line edit's text, a combo's current text, a slider's
// value, "on"/"off" for a check box or group box, "checked"/"unchecked" for a
// radio button.
inline QString shownValue(const QWidget* control)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    if (auto* slider = qobject_cast<const QSlider*>(control))
        return QString::number(slider->value());
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->isChecked() ? QStringLiteral("on") : QStringLiteral("off");
    if (control != nullptr && control->inherits("QGroupBox"))
        return control->property("checked").toBool() ? QStringLiteral("on") : QStringLiteral("off");
    return QStringLiteral("<no control>");
}

// The dialog's child named name (its member name), of type W.
template <class W>
W* control(WOptions& dialog, const char* page, const char* name)
{
    QWidget* pageWidget = dialog.findChild<QWidget*>(QString::fromLatin1(page));
    if (pageWidget == nullptr)
        return nullptr;
    return pageWidget->findChild<W*>(QString::fromLatin1(name));
}

// Makes the tree item with this text under parentText (empty: top level)
// current, as a click does.
inline bool clickTreeItem(WOptions& dialog, const QString& parentText, const QString& text)
{
    QTreeWidget* tree = dialog.treeWidget;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* top = tree->topLevelItem(i);
        if (parentText.isEmpty()) {
            if (top->text(0) == text) {
                tree->setCurrentItem(top);
                return true;
            }
            continue;
        }
        if (top->text(0) != parentText)
            continue;
        for (int k = 0; k < top->childCount(); ++k)
            if (top->child(k)->text(0) == text) {
                tree->setCurrentItem(top->child(k));
                return true;
            }
    }
    return false;
}
