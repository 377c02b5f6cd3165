#include <sdk/vi4817ddsdetector.h>

#include <algorithm>

namespace sdk {

void Vi4817DdsDetector::DdsDetectorWatcher::addObserver(IObserver* observer)
{
    if (std::ranges::find(m_observers, observer) == m_observers.end())
        m_observers.push_back(observer);
}

void Vi4817DdsDetector::DdsDetectorWatcher::removeObserver(IObserver* observer)
{
    std::erase(m_observers, observer);
}

void Vi4817DdsDetector::DdsDetectorWatcher::notify()
{
    // A copy: an observer may remove itself while it hears of the change.
    const auto observers = m_observers;
    for (IObserver* observer : observers) {
        if (observer)
            observer->switchFrequencyChanged({});
    }
}

Vi4817DdsDetector::Vi4817DdsDetector() : m_watcher(std::make_shared<DdsDetectorWatcher>()) {}

void Vi4817DdsDetector::setFrequency(double frequency)
{
    m_switchFrequency = frequency;
    m_watcher->notify();
}

} // namespace sdk
