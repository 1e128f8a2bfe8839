/*
 * Links each tracker to the notifier it last met and passes a dirty mark from notify to the
 * subscribers. poll and acknowledge compare the notifier's token with the one the tracker holds
 * and move the subscription when they differ. The subscriber list is read and changed only under
 * the notifier's lock.
 */
#include "viewer/ChangeNotifier.h"

#include <algorithm>

ChangeTracker::~ChangeTracker() { leave(); }

void ChangeTracker::leave()
{
    if (notifier != nullptr)
        notifier->unsubscribe(this);
    notifier = nullptr;
    token = nullptr;
}

void ChangeTracker::resubscribe(ChangeNotifier& newNotifier)
{
    leave();
    token = newNotifier.token();
    notifier = &newNotifier;
    newNotifier.subscribe(this);
    dirty.store(1);
}

bool ChangeTracker::poll(ChangeNotifier& n)
{
    if (token == n.token())
        return dirty.load() != 0;
    resubscribe(n);
    return true;
}

void ChangeTracker::acknowledge(ChangeNotifier& n)
{
    if (token != n.token())
        resubscribe(n);
    // Cleared last, because a resubscribe sets the mark; the other order would leave a fresh
    // subscription dirty.
    dirty.store(0);
}

ChangeNotifier::~ChangeNotifier()
{
    std::lock_guard<std::mutex> guard(lock_);
    for (ChangeTracker* t : subscribers_) {
        t->dirty.store(1);
        // With notifier null, a tracker that outlives this object makes no unsubscribe call on it
        // in leave.
        t->token = nullptr;
        t->notifier = nullptr;
    }
    subscribers_.clear();
}

void ChangeNotifier::subscribe(ChangeTracker* tracker)
{
    std::lock_guard<std::mutex> guard(lock_);
    subscribers_.push_back(tracker);
}

void ChangeNotifier::unsubscribe(ChangeTracker* tracker)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = std::find(subscribers_.begin(), subscribers_.end(), tracker);
    if (it != subscribers_.end())
        subscribers_.erase(it);
}

bool ChangeNotifier::differs(std::int32_t value) const { return value != value_.load(); }

void ChangeNotifier::notify(std::int32_t value)
{
    std::lock_guard<std::mutex> guard(lock_);
    value_.store(value);
    for (ChangeTracker* t : subscribers_)
        t->dirty.store(1);
}

std::size_t ChangeNotifier::subscriberCount() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return subscribers_.size();
}
