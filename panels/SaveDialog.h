// The save dialog: where to save the current model, in which format (OBJ,
// PLY, FBX or STL, by the chosen filter) and which objects of the scene
// ("Objects to save:", which sets the process-wide ExportSelection that
// every writer reads).
//
//   SaveDialog dialog(window, currentFile, options.saveSuffix);
//   const QString name = dialog.getSaveFileName();   // empty: cancelled
//
// The dialog starts on <folder>/<base name><suffix>.<extension> of the model
// file with the filter of that extension (OBJ for any other). The objects
// combo stands at "All model objects" and is disabled while the FBX filter
// is chosen, and comes back to the earlier choice with another filter (a
// name typed with the FBX extension under another filter saves what the
// combo chose). A typed name without one of the four extensions gets the
// chosen filter's.
#pragma once

#include <QFileDialog>
#include <QObject>
#include <QString>

class QComboBox;

class SaveDialog : public QObject {
    Q_OBJECT

public:
    SaveDialog(QWidget* parent, const QString& currentFileName, const QString& nameSuffix);

    // Runs the dialog modally. The chosen path with the extension fix-up, or
    // an empty string when cancelled; sets ExportSelection from the combo
    // when a path is returned.
    QString getSaveFileName();

    // The file dialog and its "Objects to save:" combo (null when the dialog
    // has no grid layout to hold it).
    QFileDialog& fileDialog() { return dialog_; }
    QComboBox* objectsCombo() const { return objectsCombo_; }

    // path with the extension of filter appended unless it already ends in
    // one of ".obj", ".ply", ".fbx", ".stl" (any letter case).
    static QString withExtensionOf(const QString& path, const QString& filter);

public Q_SLOTS:
    void filterSelected(const QString& filter);
    // The combo is read when the dialog closes.
    void onObjectsToSaveChanged(int index);

private:
    QFileDialog dialog_;
    QComboBox* objectsCombo_ = nullptr;
    int savedIndex_ = -1;
    const QString objFilter_;
    const QString stlFilter_;
    const QString plyFilter_;
    const QString fbxFilter_;
    bool comboLocked_ = false;
};
