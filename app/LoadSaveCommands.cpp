// Opening and saving models: the import and export drivers every way of
// opening or saving ends in, the printing of the formats' message logs, the
// recent-file list and drag and drop.
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QSettings>
#include <QUrl>

#include "app/MainWindow.h"
#include "app/SettingsStore.h"
#include "document/Document.h"
#include "formats/MessageLog.h"
#include "formats/Registry.h"
#include "model/SceneNode.h"
#include "panels/ProgressWait.h"
#include "panels/SaveDialog.h"
#include "panels/WSimplifierHistory.h"
#include "panels/Workspace.h"
#include "runtime/Utf.h"
#include "session/Tasks.h"
#include "viewer/GLUIController.h"
#include "viewer/GLWidget.h"
#include "viewer/SceneView.h"

namespace {

enum class RecentPlace { First, Last };

// Puts fileName into the stored recent-file list once, at the front (a file
// just opened or saved) or at the end (one that failed to load), and keeps
// the list within its length by dropping from the end.
void placeInRecentFiles(const QString& fileName, RecentPlace place)
{
    QSettings settings;
    QStringList files = readSetting(settings, WindowKey::RecentFileList).toStringList();
    files.removeAll(fileName);
    if (place == RecentPlace::First)
        files.prepend(fileName);
    else
        files.append(fileName);
    while (files.size() > MainWindowUi::kRecentFileCount)
        files.removeLast();
    writeSetting(settings, WindowKey::RecentFileList, files);
}

// The path as the formats take it (UTF-16); empty when memory ran out.
WideRefString widePath(const QString& path)
{
    WideRefString wide;
    if (!wide.fromUtf16(reinterpret_cast<const char16_t*>(path.utf16()), std::uint32_t(path.size())))
        wide.setEmpty();
    return wide;
}

// A byte text read from a file (a node, material or texture name): UTF-8,
// and each byte outside well-formed UTF-8 as Latin-1 (an older exporter's
// "\xE9" for "é").
QString fileText(const RefString& bytes)
{
    const char* cursor = bytes.c_str();
    const char* const end = cursor + bytes.length();
    QString text;
    text.reserve(qsizetype(bytes.length()));
    while (cursor < end) {
        char16_t units[2];
        const std::size_t n = utf::encodeCodePoint(utf::nextCodePointOfFileText(cursor, end), units);
        text.append(QStringView(units, qsizetype(n)));
    }
    return text;
}

// "%1"-style placeholders filled from the entry's argument: two numbers, a
// byte text (UTF-8, see fileText), a UTF-16 text, or a byte text and two
// numbers. Text put in by an argument is not scanned for placeholders again.
QString fillArguments(QString text, const MessageArgument* argument)
{
    if (argument == nullptr)
        return text;
    switch (argument->kind()) {
    case MessageArgument::kNumberPair: {
        const auto* numbers = static_cast<const NumberPairArgument*>(argument);
        if (text.contains(QLatin1String("%2")))
            return text.arg(numbers->value1).arg(numbers->value2);
        if (text.contains(QLatin1String("%1")))
            return text.arg(numbers->value1);
        return text;
    }
    case MessageArgument::kText: {
        const RefString& value = static_cast<const TextArgument*>(argument)->text;
        return text.contains(QLatin1String("%1")) ? text.arg(fileText(value)) : text;
    }
    case MessageArgument::kWideText: {
        const WideRefString& value = static_cast<const WideTextArgument*>(argument)->text;
        return text.contains(QLatin1String("%1"))
                   ? text.arg(QString::fromUtf16(value.c_str(), qsizetype(value.length())))
                   : text;
    }
    case MessageArgument::kTextAndNumbers: {
        const auto* mixed = static_cast<const TextAndNumbersArgument*>(argument);
        if (!text.contains(QLatin1String("%3")))
            return text;
        // One pass: the name is not scanned for the numbers' markers.
        return text.arg(fileText(mixed->text), QString::number(mixed->value1), QString::number(mixed->value2));
    }
    }
    return text;
}

// The message text of one entry, without the prefix.
QString entryText(const MessageEntry& entry, LogOrigin origin)
{
    const char* text = origin == LogOrigin::Import ? importerMessageText(entry.id) : exporterMessageText(entry.id);
    return fillArguments(QObject::tr(text), entry.argument);
}

}  // namespace

void Quorvane::writeMessageLog(const MessageLog& messages, LogOrigin origin)
{
    for (const MessageEntry* entry = messages.first(); entry != nullptr; entry = messages.next(entry)) {
        const QString text = entryText(*entry, origin);
        const QString ext = QString::fromLatin1(origin == LogOrigin::Import ? importerExtension(entry->id)
                                                                            : exporterExtension(entry->id));
        const QString prefix = entry->line != 0 ? QObject::tr("%1 Importer error: line %2: ").arg(ext).arg(entry->line)
                                                : QObject::tr("%1 Importer error: ").arg(ext);
        log(prefix + text);
    }
}

bool Quorvane::loadModelFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    GLUpdateGuard guard(glWidget);

    // The file is read first; its model takes the place of the current one
    // only once it was read, so a file that cannot be opened leaves the
    // user's model, its hierarchy and the window as they were.
    ImportTask task(*document, widePath(fileName));
    task.replaceModels = true;
    task.refuseEmpty = true;
    const double seconds = runWorkerTask(this, *document, task);

    SceneNode* model = task.result;
    if (model == nullptr) {
        writeMessageLog(task.context.log, LogOrigin::Import);
        if (document->progress.aborted()) {
            log(tr("Importing '%1': aborted after %2").arg(fileName, formatElapsedTime(seconds)));
            return false;
        }
        // A failure is logged as one; the importer's messages above say why.
        QString reason;
        switch (task.status) {
        case ImportTask::Status::NotAModel: reason = tr("the file holds no model"); break;
        case ImportTask::Status::SceneFull: reason = tr("out of memory"); break;
        case ImportTask::Status::Empty: reason = tr("no vertices were read from the file"); break;
        default:
            const MessageEntry* first = task.context.log.first();
            reason = first != nullptr ? entryText(*first, LogOrigin::Import) : tr("the file could not be read");
            break;
        }
        log(tr("Importing '%1' failed after %2: %3").arg(fileName, formatElapsedTime(seconds), reason));
        return false;
    }

    {
        plat::Guard lock(document->engineLock);
        // The next frame deletes the GL buffers and textures of the old model.
        document->controller.invalidateTextures();
        logSink.clear();
    }
    glWidget->setIsolationMode(false);
    ui.actionSelectionIsolate->setEnabled(true);
    ui.actionSelectionBackFromIsolation->setEnabled(false);
    writeMessageLog(task.context.log, LogOrigin::Import);
    log(tr("Importing '%1': done in %2").arg(fileName, formatElapsedTime(seconds)));

    setCurrentFile(fileName);
    // After the editing state: entering it empties the history panel.
    applyModelLoadedState();
    emit document->events.modelChanged();
    assignUnitsOnImport();
    MeshEngine& engine = *document->engine;
    log(tr("'%1' properties:").arg(QString::fromUtf8(model->name.c_str(), qsizetype(model->name.length()))));
    log(tr("  Number of independent meshes: %1").arg(engine.meshCount()));
    log(tr("  Total number of vertices: %1").arg(engine.vertexCount()));
    log(tr("  Total number of faces: %1").arg(engine.faceCount()));

    const Options& options = document->options;
    if (options.applyPostImport) {
        // An Abort in one join ends the import's joins.
        document->postImportJoining = true;
        if (options.joinVertices)
            joinVertices();
        if (options.joinNormals && !document->progress.aborted())
            joinNormals();
        if (options.joinUVs && !document->progress.aborted())
            joinUVs();
        document->postImportJoining = false;
    }
    if (document->engine->faceCount() == 0) {
        // Points alone: shown as points, with nothing to build or save.
        ui.actionShowVertices->setChecked(true);
        ui.actionSimplify->setEnabled(false);
        ui.actionSave->setEnabled(false);
    }
    SceneView& view = document->sceneView;
    view.usedVerticesOnly = false;
    view.clearPickMode();
    view.sceneChanged().notify(-1);
    updateMeshView();
    return true;
}

bool Quorvane::saveModelFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return false;
    // A model, or a choice of objects, without faces is refused by the
    // export's dispatch, which every writer passes.
    GLUpdateGuard guard(glWidget);
    const Options& options = document->options;
    if (options.vCacheOptimize) {
        // Reordering converts the meshes to per-vertex attributes, after
        // which they cannot be joined.
        ui.actionJoinVertices->setEnabled(false);
        ui.actionJoinNormals->setEnabled(false);
        ui.actionJoinUVs->setEnabled(false);
        ReorderFacesTask reorder(*document, options.vCacheForTriStrips);
        const double t = runWorkerTask(this, *document, reorder);
        if (reorder.result)
            log(tr("Reordering faces for efficient vertex cache utilization: done in %1").arg(formatElapsedTime(t)));
    }

    ExportTask task(*document, widePath(fileName));
    const double seconds = runWorkerTask(this, *document, task);
    writeMessageLog(task.context.log, LogOrigin::Export);
    if (task.result) {
        log(tr("Exporting '%1': done in %2").arg(fileName, formatElapsedTime(seconds)));
    } else {
        const MessageEntry* first = task.context.log.first();
        const QString reason =
            first != nullptr ? entryText(*first, LogOrigin::Export) : tr("the writer reported an error");
        log(tr("Exporting '%1' failed after %2: %3").arg(fileName, formatElapsedTime(seconds), reason));
    }
    return task.result;
}

void Quorvane::setCurrentFile(const QString& fileName)
{
    currentFile = fileName;
    if (fileName.isEmpty()) {
        setWindowTitle(windowTitleBase);
        ui.actionSave->setEnabled(false);
        return;
    }
    ui.actionSave->setEnabled(true);
    setWindowTitle(tr("%1 - %2").arg(QFileInfo(fileName).fileName(), windowTitleBase));

    placeInRecentFiles(fileName, RecentPlace::First);
    updateRecentFileActions();
}

void Quorvane::updateRecentFileActions()
{
    QSettings settings;
    QStringList files = readSetting(settings, WindowKey::RecentFileList).toStringList();
    int n = std::min(int(files.size()), int(MainWindowUi::kRecentFileCount));
    bool removed = false;
    for (int i = 0; i < n;) {
        if (QFileInfo(files[i]).fileName().isEmpty()) {
            files.removeAt(i);
            n = std::min(int(files.size()), int(MainWindowUi::kRecentFileCount));
            removed = true;
        } else {
            ++i;
        }
    }
    if (removed)
        writeSetting(settings, WindowKey::RecentFileList, files);
    for (int i = 0; i < n; ++i) {
        QAction* action = ui.recentFileActions[i];
        action->setText(tr("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
        action->setData(files[i]);
        action->setVisible(true);
    }
    for (int i = n; i < MainWindowUi::kRecentFileCount; ++i)
        ui.recentFileActions[i]->setVisible(false);
    ui.recentFilesSeparator->setVisible(n > 0);
}

void Quorvane::open()
{
    if (lastOpenDir.isEmpty())
        lastOpenDir = QStringLiteral(".");
    const QString fileName = QFileDialog::getOpenFileName(
        this, tr("Open Model"), lastOpenDir,
        tr("All 3D files (*.obj *.ply *.fbx *.dae *.3ds *.wrl *.stl);;OBJ files (*.obj);;PLY files (*.ply);;"
           "Autodesk FBX files (*.fbx);;Collada DAE files (*.dae);;3DS files (*.3ds);;VRML files (*.wrl);;"
           "STL files (*.stl)"),
        &openFileFilter);
    if (fileName.isEmpty())
        return;
    const QString dir = QFileInfo(fileName).absolutePath();
    if (!dir.isEmpty())
        lastOpenDir = dir;
    loadModelFile(fileName);
}

void Quorvane::save()
{
    SaveDialog dialog(this, currentFile, document->options.saveSuffix);
    const QString fileName = dialog.getSaveFileName();
    if (!fileName.isEmpty())
        saveModelFile(fileName);
}

void Quorvane::openRecentFile()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (action == nullptr)
        return;
    const QString fileName = action->data().toString();
    if (loadModelFile(fileName))
        return;
    // A file that cannot be loaded moves to the end of the list (and off a
    // full list).
    placeInRecentFiles(fileName, RecentPlace::Last);
    updateRecentFileActions();
}

void Quorvane::connectLoadSaveActions()
{
    connect(ui.actionOpen, &QAction::triggered, this, &Quorvane::open);
    connect(ui.actionSave, &QAction::triggered, this, &Quorvane::save);
    connect(ui.actionExit, &QAction::triggered, this, &Quorvane::close);
}

QString localFileFromMimeData(const QMimeData* mime)
{
    if (mime == nullptr || !mime->hasUrls())
        return QString();
    const QList<QUrl> urls = mime->urls();
    if (urls.size() != 1)
        return QString();
    const QString name = urls.front().toLocalFile();
    if (name.isEmpty())
        return QString();
    const QFileInfo info(name);
    if (!info.exists() || info.isDir())
        return QString();
    static const QStringList kModelExtensions = {QStringLiteral("obj"), QStringLiteral("ply"), QStringLiteral("wrl"),
                                                 QStringLiteral("fbx"), QStringLiteral("dae"), QStringLiteral("3ds"),
                                                 QStringLiteral("stl")};
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName.mid(dot + 1).toLower();
    return kModelExtensions.contains(extension) ? name : QString();
}

void Quorvane::dragEnterEvent(QDragEnterEvent* event)
{
    if (!localFileFromMimeData(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void Quorvane::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

void Quorvane::dragLeaveEvent(QDragLeaveEvent* event) { event->accept(); }

void Quorvane::dropEvent(QDropEvent* event)
{
    const QString name = localFileFromMimeData(event->mimeData());
    if (name.isEmpty())
        return;
    event->acceptProposedAction();
    loadModelFile(name);
}
