/*
 * Converts joining thresholds between stored numbers and edit texts, and builds the edits, rows
 * and buttons the preferences pages show them with. On the way back a text is parsed, clamped to
 * the top of its stored range and written to the block, while an unreadable text changes nothing.
 * The validators and the parser share one locale, so what an edit accepts while typing is also
 * what is read first.
 */
#include "panels/OptionsPageParts.h"

#include <QBoxLayout>
#include <QDoubleValidator>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QStyle>

#include "document/Options.h"
#include "session/JoinThresholds.h"

#include <cmath>

namespace option_pages {

namespace {

// The C locale without group separators: "1,000" is not a thousand.
QLocale plainLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

}  // namespace

QString formatThreshold(float value) { return QString::number(double(value), 'g', 6); }

bool parseFloat(const QString& text, float& value)
{
    bool ok = false;
    // QLocale::toFloat reports a number beyond the float range as not read.
    float parsed = plainLocale().toFloat(text, &ok);
    // The C locale has to come first because the edits are filled in it: a locale that groups
    // digits with dots could take "1.500" for 1500.
    if (!ok)
        parsed = QLocale().toFloat(text, &ok);
    if (ok)
        value = parsed;
    return ok;
}

float clampThreshold(float value, float top)
{
    // NaN needs its own test: it compares false with everything, so it would pass both range
    // checks and be returned. With a top of 180, -5 gives 0, 200 gives 180 and 30 stays.
    if (std::isnan(value) || value < 0.0f)
        return 0.0f;
    return value > top ? top : value;
}

void readThreshold(const QLineEdit* edit, float& value, float top)
{
    float parsed = 0.0f;
    if (parseFloat(edit->text(), parsed))
        value = clampThreshold(parsed, top);
}

QDoubleValidator* makeValidator(QObject* parent, double bottom, double top, int decimals)
{
    auto* validator = new QDoubleValidator(bottom, top, decimals, parent);
    validator->setLocale(plainLocale());
    return validator;
}

void setTip(QWidget* widget, const QString& text)
{
    widget->setToolTip(text);
    widget->setWhatsThis(text);
}

int scaledByButtonIcon(const QWidget* widget, int n)
{
    // Multiplies before dividing, as this is integer arithmetic: 60 with an icon size of 20 gives
    // 75, while 20 / 16 taken first would give 60.
    return n * widget->style()->pixelMetric(QStyle::PM_ButtonIconSize) / 16;
}

void showThresholds(const ThresholdEdits& edits, const JoinThresholds& block)
{
    // The texts carry six significant digits, so showing and reading back can round a value:
    // 0.12345678 is shown as 0.123457 and read as that.
    edits.joinVertices->setText(formatThreshold(block.joinVerticesThreshold));
    edits.joinVerticesNormal->setText(formatThreshold(block.dontJoinVerticesNormalsThreshold));
    edits.joinNormals->setText(formatThreshold(block.joinNormalsThreshold));
    edits.joinUVs->setText(formatThreshold(block.joinUVsThreshold));
}

ThresholdTops thresholdTops(const char* group)
{
    auto top = [group](const char* key) { return float(storedOptionRange(group, key).high); };
    // The values fill ThresholdTops by position, so their order must follow its fields.
    return {top("joinVerticesThreshold"), top("dontJoinVerticesNormalsThreshold"), top("joinNormalsThreshold"),
            top("joinUVsThreshold")};
}

void readThresholds(const ThresholdEdits& edits, JoinThresholds& block, const ThresholdTops& tops)
{
    readThreshold(edits.joinVertices, block.joinVerticesThreshold, tops.joinVertices);
    // The angle is kept while its test is off, ready for when it is on again.
    readThreshold(edits.joinVerticesNormal, block.dontJoinVerticesNormalsThreshold, tops.vertexNormals);
    readThreshold(edits.joinNormals, block.joinNormalsThreshold, tops.joinNormals);
    readThreshold(edits.joinUVs, block.joinUVsThreshold, tops.joinUVs);
}

QFormLayout* makeThresholdForm(QWidget* parent)
{
    auto* form = new QFormLayout(parent);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

QLineEdit* makeThresholdEdit(QWidget* parent, const char* name, float top, int decimals, const QString& tip)
{
    auto* edit = makeChild<QLineEdit>(parent, name);
    edit->setFixedWidth(scaledByButtonIcon(parent, 60));
    // The validator lets unfinished input such as an empty text stand in the edit, so
    // readThreshold() still has to parse and clamp.
    edit->setValidator(makeValidator(parent, 0.0, double(top), decimals));
    setTip(edit, tip.arg(formatThreshold(top)));
    return edit;
}

void addThresholdRow(QFormLayout* form, QWidget* left, QLineEdit* edit, const QString& unit)
{
    auto* field = new QHBoxLayout;
    field->addWidget(edit);
    if (!unit.isEmpty())
        field->addWidget(new QLabel(unit, edit->parentWidget()));
    // The form lets its fields grow; the stretch takes the extra width, which keeps the unit text
    // next to the edit.
    field->addStretch(1);
    form->addRow(left, field);
}

void addSeparatorRow(QFormLayout* form, QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    form->addRow(line);
}

QPushButton* addResetButton(QWidget* page, QBoxLayout* layout)
{
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* button = makeChild<QPushButton>(page, "pushButtonReset", QObject::tr("Reset to Defaults"));
    row->addWidget(button);
    layout->addLayout(row);
    return button;
}

}  // namespace option_pages
