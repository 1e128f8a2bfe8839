/*
 * Shows a running job's progress in a modal dialog and closes the dialog once the worker is idle.
 * Nothing signals it: a timer polls, and each tick first asks the worker whether it is idle, then
 * copies a snapshot of the shared progress record into the labels and bar. Abort only leaves a
 * request in that record; the dialog stays up until the worker is seen idle. The worker, record
 * and stopwatch are held as plain pointers and never deleted here, so they must outlive the
 * dialog.
 */
#include "panels/WProgress.h"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStyle>
#include <QTimerEvent>
#include <QVBoxLayout>

#include "panels/ProgressWait.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"

namespace {

// Also bounds how promptly the dialog closes: an idle worker is noticed at the next tick,
// nominally within 50 ms.
constexpr int kRefreshMs = 50;
// The group and task lines are cut to this many bytes.
constexpr std::size_t kLineBytes = 256;

}  // namespace

// The form must be built before refresh(), which writes to its labels, bar and button. That first
// refresh replaces the placeholder texts before any tick and already reads progress and writes
// stopwatch[1], so neither pointer may be null and stopwatch needs two elements.
WProgress::WProgress(QWidget* parent, JobWorker* worker, ProgressRecord* progress, std::int64_t* stopwatch)
    : QDialog(parent, Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowMinimizeButtonHint),
      worker_(worker),
      progress_(progress),
      stopwatch_(stopwatch)
{
    buildForm();
    // A range of 0 to 0 makes the bar a busy indicator until a snapshot brings a nonzero maximum.
    progressBar->setRange(0, 0);
    progressBar->setValue(0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    adjustSize();
    const int metric = style()->pixelMetric(QStyle::PM_ButtonIconSize);
    // Widens the dialog in proportion to the icon size: at 16 the width stays, at 24 a width of
    // 480 becomes 720.
    resize(metric * width() / 16, height());
    setFixedHeight(minimumSizeHint().height());
    refresh();
    connect(buttonAbort, &QPushButton::clicked, this, &WProgress::abort_clicked);
    timerId_ = startTimer(kRefreshMs);
}

WProgress::~WProgress()
{
    // startTimer() returns 0 on failure, so 0 means there is no timer to stop.
    if (timerId_ != 0)
        killTimer(timerId_);
}

void WProgress::buildForm()
{
    setObjectName(QStringLiteral("WProgressClass"));
    setWindowTitle(tr("Progress"));
    setWindowModality(Qt::ApplicationModal);
    setModal(true);
    setContextMenuPolicy(Qt::NoContextMenu);
    resize(480, 179);
    setMinimumWidth(420);

    auto* layout = new QVBoxLayout(this);
    auto* group = new QGroupBox(tr("Current Task"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* groupLayout = new QVBoxLayout(group);
    labelGroup = new QLabel(QStringLiteral("Group"), group);
    labelGroup->setObjectName(QStringLiteral("labelGroup"));
    auto* line = new QFrame(group);
    line->setObjectName(QStringLiteral("line"));
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    labelTask = new QLabel(QStringLiteral("Task"), group);
    labelTask->setObjectName(QStringLiteral("labelTask"));
    progressBar = new QProgressBar(group);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    labelTaskTime = new QLabel(QStringLiteral("TaskTime"), group);
    labelTaskTime->setObjectName(QStringLiteral("labelTaskTime"));
    for (QWidget* w : {static_cast<QWidget*>(labelGroup), static_cast<QWidget*>(line), static_cast<QWidget*>(labelTask),
                       static_cast<QWidget*>(progressBar), static_cast<QWidget*>(labelTaskTime)})
        groupLayout->addWidget(w);
    // Texts from the core are shown as they are.
    for (QLabel* label : {labelGroup, labelTask, labelTaskTime})
        label->setTextFormat(Qt::PlainText);
    layout->addWidget(group);

    auto* row = new QHBoxLayout;
    int left = 0, right = 0, bottom = 0;
    row->getContentsMargins(&left, nullptr, &right, &bottom);
    // Keeps the style's margins except the top one, which becomes 4.
    row->setContentsMargins(left, 4, right, bottom);
    labelTotalTime = new QLabel(QStringLiteral("TotalTime"), this);
    labelTotalTime->setObjectName(QStringLiteral("labelTotalTime"));
    labelTotalTime->setTextFormat(Qt::PlainText);
    labelTotalTime->setMinimumWidth(360);
    row->addWidget(labelTotalTime);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttonAbort = new QPushButton(tr("Abort"), this);
    buttonAbort->setObjectName(QStringLiteral("buttonAbort"));
    // Keeps Enter from pressing Abort, since buttons in a QDialog are auto-default otherwise.
    buttonAbort->setAutoDefault(false);
    row->addWidget(buttonAbort);
    layout->addLayout(row);
    layout->addItem(new QSpacerItem(20, 1, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void WProgress::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timerId_) {
        QDialog::timerEvent(event);
        return;
    }
    if (worker_->isIdle()) {
        // Must be set before close(), which ends up in reject(); without the flag reject() would
        // keep the dialog open.
        closing_ = true;
        close();
    }
    refresh();
}

// Works from one snapshot, so lines, bar and button of a pass agree with each other.
void WProgress::refresh()
{
    const ProgressRecord::Snapshot s = progress_->snapshot();
    char text[kLineBytes];
    ProgressRecord::groupLine(s, text, sizeof text);
    labelGroup->setText(QString::fromUtf8(text));
    if (s.stepTag != lastStepTag_)
        lastStepTag_ = s.stepTag;
    // The maximum goes first because QProgressBar ignores a value outside its current range.
    if (int(s.maximum) != progressBar->maximum())
        progressBar->setMaximum(int(s.maximum));
    if (s.maximum != 0)
        progressBar->setValue(int(s.value));
    ProgressRecord::stepLine(s, text, sizeof text);
    labelTask->setText(QString::fromUtf8(text));
    // After Abort the button stays off: the request cannot be taken back.
    buttonAbort->setEnabled(s.abortable && !s.abortRequested);
    const std::int64_t now = plat::ticks();
    progress_->setLastRefresh(now);
    labelTaskTime->setText(
        QStringLiteral("Task elapsed time: %1").arg(formatElapsedTime(plat::secondsBetween(s.taskStart, now))));
    // Slot 0 holds the start of the whole job and is only read; slot 1 receives the latest refresh
    // time.
    stopwatch_[1] = now;
    labelTotalTime->setText(
        QStringLiteral("Total elapsed time: %1").arg(formatElapsedTime(plat::secondsBetween(stopwatch_[0], now))));
}

// Escape and the window's close request arrive here too, and are ignored while the job runs. A
// finished job therefore ends the dialog with result 0 as well.
void WProgress::reject()
{
    if (closing_)
        done(0);
}

void WProgress::abort_clicked()
{
    if (worker_->isIdle())
        return;
    progress_->requestAbort();
    // Gives feedback at once instead of at the next tick; refresh() then keeps the button off.
    buttonAbort->setEnabled(false);
}
