/*
 * Builds the page once, then copies the options into its widgets in load and back in apply. The
 * checkable group box holds the on/off switch, and three mutually exclusive radio buttons hold the
 * period in days. Edits stay in the widgets until apply runs.
 */
#include "panels/WUpdaterOptions.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "document/UpdaterOptions.h"
#include "panels/OptionsPageParts.h"
#include "resources/ProductInfo.h"

using namespace option_pages;

WUpdaterOptions::WUpdaterOptions(QWidget* parent, UpdaterOptions* options) : QWidget(parent), options_(options)
{
    setObjectName(QStringLiteral("WUpdaterOptions"));
    setWindowTitle(QStringLiteral("WUpdaterOptions"));
    setAutoFillBackground(true);
    resize(400, 300);
    auto* layout = new QVBoxLayout(this);
    groupAutoCheck = new QGroupBox(tr("Automatically check for updates"), this);
    groupAutoCheck->setObjectName(QStringLiteral("groupAutoCheck"));
    // Unticking the group disables the radio buttons but keeps their state, so the chosen period
    // survives switching the check off and on.
    groupAutoCheck->setCheckable(true);
    auto* groupLayout = new QVBoxLayout(groupAutoCheck);
    // The three buttons share one parent, which makes them exclude each other without a button
    // group.
    radioDay = makeChild<QRadioButton>(groupAutoCheck, "radioDay", tr("Once a day"));
    radioWeek = makeChild<QRadioButton>(groupAutoCheck, "radioWeek", tr("Once a week"));
    radioMonth = makeChild<QRadioButton>(groupAutoCheck, "radioMonth", tr("Once a month"));
    groupLayout->addWidget(radioDay);
    groupLayout->addWidget(radioWeek);
    groupLayout->addWidget(radioMonth);
    layout->addWidget(groupAutoCheck);
    labelPrivacy = makeChild<QLabel>(this, "labelPrivacy");
    labelPrivacy->setWordWrap(true);
    // Plain text: the names are ours, but nothing here is markup.
    labelPrivacy->setTextFormat(Qt::PlainText);
    // Both names go into a single arg call, so a percent sequence inside the first name would not
    // be taken for the second placeholder.
    labelPrivacy->setText(tr("Privacy statement:\n%1 anonymously retrieves a file with the most recent version number "
                             "from the %2 server without sending any private data to the server.")
                              .arg(QString::fromLatin1(product::name), QString::fromLatin1(product::maker)));
    layout->addWidget(labelPrivacy);
    layout->addStretch(1);
}

void WUpdaterOptions::load()
{
    // Tests the two longer periods and falls back to a day, so a stored 14 selects radioDay.
    QRadioButton* period = options_->nDays == 30 ? radioMonth : options_->nDays == 7 ? radioWeek : radioDay;
    period->setChecked(true);
    groupAutoCheck->setChecked(options_->check);
}

void WUpdaterOptions::apply()
{
    options_->check = groupAutoCheck->isChecked();
    // The period is written even when checking is off. A stored value outside the three choices is
    // normalised here: 14 was shown as a day and is saved as 1.
    options_->nDays = radioMonth->isChecked() ? 30 : radioWeek->isChecked() ? 7 : 1;
}
