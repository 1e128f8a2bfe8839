// The Help menu: the user guide, the licence text, the About box, and the
// update check with the report of its result.
#include "app/HelpCommands.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPixmap>

#include "app/MainWindow.h"
#include "app/Updater.h"
#include "app/WindowServices.h"
#include "document/Document.h"
#include "resources/ProductInfo.h"

namespace {

// The static is built on the first call and handed out by reference, so what setHelpUrlOpener
// assigns is what openForUser calls.
UrlOpener& urlOpener()
{
    static UrlOpener opener;
    return opener;
}

QString& licenseFolder()
{
    static QString folder;
    return folder;
}

// The opener is tested before the call because calling an empty std::function throws.
bool openForUser(const QUrl& url) { return urlOpener() ? urlOpener()(url) : QDesktopServices::openUrl(url); }

QString productName() { return QString::fromLatin1(product::name); }

// A line of the server's reply as the user may see it: without control
// characters (a CR at the end of a line of the version file, say), which
// the log and the message box would show as they please.
QString displayable(const QString& text)
{
    QString shown;
    shown.reserve(text.size());
    // Goes by UTF-16 unit: "1.2\r" becomes "1.2", and tabs and line feeds go too. Surrogates have
    // a category of their own, so characters outside the BMP survive.
    for (const QChar c : text)
        if (c.category() != QChar::Other_Control)
            shown.append(c);
    return shown;
}

// A problem of the help commands, in a box of the window.
void showProblem(QWidget* window, const QString& text)
{
    QMessageBox box(QMessageBox::Warning, productName(), text, QMessageBox::Ok, window);
    // The text carries paths and URLs, which must not be taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

}  // namespace

void setHelpUrlOpener(UrlOpener opener) { urlOpener() = std::move(opener); }

void setLicenseFolder(const QString& folder) { licenseFolder() = folder; }

QString licenseFilePath()
{
    const QString folder = licenseFolder().isEmpty() ? QCoreApplication::applicationDirPath() : licenseFolder();
    // Made absolute, so that a relative folder still gives openEULA a full path for its file URL.
    return QFileInfo(QDir(folder), QStringLiteral("EULA_FREE.txt")).absoluteFilePath();
}

void Quorvane::connectHelpActions()
{
    connect(ui.actionCheckForUpdates, &QAction::triggered, this, &Quorvane::checkForUpdates);
    connect(ui.actionUserGuide, &QAction::triggered, this, &Quorvane::openUserGuide);
    connect(ui.actionLicenseAgreement, &QAction::triggered, this, &Quorvane::openEULA);
    connect(ui.actionAbout, &QAction::triggered, this, &Quorvane::about);
}

// Settings are loaded before due() is asked, and the signal is connected before a check can start,
// so its result finds the slot.
void Quorvane::createUpdater()
{
    updater = new Updater(this, &document->options.updater);
    connect(updater, &Updater::checkFinished, this, &Quorvane::updaterCheckFinished);
    updater->loadSettings(document->options.optionsReset);
    if (!updater->due())
        return;
    // The result of this check shows a box only when there is news.
    manualUpdateCheck = false;
    // A request id of -1 means no check is running. The action stays disabled until
    // updaterCheckFinished enables it again.
    if (updater->requestId() == -1) {
        ui.actionCheckForUpdates->setEnabled(false);
        updater->startCheck();
        log(tr("Check for updates has been started."));
    }
}

// Leaves manualUpdateCheck alone: updaterCheckFinished sets it back to true after each check, so
// only the start-up check has to clear it.
void Quorvane::checkForUpdates()
{
    if (updater->requestId() != -1)
        return;
    ui.actionCheckForUpdates->setEnabled(false);
    updater->startCheck();
    log(tr("Check for updates has been started."));
}

void Quorvane::updaterCheckFinished()
{
    GLUpdateGuard guard(glWidget);
    // Parts of the text come from the server: plain text only.
    QMessageBox box(this);
    box.setWindowTitle(productName());
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);

    ui.actionCheckForUpdates->setEnabled(true);
    // Copied and reset before the first return, so that whichever way this check ends, the next
    // one counts as manual.
    const bool manual = manualUpdateCheck;
    manualUpdateCheck = true;

    // The log gets the failure in either case; the box is kept for a user who asked.
    if (updater->failed()) {
        const QString message = tr("Check for updates failed.");
        log(message);
        if (manual) {
            box.setText(message + tr("\n\nPlease check your Internet connection or firewall settings."));
            box.exec();
        }
        // The check date stays as it was: an automatic check stays due.
        return;
    }
    updater->storeCheckDate();

    // News opens the box for an automatic check as well, so `manual` is not asked here.
    if (updater->newVersionAvailable() || updater->otherVersionsChanged()) {
        QString others;
        if (updater->otherVersionsChanged()) {
            const QStringList versions = updater->otherVersions();
            others = (versions.size() == 1 ? QStringLiteral("Other version of %1 is also available:")
                                           : QStringLiteral("Other versions of %1 are also available:"))
                         .arg(productName());
            // Appended after arg() has run, so a "%1" in a version from the server stays as it is.
            for (const QString& version : versions)
                others += QStringLiteral("\n  ") + displayable(version);
        }
        QString news;
        // The three-argument arg() fills all the markers in one pass: a "%3" inside the server's
        // version is not replaced by the current one.
        if (updater->newVersionAvailable())
            news =
                QStringLiteral("New version of %1 is available.\n  New version: %2\n  Current version: %3")
                    .arg(productName(), displayable(updater->latestVersion()), QString::fromLatin1(product::version));
        if (!news.isEmpty())
            log(news);
        if (!others.isEmpty())
            log(others);
        // The blank line is put in only between two texts; with one of them empty, the box shows
        // the other alone.
        if (!news.isEmpty() && !others.isEmpty())
            news += QStringLiteral("\n\n");
        news += others;
        box.setText(news);
        box.setInformativeText(
            QStringLiteral("Please visit %1\nfor the latest version.").arg(QString::fromLatin1(product::makerSite)));
        box.exec();
        return;
    }

    // Reached when the check succeeded without news: an automatic check then leaves only the log
    // line.
    const QString message = tr("Check for updates: %1 is up to date.").arg(productName());
    log(message);
    if (manual) {
        box.setText(message);
        box.exec();
    }
}

void Quorvane::openUserGuide()
{
    const QUrl guide(QString::fromLatin1(product::userGuideUrl));
    if (!openForUser(guide))
        showProblem(this, tr("No web browser could be started to show the user guide:\n%1").arg(guide.toString()));
}

void Quorvane::openEULA()
{
    const QString path = licenseFilePath();
    const QFileInfo file(path);
    QString problem;
    // The file is checked before the desktop is asked, so a missing text and a missing viewer get
    // different messages. Both keep their %1 for the path filled in below, and an empty `problem`
    // means the text was opened.
    if (!file.isFile() || !file.isReadable())
        problem = tr("The license agreement was not found:\n%1");
    else if (!openForUser(QUrl::fromLocalFile(path)))
        problem = tr("No program could be started to show the license agreement:\n%1");
    if (!problem.isEmpty())
        showProblem(this, problem.arg(QDir::toNativeSeparators(path)));
}

void Quorvane::about()
{
    QMessageBox box(this);
    box.setWindowTitle(productName());
    box.setTextFormat(Qt::PlainText);
    // Name, version and maker come from the product constants, as do the link's address and label
    // below, so a change there reaches this box by itself.
    box.setText(QStringLiteral("%1 %2\nCopyright \u00A9 %3. All rights reserved.")
                    .arg(productName(), QString::fromLatin1(product::version), QString::fromLatin1(product::maker)));
    box.setInformativeText(QStringLiteral("<a href=\"%1\">%2</a>")
                               .arg(QString::fromLatin1(product::makerSite), QString::fromLatin1(product::makerHost)));
    box.setStandardButtons(QMessageBox::Ok);
    box.setIconPixmap(QPixmap(QStringLiteral(":/pic/QuorvaneIconKVex64.png")));
    box.exec();
}
