/*
 * Runs a file dialog extended by a combo for the objects to write, and turns the outcome into a
 * path and the process-wide ExportSelection. The constructor sets the combo from that selection;
 * getSaveFileName writes it back only after an accepted dialog that has a path, so cancelling
 * leaves it alone. A change of filter goes through filterSelected, which holds the combo at its
 * first entry for FBX and restores the kept entry for another filter. savedIndex_ and comboLocked_
 * carry that state from one filter change to the next.
 */
#include "panels/SaveDialog.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

#include "document/UiMetric.h"
#include "formats/ExportSelection.h"

namespace {

// The combo's entries; the index is selectedOnly * 2 + visibleOnly.
const char* const kObjectChoices[4] = {
    QT_TRANSLATE_NOOP("SaveDialog", "All model objects"),
    QT_TRANSLATE_NOOP("SaveDialog", "Visible objects only"),
    QT_TRANSLATE_NOOP("SaveDialog", "Selected objects only"),
    QT_TRANSLATE_NOOP("SaveDialog", "Selected visible objects only"),
};

// A nonzero flag counts as one, so the result stays within the four entries: both flags set give 2
// + 1 = 3.
int selectionIndex()
{
    const ExportSelection& selection = exportSelection();
    return (selection.selectedOnly != 0 ? 2 : 0) + (selection.visibleOnly != 0 ? 1 : 0);
}

QString lowerSuffix(const QString& path) { return QFileInfo(path).suffix().toLower(); }

}  // namespace

SaveDialog::SaveDialog(QWidget* parent, const QString& currentFileName, const QString& nameSuffix)
    : dialog_(parent, tr("Save Model")),
      objFilter_(QStringLiteral("OBJ files (*.obj)")),
      stlFilter_(QStringLiteral("STL files (*.stl)")),
      plyFilter_(QStringLiteral("PLY files (*.ply)")),
      fbxFilter_(QStringLiteral("FBX files (*.fbx)"))
{
    dialog_.setObjectName(QStringLiteral("saveDialog"));
    // The toolkit's own dialog, set before its layout is looked up: a
    // desktop's native dialog would have no grid for the combo.
    dialog_.setOption(QFileDialog::DontUseNativeDialog, true);
    connect(&dialog_, &QFileDialog::filterSelected, this, &SaveDialog::filterSelected);

    // Without a grid the combo stays null. Later uses test the pointer, and a save then counts as
    // entry 0, all objects.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog_.layout())) {
        objectsCombo_ = new QComboBox(&dialog_);
        objectsCombo_->setObjectName(QStringLiteral("objectsCombo"));
        for (const char* choice : kObjectChoices)
            objectsCombo_->addItem(tr(choice));
        auto* label = new QLabel(tr("Objects to save:"), &dialog_);
        label->setObjectName(QStringLiteral("objectsLabel"));
        grid->addWidget(label, 4, 0);
        grid->addWidget(objectsCombo_, 4, 1);
        objectsCombo_->setCurrentIndex(selectionIndex());
        connect(objectsCombo_, &QComboBox::currentIndexChanged, this, &SaveDialog::onObjectsToSaveChanged);
    }

    const QString suffix = lowerSuffix(currentFileName);
    QString initial = objFilter_;
    if (suffix == QLatin1String("ply"))
        initial = plyFilter_;
    else if (suffix == QLatin1String("fbx"))
        initial = fbxFilter_;
    else if (suffix == QLatin1String("stl"))
        initial = stlFilter_;
    // No DAE filter: every name gets one of these four extensions.
    dialog_.setNameFilters({objFilter_, plyFilter_, fbxFilter_, stlFilter_});
    dialog_.selectNameFilter(initial);
    // Set before the call so that a dialog opening on FBX does not keep the current index:
    // savedIndex_ stays -1, and a later change to another filter leaves the combo at entry 0.
    comboLocked_ = initial == fbxFilter_;
    filterSelected(initial);

    const QFileInfo info(currentFileName);
    const QString folder = currentFileName.isEmpty() ? QString() : info.absolutePath();
    // Only the last extension is split off: "/m/car.v2.STL" with the name suffix "_low" starts as
    // "/m/car.v2_low.stl".
    const QString startPath =
        folder + QLatin1Char('/') + info.completeBaseName() + nameSuffix + QLatin1Char('.') + suffix;
    dialog_.setDirectory(QFileInfo(startPath).absolutePath());
    dialog_.selectFile(startPath);
    dialog_.setFileMode(QFileDialog::AnyFile);
    dialog_.setAcceptMode(QFileDialog::AcceptSave);
    dialog_.resize(dialog_.width() * uiIconMetric / 16, dialog_.height() * uiIconMetric / 16);
}

void SaveDialog::filterSelected(const QString& filter)
{
    const bool fbx = filter == fbxFilter_;
    if (objectsCombo_ != nullptr) {
        if (fbx) {
            // FBX chosen twice in a row must not save again: the combo already stands at 0 then,
            // and that would overwrite the user's entry.
            if (!comboLocked_)
                savedIndex_ = objectsCombo_->currentIndex();
            objectsCombo_->setCurrentIndex(0);
            objectsCombo_->setEnabled(false);
        } else {
            // -1 means that no entry is kept, as after a change between two filters other than
            // FBX; the combo then stays as it is.
            if (savedIndex_ != -1) {
                objectsCombo_->setCurrentIndex(savedIndex_);
                savedIndex_ = -1;
            }
            objectsCombo_->setEnabled(true);
        }
    }
    comboLocked_ = fbx;
}

void SaveDialog::onObjectsToSaveChanged(int) {}

QString SaveDialog::withExtensionOf(const QString& path, const QString& filter)
{
    static const QStringList kExtensions = {QStringLiteral("obj"), QStringLiteral("ply"), QStringLiteral("fbx"),
                                            QStringLiteral("stl")};
    if (kExtensions.contains(lowerSuffix(path)))
        return path;
    // The filter's pattern, "(*.ext)".
    const qsizetype star = filter.lastIndexOf(QLatin1String("(*."));
    if (star < 0)
        return path;
    // Takes what lies between "(*." and the closing bracket, which must be the last character. For
    // "OBJ files (*.obj)" star is 10 and the size 17, so three characters from position 13 are
    // taken: "obj".
    return path + QLatin1Char('.') + filter.mid(star + 3, filter.size() - star - 4);
}

QString SaveDialog::getSaveFileName()
{
    if (dialog_.exec() != QDialog::Accepted)
        return QString();
    const QString filter = dialog_.selectedNameFilter();
    const QStringList files = dialog_.selectedFiles();
    const QString path = files.isEmpty() ? QString() : files.front();
    if (path.isEmpty())
        return path;
    const QString result = withExtensionOf(path, filter);
    const int index = objectsCombo_ != nullptr ? objectsCombo_->currentIndex() : 0;
    ExportSelection& selection = exportSelection();
    // The reverse of selectionIndex: entry 3 sets both flags, entry 2 sets selectedOnly alone and
    // entry 1 visibleOnly alone.
    selection.visibleOnly = std::uint8_t(index & 1);
    selection.selectedOnly = index >= 2 ? 1 : 0;
    return result;
}
