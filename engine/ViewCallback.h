// The view's notice of model changes, as the engine holds it.
//
// The desktop program registers one with MeshEngine::setViewCallback; the
// engine stores the pointer and never calls it (a command that changes the
// model refreshes the view itself). Implementations run on the GUI thread
// only.
#pragma once

class ViewCallback {
public:
    virtual ~ViewCallback() = default;
    // The model's appearance changed: redraw it.
    virtual void viewChanged() {}
    // A second notice without arguments that nothing sends today.
    virtual void viewReset() {}
};
