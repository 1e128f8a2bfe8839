// The record of the loaded model and of the machinery that works on it: the
// part of the desktop program's Document that needs no GUI. The main window's
// Document (document/Document.h) derives from it; quorvane-driver holds one
// of its own, so both run the same roads.
//
//   DocumentCore document;                      // worker thread runs from here
//   document.recreateEngine(false);             // single precision
//   ImportTask task(document, utf8ToWide(path));
//   document.progress.reset();
//   document.worker.post(&task);                // or task.run() on this thread
//   ... wait until document.worker.isIdle() ...
//
// Locking: every worker task and every command that touches the engine, the
// scene or the format registries holds `engineLock` for the whole call. The
// ProgressRecord's lock is only ever taken while engineLock is held (or
// alone), never the other way round; the engine, scene and mesh code take no
// other lock of their own.
//
// Shutdown: the destructor stops and joins the worker first (a running task
// finishes, a posted one is dropped), then lets the engine go of the meshes
// and deletes it, then frees the scene.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/MeshEngine.h"
#include "model/Precision.h"
#include "model/Scene.h"
#include "platform/Platform.h"
#include "runtime/JobWorker.h"
#include "runtime/ProgressRecord.h"
#include "session/FaceColour.h"

// The Document's critical section (recursive, like the platform's).
using EngineLock = plat::CriticalSection;

struct DocumentCore {
    EngineLock engineLock;
    // The precision of the engine that exists and of the meshes the
    // importers build (the user's precision setting when it was made).
    Precision precision = Precision::Single;
    // Null until recreateEngine() made one.
    std::unique_ptr<MeshEngine> engine;
    Scene scene;
    // Its thread starts with the record.
    JobWorker worker;
    // Lock initialised, every field cleared, task stopwatch started.
    ProgressRecord progress;

    // The scene's default material takes the colours of kDefaultFaceColour
    // (setFaceColour), so that what the driver writes for faces without a
    // material is what the window shows for them under its default options.
    DocumentCore();
    ~DocumentCore();
    DocumentCore(const DocumentCore&) = delete;
    DocumentCore& operator=(const DocumentCore&) = delete;

    // Under the engine lock: an engine that exists is cleared together with
    // the scene (the loaded model is dropped) and deleted; then the engine of
    // the given precision is made and given the progress record. Returns
    // false, with no engine, when none could be made. Call it only while no
    // task runs.
    bool recreateEngine(bool useDoublePrecision);
    bool doublePrecision() const { return precision == Precision::Double; }

    // Stops and joins the worker, then drops the model and the engine; what
    // the destructor does, for owners whose own members a task could touch.
    // A second call does nothing.
    void shutdown();

    // Gives the scene's default material, in which the view draws faces
    // without a material of their own, the colours of the face colour rgb
    // (bytes): diffuse rgb / 255, ambient 0.4 and specular 0.7 of that, each
    // with alpha 1. The exporters that write a material for such faces (FBX,
    // DAE) write these colours. Under the engine lock; a colour record that
    // cannot be made (out of memory) keeps its old value.
    void setFaceColour(const std::uint8_t rgb[3]);
};
