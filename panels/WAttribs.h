// The "Properties" dock: two collapsible sections about the entries selected
// in the workspace tree.
//
//   General          what the selection is and how many faces it has;
//   Simplification   the simplification density of the selected meshes or
//                    face sets and whether they are locked.
//
// A density set here becomes the mesh's density (MeshSimplifySettings) or the
// face set's weight (VertexWeightFacade), a lock the mesh's locked flag or
// the face set's lock (VertexLockFacade). They take effect at the next build
// of the hierarchy, so every change enables the main window's "Build" action.
// The changed entries show the density colour or the lock icon in the tree's
// column 2.
//
// The main window connects Workspace::itemSelectionChanged() to
// onWorkspaceSelectionChanged() and calls it after the commands that change
// counts. The engine is the Document's of the moment (EngineServices), as a
// precision switch replaces it. GUI thread only; the engine's settings are
// written without the engine lock (no task runs meanwhile: every task wait
// is modal).
#pragma once

#include <QIcon>
#include <QImage>
#include <QList>
#include <QWidget>

#include <cstdint>

class EngineServices;
class MeshEngine;
class QAction;
class QFormLayout;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPixmap;
class QScrollArea;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SceneNode;
class Workspace;
class WorkspaceItem;

// The nineteen densities of the slider's positions 0 to 18; position 9 is 1,
// and each value below 1 is the reciprocal of one above it.
extern const float kDensitySteps[19];

// The slider position that shows density x: the nearest step, a tie keeping
// the upper one.
int densityStepFor(float x);
// The text of a density: "%.3g" from 1 up, "1 / %.3g" of the reciprocal
// below 1.
QString densityText(float x);
// The swatch colour of a density: grey at 1, towards cyan below, towards
// violet above, reached at 1 / 100 and 100.
QColor densityColour(float x);

class WAttribsGeneral : public QWidget {
    Q_OBJECT

public:
    WAttribsGeneral(QWidget* parent, Workspace* workspace);

    QHBoxLayout* horizontalLayout = nullptr;
    QGridLayout* gridLayout = nullptr;
    QLabel* labelType = nullptr;
    QLineEdit* lineType = nullptr;
    QLabel* labelAux1 = nullptr;
    QLineEdit* lineAux1 = nullptr;
    QLabel* labelAux2 = nullptr;
    QLineEdit* lineAux2 = nullptr;

public slots:
    void onWorkspaceSelectionChanged();

private:
    // Faces of the selected entries, each node counted once.
    std::uint64_t countFaces(const QList<WorkspaceItem*>& items) const;
    std::uint64_t countEntryFaces(WorkspaceItem* item) const;

    Workspace* workspace_;
};

class WAttribsSimplification : public QWidget {
    Q_OBJECT

public:
    // workspace, services: not owned, outlive the section.
    WAttribsSimplification(QWidget* parent, Workspace* workspace, EngineServices* services);
    ~WAttribsSimplification() override;

    QAction* actionLock = nullptr;
    QFormLayout* formLayout = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout_2 = nullptr;
    QToolButton* buttonLock = nullptr;
    QToolButton* buttonSimplify = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* label = nullptr;
    QLineEdit* editDensity = nullptr;
    QLabel* labelDensityPic = nullptr;
    QSlider* sliderDensity = nullptr;

    // The entries whose settings the section edits (meshes and face sets).
    int targetCount() const;

public slots:
    void onWorkspaceSelectionChanged();

private slots:
    void on_sliderDensity_valueChanged(int position);
    void on_buttonLock_toggled(bool checked);

private:
    struct TargetNode;

    void buildForm();
    void clearTargets();
    void collectTargets(WorkspaceItem* item);
    void showDensity(float x, bool locked);
    // x > 0: the density x for every target; x = 0: lock or unlock them.
    void applyToTargets(float x, bool lock, const QIcon& icon);
    // The swatch picture filled with the colour of density x, scaled to
    // swatchSize_.
    QPixmap swatchPixmap(float x) const;
    float targetDensity(const WorkspaceItem* item) const;
    bool targetLocked(const WorkspaceItem* item) const;
    // The Document's engine, null when none could be made.
    MeshEngine* engine() const;

    Workspace* workspace_;
    EngineServices* services_;
    QImage swatchImage_;
    QIcon lockIcon_;
    TargetNode* targets_ = nullptr;  // singly linked, newest first
    int swatchSize_ = 16;
    bool updating_ = false;
};

class WAttribs : public QWidget {
    Q_OBJECT

public:
    // workspace, services: not owned, outlive the panel.
    WAttribs(QWidget* parent, Workspace* workspace, EngineServices* services);

    QToolButton* buttonGeneral = nullptr;
    WAttribsGeneral* general = nullptr;
    QToolButton* buttonSimplification = nullptr;
    WAttribsSimplification* simplification = nullptr;
    QScrollArea* scrollArea = nullptr;

public slots:
    void onWorkspaceSelectionChanged();
    void on_buttonGeneral_clicked();
    void on_buttonSimplification_clicked();

private:
    Workspace* workspace_;
};
