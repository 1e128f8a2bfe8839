// The modal progress dialog of a long command: shown by waitWithProgress
// once a task outlives the wait's delay, refreshed every 50 ms from the
// Document's ProgressRecord, closed by itself on the first tick that finds
// the worker idle. Escape and the window manager cannot close it while the
// task runs; Abort asks the running pass to stop.
#pragma once

#include <QDialog>

#include <cstdint>

#include "runtime/ProgressRecord.h"

class JobWorker;
class QLabel;
class QProgressBar;
class QPushButton;

class WProgress : public QDialog {
    Q_OBJECT

public:
    // stopwatch: the wait's start and its latest reading (performance-counter
    // ticks); the dialog writes the second.
    WProgress(QWidget* parent, JobWorker* worker, ProgressRecord* progress, std::int64_t* stopwatch);
    ~WProgress() override;

    // Ends the dialog only once the worker was found idle.
    void reject() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void abort_clicked();

private:
    void buildForm();
    void refresh();

    int timerId_ = 0;
    QLabel* labelGroup = nullptr;
    QLabel* labelTask = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* labelTaskTime = nullptr;
    QLabel* labelTotalTime = nullptr;
    QPushButton* buttonAbort = nullptr;
    JobWorker* worker_;
    ProgressRecord* progress_;
    std::int64_t* stopwatch_;
    ProgressStepTag lastStepTag_ = 0;
    bool closing_ = false;
};
