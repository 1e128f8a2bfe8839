// The "Simplification" dock: how the hierarchy is built and where the model
// stands on it.
//
// The user chooses "Entire Hierarchy" or "Hierarchy with Tolerance" (with the
// tolerance in pixels at a viewport size, or as a length in a unit), starts
// the build through the main window's "Build" action, and then moves the
// whole model along the built hierarchy: with the main slider over all steps
// (step 0, full detail, at its right end), with the lower slider over a
// window of steps around the current one, with the step buttons, or by
// typing a face count or a percentage of the full face count.
//
// Moves. Slider changes start a 50 ms timer that coalesces a burst (a drag,
// the step buttons' auto-repeat) into one move to the last value. Every move
// runs as a task on the Document's worker while the GUI thread waits (the
// progress dialog after 1.0 s); then the Document announces meshChanged,
// on which the labels are refreshed from the hierarchy's state (and the
// view and the properties panel follow). A move is never posted
// while the worker is busy (another command's task, the view's preparation,
// or this panel's own move, as the timer can fire inside a modal wait): it
// stays pending, and the timer retries it once the worker is free. So the
// main slider always shows the step the model is at or is about to be moved
// to, and the face count fields never show a count the model is not at or
// about to be moved to.
//
// The panel reaches the model through the Workspace (scene, ui), the
// EngineServices (the Document with its engine, worker, progress record, the
// view's painting) and
// the options' "simplification" record, which it writes on every change of
// a setting. GUI thread only; it reads the hierarchy only while none of its
// tasks runs.
#pragma once

#include <QDoubleValidator>
#include <QIntValidator>
#include <QString>
#include <QWidget>

#include <cstdint>

class EngineServices;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;
class SessionTask;
class SimplificationHierarchy;
class Workspace;
struct SimplificationOptions;

// The viewport sizes (pixels) offered for a tolerance in pixels; index i of
// the viewport combo is kViewportSizes[i].
inline constexpr std::int32_t kViewportSizes[19] = {32,  48,  64,   80,   96,   120,  160,  240,  320, 480,
                                                    640, 800, 1024, 1280, 1600, 1920, 2560, 3072, 4096};
// The combo index for a stored viewport size: the first size not below it
// (clamped to 0..4096).
int viewportIndexFor(std::int32_t viewport);

class WSimplifierHistory : public QWidget {
    Q_OBJECT

public:
    // workspace, services, settings: not owned, outlive the panel.
    WSimplifierHistory(QWidget* parent, Workspace* workspace, EngineServices* services,
                       SimplificationOptions* settings);
    ~WSimplifierHistory() override;

    // The Build command, before it posts the build: the tolerance into the
    // engine's settings.
    void applyTolerance();
    // After a build: takes the engine's hierarchy and sets up the sliders.
    void onHierarchyBuilt();
    bool isToleranceMode() const;
    // Enables or disables (and resets) the move controls.
    void setControlsEnabled(bool on);
    // After a load, a change of units, precision or options, an aborted
    // build: the total face count and the model's extent.
    void onModelChanged();
    // After a move along the hierarchy (the Document's meshChanged): the
    // counts, the percentage and, in tolerance mode, the current error.
    void onMeshChanged();

    // The hierarchy shown, null when none.
    SimplificationHierarchy* shownHierarchy() const { return hierarchy_; }
    // A move is waiting for the timer (a slider change or a request made
    // while the worker was busy).
    bool hasPendingMove() const { return pendingStep_ != -1 || pendingFaces_ != -1; }
    // Times a due move found the worker busy and was kept for later.
    int deferredMoves() const { return deferredMoves_; }
    int zoomWidth() const { return zoomWidth_; }
    int windowLow() const { return windowLow_; }
    int windowHigh() const { return windowHigh_; }
    float modelExtent() const { return modelExtent_; }

    // The form (objectNames equal to the member names).
    QVBoxLayout* verticalLayoutTop = nullptr;
    QHBoxLayout* horizontalLayoutToolbar = nullptr;
    QToolButton* toolButtonSimplify = nullptr;
    QComboBox* cbSimplificationType = nullptr;
    QToolButton* toolButtonFixVertices = nullptr;
    QToolButton* toolButtonUpdateNormals = nullptr;
    QToolButton* toolButtonAutoNormalUpdate = nullptr;
    QFrame* line_2 = nullptr;
    QVBoxLayout* verticalLayoutSliders = nullptr;
    QHBoxLayout* horizontalLayoutHighSlider = nullptr;
    QToolButton* lowestResolutionButton = nullptr;
    QSlider* mainSlider = nullptr;
    QToolButton* fullResolutionButton = nullptr;
    QHBoxLayout* horizontalLayoutZoomArea = nullptr;
    QToolButton* zoomInButton = nullptr;
    QToolButton* zoomOutButton = nullptr;
    QHBoxLayout* horizontalLayoutLowSlider = nullptr;
    QToolButton* decimationStepButton = nullptr;
    QSlider* windowSlider = nullptr;
    QToolButton* refinementStepButton = nullptr;
    QFrame* line = nullptr;
    QHBoxLayout* horizontalLayoutDetails = nullptr;
    QGridLayout* gridLayoutDetails = nullptr;
    QLabel* labelFaces = nullptr;
    QLineEdit* editFaces = nullptr;
    QLabel* label = nullptr;
    QLineEdit* editPercent = nullptr;
    QLabel* labelTotal = nullptr;
    QLabel* labelTotalFaces = nullptr;
    QLabel* labelError = nullptr;
    QComboBox* cbError = nullptr;
    QComboBox* cbErrorType = nullptr;
    QLabel* labelViewport = nullptr;
    QVBoxLayout* verticalLayoutViewport = nullptr;
    QComboBox* cbViewport = nullptr;
    QLabel* labelExtent = nullptr;

public slots:
    void on_fullResolutionButton_clicked();
    void on_lowestResolutionButton_clicked();

private slots:
    void on_editPercent_editingFinished();
    void on_editFaces_editingFinished();
    void on_windowSlider_sliderReleased();
    void on_windowSlider_sliderPressed();
    void on_windowSlider_valueChanged(int value);
    void on_zoomInButton_clicked();
    void on_zoomOutButton_clicked();
    void on_mainSlider_valueChanged(int value);
    void on_refinementStepButton_clicked();
    void on_decimationStepButton_clicked();
    void on_cbSimplificationType_currentIndexChanged(int index);
    void on_cbErrorType_currentIndexChanged(int index);
    void on_cbViewport_currentIndexChanged(int index);
    void on_cbError_editTextChanged(const QString& text);

protected:
    // The two count fields: a text their validator does not accept never
    // finishes an edit, so Return or leaving the field puts the current
    // values back instead of leaving a count the model is not at.
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void buildForm();
    void connectForm();
    void reset();
    void refreshLabels();
    void updateWindowSlider();
    void showTolerance();
    void fitHeight();
    void applyBuildRule();
    void setMoveControlsEnabled(bool on);
    // Moves to a face count (the typed count or percentage), now or, while
    // the worker is busy, once it is free.
    void setFaceCount(std::uint32_t faces);
    // (Re)starts the 50 ms move timer.
    void startMoveTimer();
    void killMoveTimer();
    // No task runs or waits on the worker, and this panel is not inside one
    // of its own waits: a move may be posted now.
    bool workerFree() const;
    // Posts the task and waits for it (the progress dialog after 1.0 s);
    // the seconds waited.
    double runMove(SessionTask& task);
    void moveToStep(std::int32_t step);
    void moveToFaceCount(std::uint32_t faces);

    Workspace* workspace_;
    EngineServices* services_;
    SimplificationHierarchy* hierarchy_ = nullptr;
    std::int32_t zoomWidth_ = 24;
    std::int32_t windowLow_ = 0;
    std::int32_t windowHigh_ = 0;
    bool windowSliderDown_ = false;
    bool trackMainSlider_ = true;
    int timerId_ = 0;
    std::int32_t pendingStep_ = -1;
    // A typed face count waiting for the worker, -1 none.
    std::int64_t pendingFaces_ = -1;
    int deferredMoves_ = 0;
    // Inside a move, from the post to the end of the refresh after it.
    bool moving_ = false;
    bool fitHeight_ = false;
    bool trackErrorEdit_ = true;
    bool showsStoredTolerance_ = true;
    QIntValidator pixelValidator_{1, 40};
    QDoubleValidator unitValidator_{0.0, 1000000.0, 6};
    QString percentText_;
    float modelExtent_ = 0.0f;
    SimplificationOptions* settings_;
};
