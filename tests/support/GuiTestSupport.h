// Shared helpers of the GUI test programs (tests/app, tests/panels, ...):
//
//   waitUntil(cond)            process events until cond() holds (bounded)
//   ModalAnswer                answer the next modal dialog of a call
//   MainWindowTest             a fixture with the real main window and an
//                              empty settings store
//   logMatches(line, pattern)  a log line against a pattern where <time>
//                              stands for an elapsed time, <n> for a count
//
// Modal dialogs: arm a ModalAnswer before the call that opens the dialog;
// it finds the dialog through QApplication::activeModalWidget() once the
// dialog's own event loop runs, and hands it to the handler, which inspects
// it and presses a button (never relying on a window manager):
//
//   ModalAnswer answer([](QWidget* dialog) {
//       EXPECT_EQ(messageBoxText(dialog), "The model is watertight !");
//       pressButton(dialog, "OK");
//   });
//   window->testWatertightness();
//   EXPECT_TRUE(answer.answered());
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

#include "app/MainWindow.h"
#include "panels/LogShell.h"

// Failures print Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& list, std::ostream* out)
{
    *out << "{";
    for (qsizetype i = 0; i < list.size(); ++i)
        *out << (i == 0 ? "\"" : ", \"") << list[i].toStdString() << '"';
    *out << "}";
}

// Generous: CI machines are loaded and may have two cores.
inline constexpr int kGuiTimeoutMs = 60000;

// Processes events until cond() holds or timeoutMs passed; true when it
// holds.
template <class Cond>
bool waitUntil(Cond cond, int timeoutMs = kGuiTimeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond()) {
        if (timer.elapsed() > timeoutMs)
            return cond();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Answers the next modal dialog that opens while it is alive: every 20 ms
// it looks at QApplication::activeModalWidget(); the first one it finds is
// handed to the handler once. The handler must close the dialog (press a
// button or reject it).
//
// The progress dialog of a long command (WProgress) is passed over unless
// asked for: it shows only when the command's task outlasts its delay, which
// on a loaded machine any task may do, and it closes by itself when the task
// ends; the dialog the test awaits comes after it.
class ModalAnswer {
public:
    enum class ProgressDialogs { PassOver, Answer };

    explicit ModalAnswer(std::function<void(QWidget*)> handler, ProgressDialogs progress = ProgressDialogs::PassOver)
        : handler_(std::move(handler))
    {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this, progress] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr || answered_)
                return;
            if (progress == ProgressDialogs::PassOver && modal->inherits("WProgress"))
                return;
            answered_ = true;
            timer_.stop();
            handler_(modal);
        });
        timer_.start();
    }
    ModalAnswer(const ModalAnswer&) = delete;
    ModalAnswer& operator=(const ModalAnswer&) = delete;

    bool answered() const { return answered_; }

private:
    std::function<void(QWidget*)> handler_;
    QTimer timer_;
    bool answered_ = false;
};

// The main text of a message box (empty for other widgets).
inline QString messageBoxText(QWidget* widget)
{
    auto* box = qobject_cast<QMessageBox*>(widget);
    return box != nullptr ? box->text() : QString();
}

inline QString messageBoxInformativeText(QWidget* widget)
{
    auto* box = qobject_cast<QMessageBox*>(widget);
    return box != nullptr ? box->informativeText() : QString();
}

// The texts of a dialog's buttons, without mnemonics ('&').
inline QStringList buttonTexts(QWidget* dialog)
{
    QStringList texts;
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>())
        texts << button->text().remove(QLatin1Char('&'));
    return texts;
}

// Clicks the dialog's button whose text (without '&') is text; false when
// there is none.
inline bool pressButton(QWidget* dialog, const QString& text)
{
    for (QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->text().remove(QLatin1Char('&')) == text) {
            button->click();
            return true;
        }
    }
    return false;
}

// True when line matches pattern, where in the pattern "<time>" stands for
// an elapsed time as the log writes it ("0.30 sec", "1:05.50",
// "1:02:05.25"), "<n>" for a decimal count and "<any>" for any text; the
// rest must be equal.
inline bool logMatches(const QString& line, const QString& pattern)
{
    QString expression = QRegularExpression::escape(pattern);
    expression.replace(QRegularExpression::escape(QStringLiteral("<time>")),
                       QStringLiteral("(?:\\d+\\.\\d\\d sec|(?:\\d+:)?\\d+:\\d\\d\\.\\d\\d)"));
    expression.replace(QRegularExpression::escape(QStringLiteral("<n>")), QStringLiteral("\\d+"));
    expression.replace(QRegularExpression::escape(QStringLiteral("<any>")), QStringLiteral(".*"));
    return QRegularExpression(QStringLiteral("^") + expression + QStringLiteral("$")).match(line).hasMatch();
}

// Checks that lines, in order, match patterns (see logMatches), naming the
// first line that does not.
inline ::testing::AssertionResult logLinesMatch(const QStringList& lines, const QStringList& patterns)
{
    if (lines.size() != patterns.size())
        return ::testing::AssertionFailure()
               << "log has " << lines.size() << " lines, expected " << patterns.size() << ":\n"
               << lines.join(QLatin1Char('\n')).toStdString();
    for (qsizetype i = 0; i < lines.size(); ++i)
        if (!logMatches(lines[i], patterns[i]))
            return ::testing::AssertionFailure() << "line " << i << " is \"" << lines[i].toStdString()
                                                 << "\", expected \"" << patterns[i].toStdString() << "\"";
    return ::testing::AssertionSuccess();
}

// The settings store of the program (the window sets these names too).
inline void useProgramSettingsStore()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Telmira"));
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
}

// A test with the real main window, shown, over an empty settings store
// (each test program has a settings folder of its own; the store is emptied
// before and after every test).
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        useProgramSettingsStore();
        QSettings().clear();
        prepareSettings();
        window = std::make_unique<Quorvane>();
        window->show();
    }

    void TearDown() override
    {
        // Modal dialogs left open by a failed test would block the next one.
        while (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialog = qobject_cast<QDialog*>(modal))
                dialog->reject();
            else
                modal->close();
            QCoreApplication::processEvents();
            if (QApplication::activeModalWidget() == modal)
                break;
        }
        window.reset();
        QSettings().clear();
    }

    // Runs before the window exists: write stored settings here.
    virtual void prepareSettings() {}

    // The log pane's lines.
    QStringList logLines() const { return window->logPane()->lines(); }

    std::unique_ptr<Quorvane> window;
};
