// Change channels between the commands that change the model or its display
// and the 3D view that redraws it.
//
// A ChangeNotifier is notified by whoever changed something (with the value
// -1); each subscribed ChangeTracker then finds its dirty byte set. The view
// controller keeps one tracker per notifier of its listener and polls them at
// the start of every frame:
//
//     if (tracker.poll(view.sceneChanged()))   // true once after each notify
//         ...refit...
//     tracker.acknowledge(view.sceneChanged()); // dirty := 0
//
// A tracker that meets a notifier it is not subscribed to (its first poll, or
// a notifier that replaced the one it knew) subscribes and reports a change,
// so a fresh subscription always redraws once.
//
// Threads: notify may run on any thread; it takes the notifier's own lock.
// The dirty byte is atomic, so a poll reads it without that lock. Subscribing
// and leaving take the lock. No other lock is taken while it is held.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class ChangeNotifier;

struct ChangeTracker {
    ChangeTracker() = default;
    // Leaves the notifier it is subscribed to.
    ~ChangeTracker();
    ChangeTracker(const ChangeTracker&) = delete;
    ChangeTracker& operator=(const ChangeTracker&) = delete;

    // The dirty byte when subscribed to notifier; otherwise subscribes to it
    // (leaving the previous one), sets dirty and returns true.
    bool poll(ChangeNotifier& notifier);
    // Subscribes as poll does, then clears dirty.
    void acknowledge(ChangeNotifier& notifier);
    // Leaves the current subscription, if any.
    void leave();

    std::atomic<std::uint8_t> dirty{1};
    // Identity of the notifier subscribed to, and the notifier; both null when
    // none (or after that notifier was destroyed).
    const void* token = nullptr;
    ChangeNotifier* notifier = nullptr;

private:
    void resubscribe(ChangeNotifier& notifier);
};

class ChangeNotifier {
public:
    ChangeNotifier() = default;
    // Marks every subscriber dirty and clears its subscription, so that it
    // subscribes again to whatever notifier it polls next.
    virtual ~ChangeNotifier();
    ChangeNotifier(const ChangeNotifier&) = delete;
    ChangeNotifier& operator=(const ChangeNotifier&) = delete;

    virtual void subscribe(ChangeTracker* tracker);
    // Removes the first subscription of tracker; none, no effect.
    virtual void unsubscribe(ChangeTracker* tracker);
    // value differs from the last notified one (read without the lock).
    virtual bool differs(std::int32_t value) const;
    // Stores value and marks every subscriber dirty.
    virtual void notify(std::int32_t value);
    // Constant for the notifier's life.
    virtual const void* token() const { return &anchor_; }

    std::size_t subscriberCount() const;

private:
    mutable std::mutex lock_;
    std::vector<ChangeTracker*> subscribers_;
    std::atomic<std::int32_t> value_{-1};
    char anchor_ = 0;
};
