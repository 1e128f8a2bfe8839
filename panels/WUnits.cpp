/*
 * Sets up one combo box and one check box for two uses, fixed at construction, and writes the
 * choice back when the user presses OK. The uses differ in how a combo index maps to a unit code,
 * and indexOffset_ carries that difference to the code that reads the combo. In working mode,
 * ticking the box or picking another unit while it is ticked recomputes the factor and the box's
 * text together, so the factor is the one last shown. The record stays unchanged until OK, so the
 * conversion can still read the old unit from it.
 */
#include "panels/WUnits.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>

#include "document/Options.h"
#include "document/Units.h"

WUnits::WUnits(QWidget* parent, UnitsOptions* record, bool importMode)
    : QDialog(parent), unitsRecord_(record), importMode_(importMode)
{
    buildForm();
    // The size hint is only meaningful once buildForm has filled the layouts, so the height is
    // fixed after it.
    setFixedHeight(sizeHint().height());
    connect(buttonBox, &QDialogButtonBox::accepted, this, &WUnits::onOK);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    int selected;
    if (importMode_) {
        // This extra entry takes index 0, so the unit with code 1 lands at index 1 and an index
        // equals its code.
        cbUnits->addItem(tr("Use the current working units"));
        indexOffset_ = 0;
        selected = unitsRecord_->import;
    } else {
        groupBox->setTitle(tr("Select the working units"));
        scaleFactor_ = 0.0;
        checkBoxAsk->setText(tr("Convert"));
        indexOffset_ = 1;
        // Without the extra entry, code 1 sits at index 0: a stored code 3 selects index 2, and
        // index 2 is read back as 3.
        selected = unitsRecord_->working - 1;
    }
    for (std::int32_t code = 1; code <= units::kLast; ++code)
        cbUnits->addItem(units::unitComboText(code));
    // The record is clamped when it is loaded; a code outside it selects the
    // nearest entry rather than none.
    cbUnits->setCurrentIndex(std::clamp(selected, 0, cbUnits->count() - 1));
    checkBoxAsk->setChecked(false);

    // Connected after the combo is filled and preselected, so the initial setup does not run the
    // slots.
    connect(checkBoxAsk, &QCheckBox::toggled, this, &WUnits::on_checkBoxAsk_toggled);
    connect(cbUnits, &QComboBox::currentIndexChanged, this, &WUnits::on_cbUnits_currentIndexChanged);
}

void WUnits::buildForm()
{
    setObjectName(QStringLiteral("WUnits"));
    setWindowTitle(tr("Units"));
    resize(324, 125);
    setWindowModality(Qt::ApplicationModal);
    setSizeGripEnabled(false);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    verticalLayout_2 = new QVBoxLayout(this);
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    groupBox = new QGroupBox(tr("Select the units for the imported model"), this);
    groupBox->setObjectName(QStringLiteral("groupBox"));
    verticalLayout = new QVBoxLayout(groupBox);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    labelUnits = new QLabel(tr("Units:"), groupBox);
    labelUnits->setObjectName(QStringLiteral("labelUnits"));
    cbUnits = new QComboBox(groupBox);
    cbUnits->setObjectName(QStringLiteral("cbUnits"));
    cbUnits->setMinimumWidth(240);
    horizontalLayout->addWidget(labelUnits);
    horizontalLayout->addWidget(cbUnits);
    horizontalLayout->addItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);
    checkBoxAsk = new QCheckBox(tr("Always use this setting"), groupBox);
    checkBoxAsk->setObjectName(QStringLiteral("checkBoxAsk"));
    verticalLayout->addWidget(checkBoxAsk);
    verticalLayout_2->addWidget(groupBox);
    buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    verticalLayout_2->addWidget(buttonBox);
}

void WUnits::on_checkBoxAsk_toggled(bool) { updateConvertText(); }

void WUnits::on_cbUnits_currentIndexChanged(int)
{
    // Unticked, the factor is 0 whichever unit is selected, so there is nothing to recompute.
    if (checkBoxAsk->isChecked())
        updateConvertText();
}

void WUnits::updateConvertText()
{
    // In import mode the box holds "Always use this setting", which must not be replaced by the
    // conversion text.
    if (importMode_)
        return;
    if (!checkBoxAsk->isChecked()) {
        scaleFactor_ = 0.0;
        checkBoxAsk->setText(tr("Convert"));
        return;
    }
    // The record still holds the unit from before the dialog, because onOK stores the new one
    // later.
    const std::int32_t from = unitsRecord_->working;
    const std::int32_t to = cbUnits->currentIndex() + indexOffset_;
    // Equal units get exactly 1 instead of a product that could carry a rounding error. Otherwise
    // the factor goes through metres: from millimetres to metres it is 0.001 * 1 = 0.001, so a
    // coordinate of 2500 becomes 2.5.
    if (from == to)
        scaleFactor_ = 1.0;
    else
        scaleFactor_ = units::metresPerUnit(from) * units::unitsPerMetre(to);
    // The six significant digits apply to the text alone; scaleFactor_ keeps full double
    // precision.
    checkBoxAsk->setText(
        tr("Convert from %1 | Scale factor: %2").arg(units::unitName(from)).arg(scaleFactor_, 0, 'g', 6));
}

void WUnits::onOK()
{
    const int index = cbUnits->currentIndex();
    if (importMode_) {
        if (index != 0)
            unitsRecord_->import = index;
        unitsRecord_->assignOnImport = index != 0;
        // Stored for the first entry too, so "use the working units" can also become the silent
        // choice for later imports.
        unitsRecord_->askOnImport = !checkBoxAsk->isChecked();
    } else {
        unitsRecord_->working = index + indexOffset_;
    }
    accept();
}
