// Parts shared by the preferences pages: numbers, threshold edits and rows.
//
// Numbers on the preferences pages. They are shown and typed the same way
// under every locale (a dot before the decimals): the edits show
// QLocale::c() texts and their validators judge in the C locale. A typed
// text is read in the C locale first and, failing that, in the user's
// locale, so "0,5" typed by a user who thinks in commas still counts.
#pragma once

#include <QString>
#include <QWidget>

struct JoinThresholds;
class QBoxLayout;
class QDoubleValidator;
class QFormLayout;
class QLineEdit;
class QObject;
class QPushButton;

namespace option_pages {

// The 'g' format with 6 significant digits: 0.0001 as "0.0001", 30 as "30".
QString formatThreshold(float value);

// The text as a single-precision number. False for an empty or malformed
// text and for a number beyond the single-precision range; value is then
// left alone.
bool parseFloat(const QString& text, float& value);

// A threshold as the options keep it: negative values and NaN become 0,
// values above top become top.
float clampThreshold(float value, float top);

// Reads edit's text into value, clamped to 0..top; an unreadable text keeps
// value.
void readThreshold(const QLineEdit* edit, float& value, float top);

// The tops of a block's four joining thresholds, as the rows of the stored
// options hold them on load: the vertex distance in % of the model size,
// the normal angle below which vertices are not joined, the normal angle
// and the texture distance.
struct ThresholdTops {
    float joinVertices;
    float vertexNormals;
    float joinNormals;
    float joinUVs;
};

// The tops of the block stored in group ("options/joining",
// "options/postImport").
ThresholdTops thresholdTops(const char* group);

// The four threshold edits of a block of joining thresholds, on the import
// page (the post-import block) and on the joining page.
struct ThresholdEdits {
    QLineEdit* joinVertices;
    QLineEdit* joinVerticesNormal;
    QLineEdit* joinNormals;
    QLineEdit* joinUVs;
};

// The four edits of a page that names them as the import and joining pages
// do.
template <class Page>
ThresholdEdits thresholdEditsOf(const Page& page)
{
    return {page.editJoinVerticesThreshold, page.editJoinVerticesNormalThreshold, page.editJoinNormalsThreshold,
            page.editJoinUVsThreshold};
}

// The block's four thresholds into the edits' texts.
void showThresholds(const ThresholdEdits& edits, const JoinThresholds& block);
// The edits' texts into the block, each clamped to 0..its top; an
// unreadable text keeps the block's value. The switches are the caller's.
void readThresholds(const ThresholdEdits& edits, JoinThresholds& block, const ThresholdTops& tops);

// QDoubleValidator(bottom, top, decimals) in the C locale, owned by parent.
QDoubleValidator* makeValidator(QObject* parent, double bottom, double top, int decimals);

// ---- widgets ----

// A child widget of parent named name (its member name), with text when the
// widget type takes one.
template <class W, class... Text>
W* makeChild(QWidget* parent, const char* name, const Text&... text)
{
    auto* widget = new W(text..., parent);
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The same text as tool tip and "What's This" text.
void setTip(QWidget* widget, const QString& text);

// n * b / 16, b being the widget's style's button-icon size.
int scaledByButtonIcon(const QWidget* widget, int n);

// A form layout for threshold rows: labels left and vertically centred,
// fields that grow.
QFormLayout* makeThresholdForm(QWidget* parent);

// A threshold edit, 60 x b / 16 pixels wide, with the validator 0..top
// (decimals) and the tip, in which %1 becomes top in the 'g' format.
QLineEdit* makeThresholdEdit(QWidget* parent, const char* name, float top, int decimals, const QString& tip);

// One form row: left, then the edit and its unit text (none when empty).
void addThresholdRow(QFormLayout* form, QWidget* left, QLineEdit* edit, const QString& unit);

// A horizontal line across both columns of the form.
void addSeparatorRow(QFormLayout* form, QWidget* parent);

// "Reset to Defaults", right-aligned at the bottom of layout.
QPushButton* addResetButton(QWidget* page, QBoxLayout* layout);

}  // namespace option_pages
