// The Mouse page of the preferences: the schemes it shows, the editable
// "Custom" scheme, the warning for bindings that are not distinct, and the
// dialog's refusal to save them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <memory>

#include "document/Options.h"
#include "panels/OptionsPagesJoinDisplay.h"
#include "panels/WMouse.h"
#include "panels/WOptions.h"
#include "viewer/MouseMapping.h"

namespace {

// A mapping that only records the scheme (the view's implements the moves).
class PageMouseMapping final : public MouseMapping {
public:
    bool rotate(int, int) override { return false; }
    bool zoom(int, int) override { return false; }
    bool pan(int, int) override { return false; }
};

// Scans the program's own scheme table, so the tests do not depend on a scheme's position. An
// unknown name records a failure and returns 1, a built-in row, so the caller goes on with a valid
// index.
int schemeIndex(const char* name)
{
    for (std::uint32_t i = 0; i < MouseMapping::schemeCount(); ++i)
        if (QLatin1String(MouseMapping::schemeName(i)) == QLatin1String(name))
            return int(i);
    ADD_FAILURE() << "no scheme " << name;
    return 1;
}

// The shown row of an action: "modifiers / button", with "(disabled)" when
// the button combo is.
QString row(QComboBox* mods, QComboBox* button)
{
    return mods->currentText() + QStringLiteral(" / ") + button->currentText() +
           (button->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
}

// Runs fn with the next modal window when it opens; the handler closes it.
class NextModal {
public:
    // Must be constructed before the call that opens the window: that call blocks in a nested
    // event loop, and only the timer, which still ticks there every 20 ms, can reach the window.
    // The lambda captures this, so the object has to stay alive and in place until the blocking
    // call returns.
    explicit NextModal(std::function<void(QWidget*)> fn) : fn_(std::move(fn))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || seen_)
                return;
            // The flag and the stop come before fn_, because closing a window or running events
            // inside the handler could otherwise let a later tick call it a second time.
            seen_ = true;
            timer_.stop();
            fn_(modal);
        });
        timer_.start();
    }
    bool seen() const { return seen_; }

private:
    std::function<void(QWidget*)> fn_;
    QTimer timer_;
    bool seen_ = false;
};

// Each test gets its own Options and mapping and a shown dialog on the Mouse page, with scheme 1
// current. Only the custom scheme, row 0, is static state shared by the whole program, so it is
// saved before and put back after each test.
class MousePage : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedCustom_ = MouseMapping::schemeValue(0);
        // The mapping gets its scheme, and the options their mapping, before the dialog is built,
        // so that the page has a scheme to show from the start.
        mapping.selectScheme(1);
        options.mouseMapping = &mapping;
        dialog = std::make_unique<WOptions>(nullptr, &options);
        dialog->selectPage(WOptions::PageMouse);
        dialog->show();
        page = dialog->mouse;
    }
    void TearDown() override
    {
        // The dialog goes before the custom row is restored and before the options and mapping it
        // points to; page dangles from here on.
        dialog.reset();
        // The custom row belongs to the whole program.
        ASSERT_TRUE(MouseMapping::setCustomScheme(savedCustom_));
    }

    // Relies on the combo listing the schemes in the order of the MouseMapping table, with
    // "Custom" at 0.
    void chooseScheme(const char* name) { page->cbSchemeName->setCurrentIndex(schemeIndex(name)); }
    QStringList rows() const
    {
        // Rotate, zoom, pan, then the wheel: the expected lists in the tests follow this order.
        return {row(page->cbRotateMods, page->cbRotateMouse), row(page->cbZoomMods, page->cbZoomMouse),
                row(page->cbPanMods, page->cbPanMouse), page->cbWheelForward->currentText()};
    }
    // Presses OK; returns the warning it raised (title | text), empty when none.
    QString pressOk()
    {
        QString warning;
        // Armed before saveChanges(), which does not return while a warning box is open. Without a
        // warning the timer simply dies with this object and the string stays empty, which is how
        // the tests recognise an accepted save.
        NextModal answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (box != nullptr) {
                warning = box->windowTitle() + QStringLiteral(" | ") + box->text();
                box->accept();
            } else {
                // Any other modal window is closed too, since the blocked saveChanges() would
                // otherwise hang the test.
                modal->close();
            }
        });
        dialog->saveChanges();
        return warning;
    }

    PageMouseMapping mapping;
    Options options;
    std::unique_ptr<WOptions> dialog;
    // Taken from the dialog, so it has to be fetched again whenever the dialog is rebuilt, as the
    // Meta test does.
    WMouse* page = nullptr;

private:
    std::uint32_t savedCustom_ = 0;
};

TEST_F(MousePage, BuiltInSchemesShowReadOnly)
{
    ASSERT_EQ(dialog->stackedWidget->currentWidget(), page);
    QStringList names;
    for (int i = 0; i < page->cbSchemeName->count(); ++i)
        names << page->cbSchemeName->itemText(i);
    // "Custom" plus ten built-in schemes. The assertion stops the test before front() is called on
    // a list that might be empty.
    ASSERT_EQ(names.size(), 11);
    EXPECT_EQ(names.front(), QStringLiteral("Custom"));
    EXPECT_EQ(page->cbSchemeName->currentText(), QStringLiteral("Default"));

    struct Case {
        const char* scheme;
        QStringList rows;
    };
    // "Default" is the one case here whose wheel reads "Zoom out", so the table covers both texts
    // of the wheel combo.
    const Case cases[] = {
        {"Default",
         {QStringLiteral("none / Left Button (disabled)"), QStringLiteral("none / Right Button (disabled)"),
          QStringLiteral("none / Left + Right Button (disabled)"), QStringLiteral("Zoom out")}},
        {"Maya",
         {QStringLiteral("alt / Left Button (disabled)"), QStringLiteral("alt / Right Button (disabled)"),
          QStringLiteral("alt / Middle Button (disabled)"), QStringLiteral("Zoom in")}},
        {"Blender",
         {QStringLiteral("none / Middle Button (disabled)"), QStringLiteral("ctrl / Middle Button (disabled)"),
          QStringLiteral("shift / Middle Button (disabled)"), QStringLiteral("Zoom in")}},
        {"3ds max",
         {QStringLiteral("alt / Middle Button (disabled)"), QStringLiteral("ctrl + alt / Middle Button (disabled)"),
          QStringLiteral("none / Middle Button (disabled)"), QStringLiteral("Zoom in")}},
        {"modo",
         {QStringLiteral("alt / Left Button (disabled)"), QStringLiteral("ctrl + alt / Left Button (disabled)"),
          QStringLiteral("shift + alt / Left Button (disabled)"), QStringLiteral("Zoom in")}},
    };
    // All cases run on the same page one after another, so a row left over from the previous
    // scheme would show up as a mismatch.
    for (const Case& c : cases) {
        chooseScheme(c.scheme);
        EXPECT_EQ(rows(), c.rows) << c.scheme;
        EXPECT_FALSE(page->cbRotateMods->isEnabled()) << c.scheme;
        EXPECT_FALSE(page->cbWheelForward->isEnabled()) << c.scheme;
        EXPECT_TRUE(page->buttonCopyToCustom->isEnabled()) << c.scheme;
        EXPECT_TRUE(page->isUnique()) << c.scheme;
    }
    // isHidden() asks for the widget's own flag, so the answer does not depend on whether its
    // parents are on screen.
    EXPECT_TRUE(page->labelWarning->isHidden());
}

TEST_F(MousePage, CopyToCustomMakesAnEditableCopy)
{
    chooseScheme("Blender");
    page->buttonCopyToCustom->click();
    EXPECT_EQ(page->cbSchemeName->currentText(), QStringLiteral("Custom"));
    // The same four texts as the built-in Blender rows, but without "(disabled)": the copy takes
    // the bindings and unlocks the combos.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("none / Middle Button"), QStringLiteral("ctrl / Middle Button"),
                                   QStringLiteral("shift / Middle Button"), QStringLiteral("Zoom in")}));
    EXPECT_TRUE(page->cbZoomMods->isEnabled());
    EXPECT_TRUE(page->cbWheelForward->isEnabled());
    // With "Custom" itself shown there is nothing to copy from.
    EXPECT_FALSE(page->buttonCopyToCustom->isEnabled());
    EXPECT_EQ(pressOk(), QString());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(mapping.currentScheme(), 0u);
    const std::uint32_t blender = MouseMapping::schemeValue(std::uint32_t(schemeIndex("Blender")));
    // The mask drops the low seven bits and compares bit 7 and the three bytes above it, which
    // hold the combos of rotate, zoom and pan.
    EXPECT_EQ(MouseMapping::schemeValue(0) & 0xFFFFFF80u, blender & 0xFFFFFF80u);
    EXPECT_EQ(mapping.actionOf(mouse_combo::Ctrl | mouse_combo::Middle), MouseAction::Zoom);
}

TEST_F(MousePage, NoneAsButtonClearsAndLocksTheModifiers)
{
    chooseScheme("Maya");
    page->buttonCopyToCustom->click();
    // Maya pans with alt + middle. Taking the button away has to reset alt to "none" as well,
    // because modifiers without a button bind nothing.
    page->cbPanMouse->setCurrentIndex(0);
    EXPECT_EQ(row(page->cbPanMods, page->cbPanMouse), QStringLiteral("none / none"));
    EXPECT_FALSE(page->cbPanMods->isEnabled());
    // Item 3 is the middle button. The modifiers unlock again but start from "none"; the earlier
    // alt is not remembered.
    page->cbPanMouse->setCurrentIndex(3);
    EXPECT_TRUE(page->cbPanMods->isEnabled());
    EXPECT_EQ(page->cbPanMods->currentText(), QStringLiteral("none"));
}

// Two actions on one combo: the warning shows while editing, OK is refused
// with the dialog's warning and writes no page; fixed, OK writes them all.
TEST_F(MousePage, EqualBindingsAreRefused)
{
    chooseScheme("Maya");
    page->buttonCopyToCustom->click();
    page->cbZoomMouse->setCurrentIndex(1);  // alt + left, as rotate
    EXPECT_FALSE(page->labelWarning->isHidden());
    EXPECT_FALSE(page->lineWarning->isHidden());
    EXPECT_EQ(page->labelWarning->text(), QStringLiteral("Warning! Custom mouse mappings are not unique."));
    EXPECT_EQ(page->labelWarning->foregroundRole(), QPalette::Link);

    // A valid edit on another page. It shows that a refused save is all or nothing: the threshold
    // must still be 45 after the refusal and become 12 only when the whole dialog is accepted.
    dialog->join->editJoinNormalsThreshold->setText(QStringLiteral("12"));
    EXPECT_EQ(pressOk(), QStringLiteral("Warning | The values of the 'Mouse' page are invalid."));
    EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open";
    EXPECT_NE(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(options.joining.joinNormalsThreshold, 45.0f) << "no page wrote its record";
    EXPECT_EQ(mapping.currentScheme(), 1u);

    // Item 2 is the right button, so zoom is alt + right again and differs from rotate's alt +
    // left and pan's alt + middle.
    page->cbZoomMouse->setCurrentIndex(2);
    EXPECT_TRUE(page->labelWarning->isHidden());
    EXPECT_EQ(pressOk(), QString());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_EQ(options.joining.joinNormalsThreshold, 12.0f);
    EXPECT_EQ(mapping.currentScheme(), 0u);
    EXPECT_EQ(mapping.actionOf(mouse_combo::Alt | mouse_combo::Right), MouseAction::Zoom);
}

// A row without a button stands for combo 0 whatever its modifiers, so zoom and pan are equal here
// although neither is bound.
TEST_F(MousePage, TwoRowsWithoutAButtonAreEqual)
{
    page->cbSchemeName->setCurrentIndex(0);
    page->cbZoomMouse->setCurrentIndex(0);
    page->cbPanMouse->setCurrentIndex(0);
    EXPECT_FALSE(page->isUnique());
    EXPECT_FALSE(page->labelWarning->isHidden());
    // The warning speaks of the custom bindings: a built-in scheme shown
    // beside it hides it, the custom one shows it again.
    chooseScheme("Maya");
    EXPECT_TRUE(page->labelWarning->isHidden());
    // Measured while the warning is hidden, to be compared with the height once it shows again.
    const int heightWithout = page->height();
    page->cbSchemeName->setCurrentIndex(0);
    EXPECT_FALSE(page->labelWarning->isHidden());
    EXPECT_EQ(page->height(), heightWithout) << "the page keeps the warning's room";
}

TEST_F(MousePage, CustomEditsSurviveALookAtAnotherScheme)
{
    page->cbSchemeName->setCurrentIndex(0);
    page->cbRotateMods->setCurrentIndex(4);  // ctrl + shift
    page->cbWheelForward->setCurrentIndex(0);
    // The built-in scheme fills the same combos with its own rows, so the page has to keep the
    // unsaved custom edits apart from what the combos show.
    chooseScheme("3ds max");
    EXPECT_FALSE(page->cbRotateMods->isEnabled());
    page->cbSchemeName->setCurrentIndex(0);
    // Only rotate and the wheel were edited. The zoom and pan texts come from the program's custom
    // row, so this test needs the fixture to restore that row after the others.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("ctrl + shift / Left Button"), QStringLiteral("none / Right Button"),
                                   QStringLiteral("none / Left + Right Button"), QStringLiteral("Zoom in")}));
    // Cancel leaves the mapping and the custom row alone.
    const std::uint32_t custom = MouseMapping::schemeValue(0);
    dialog->reject();
    EXPECT_EQ(MouseMapping::schemeValue(0), custom);
    EXPECT_EQ(mapping.currentScheme(), 1u);
}

TEST_F(MousePage, TheMetaKeyHasNoItemAndIsDroppedOnSave)
{
    using namespace mouse_combo;
    dialog.reset();
    // Only a stored setting can bind Meta.
    const std::uint32_t withMeta = 0x80u | (std::uint32_t(Ctrl | Meta | Left) << 8) | (std::uint32_t(Right) << 16) |
                                   (std::uint32_t(Left | Right) << 24);
    // The value packs rotate into bits 8 to 15, zoom into 16 to 23 and pan into 24 to 31. It is
    // stored and made current before the new dialog is built, so the page loads it.
    ASSERT_TRUE(MouseMapping::setCustomScheme(withMeta));
    mapping.selectScheme(0);
    dialog = std::make_unique<WOptions>(nullptr, &options);
    dialog->show();
    page = dialog->mouse;
    EXPECT_EQ(row(page->cbRotateMods, page->cbRotateMouse), QStringLiteral("ctrl / Left Button"));
    EXPECT_EQ(pressOk(), QString());
    // OK writes back what the combos show, so a save without any edit still turns ctrl + meta +
    // left into ctrl + left. Action 1 is rotate.
    EXPECT_EQ(mapping.actionCombo(1), Ctrl | Left);
}

TEST(MouseButtonCombo, CombosOfARowConvertBothWays)
{
    using namespace mouse_combo;
    struct Case {
        std::uint8_t combo;
        int modifier, button;
    };
    // The modifier items run none, ctrl, shift, alt, ctrl + shift, ctrl + alt, shift + alt; the
    // button items none, left, right, middle, left + right. A part of a combo that has no item
    // falls back to 0 on its own: Meta + Left gives modifier 0 but still button 1.
    const Case cases[] = {
        {0, 0, 0},
        {Left, 0, 1},
        {Ctrl | Right, 1, 2},
        {Shift | Middle, 2, 3},
        {Alt | Left | Right, 3, 4},
        {Ctrl | Shift | Left, 4, 1},
        {Ctrl | Alt | Middle, 5, 3},
        {Shift | Alt | Right, 6, 2},
        {std::uint8_t(Ctrl | Shift | Alt | Left), 0, 1},  // three keys: no item
        {std::uint8_t(Meta | Left), 0, 1},                // Meta has no item
        {std::uint8_t(Left | Middle), 0, 0},              // no such button set
    };
    // The combo is cast to int for the message because a uint8_t would be streamed as a character.
    for (const Case& c : cases) {
        EXPECT_EQ(WMouse::modifierIndexOf(c.combo), c.modifier) << int(c.combo);
        EXPECT_EQ(WMouse::buttonIndexOf(c.combo), c.button) << int(c.combo);
    }
    // Goes through all 28 pairs that have a button. Button 0 is left out because it gives combo 0,
    // from which the modifier cannot be read back: modifier 3 (alt) would return as 0.
    for (int m = 0; m < 7; ++m)
        for (int b = 1; b < 5; ++b) {
            const std::uint8_t combo = WMouse::comboOf(m, b);
            EXPECT_EQ(WMouse::modifierIndexOf(combo), m);
            EXPECT_EQ(WMouse::buttonIndexOf(combo), b);
        }
    EXPECT_EQ(WMouse::comboOf(3, 0), 0) << "no button, no binding";
}

// A disabled combo of the page draws its text as dark as an enabled one; a
// plain disabled combo draws it greyed.
TEST(MouseButtonCombo, StaysReadableWhileDisabled)
{
    // Returns the smallest grey value found, 0 being black and 255 white, so a lower result means
    // darker text. Every combo gets the same item and its own size hint's height, to keep the
    // pictures comparable.
    auto darkest = [](QComboBox& combo) {
        combo.addItem(QStringLiteral("Middle Button"));
        combo.resize(160, combo.sizeHint().height());
        const QImage image = combo.grab().toImage();
        int least = 255;
        // Starting at x = 4 and stopping at the middle leaves out the left edge and the right half
        // with the drop-down arrow, so the text decides more of the result.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 4; x < image.width() / 2; ++x)
                least = std::min(least, qGray(image.pixel(x, y)));
        return least;
    };
    MouseButtonComboBox enabled(nullptr);
    MouseButtonComboBox disabled(nullptr);
    disabled.setEnabled(false);
    QComboBox plainDisabled;
    plainDisabled.setEnabled(false);
    const int enabledText = darkest(enabled);
    EXPECT_EQ(darkest(disabled), enabledText);
    // The control measurement: it proves that greyed text gives a higher value here, without which
    // the equality above would say nothing.
    EXPECT_GT(darkest(plainDisabled), enabledText);
}

}  // namespace
