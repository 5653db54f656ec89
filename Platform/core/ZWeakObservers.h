#pragma once
// ZWeakObservers: the observers of an object that does not own them (they
// remove themselves before they go). Reporting takes a snapshot under the
// list's lock and calls the observers after releasing it, so an observer may
// call back into the object it observes; an observer already on its way out
// (no owner left) is skipped and logged "-[%p retainCount] = 0". Any thread.

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "Platform/core/ZLog.h"

template <typename Observer> class ZWeakObservers {
public:
    // Null is ignored.
    void add(const std::shared_ptr<Observer> &observer)
    {
        if (!observer)
            return;
        std::lock_guard<std::mutex> guard(_lock);
        _observers.emplace_back(observer.get(), observer);
    }

    // Removes one registration of the observer; null or unknown does nothing.
    void remove(const Observer *observer)
    {
        std::lock_guard<std::mutex> guard(_lock);
        auto it = std::find_if(_observers.begin(), _observers.end(),
                               [observer](const auto &entry) { return entry.first == observer; });
        if (it != _observers.end())
            _observers.erase(it);
    }

    // The observers still alive, in the order they were added.
    std::vector<std::shared_ptr<Observer>> snapshot() const
    {
        std::vector<std::shared_ptr<Observer>> alive;
        std::lock_guard<std::mutex> guard(_lock);
        for (const auto &[raw, weak] : _observers) {
            if (auto observer = weak.lock())
                alive.push_back(std::move(observer));
            else
                ZLog("-[%p retainCount] = 0", quintptr(raw));
        }
        return alive;
    }

private:
    mutable std::mutex _lock;
    std::vector<std::pair<const Observer *, std::weak_ptr<Observer>>> _observers; // guarded by _lock
};
