// The DDS switch frequency of the Vi4817 synthesizer, and the watcher through which its power module hears
// of a change.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace sdk {

class IVi4817DdsDetector
{
public:
    class IWatcher
    {
    public:
        // What a change report carries; observers do not read it.
        struct Change
        {
            std::uint8_t reserved = 0;
        };
        class IObserver
        {
        public:
            virtual ~IObserver() = default;
            virtual void switchFrequencyChanged(Change change) = 0;
        };

        virtual ~IWatcher() = default;
        // Appends the observer unless it is already present.
        virtual void addObserver(IObserver* observer) = 0;
        // Removes every entry equal to it.
        virtual void removeObserver(IObserver* observer) = 0;
    };

    virtual ~IVi4817DdsDetector() = default;
    virtual std::shared_ptr<IWatcher> watcher() = 0;
    virtual std::shared_ptr<const IWatcher> watcher() const = 0;
    // Whether the frequency lies strictly below the switch frequency.
    virtual bool isBelow(double frequency) const = 0;
};

class Vi4817DdsDetector : public IVi4817DdsDetector
{
public:
    class DdsDetectorWatcher : public IWatcher
    {
    public:
        void addObserver(IObserver* observer) override;
        void removeObserver(IObserver* observer) override;
        void notify();

    private:
        std::vector<IObserver*> m_observers;
    };

    Vi4817DdsDetector();

    std::shared_ptr<IWatcher> watcher() override { return m_watcher; }
    std::shared_ptr<const IWatcher> watcher() const override { return m_watcher; }
    bool isBelow(double frequency) const override { return frequency < m_switchFrequency; }
    // Stores the switch frequency and tells every observer, in order.
    void setFrequency(double frequency);
    double switchFrequency() const { return m_switchFrequency; }

private:
    double m_switchFrequency = 0.0;
    std::shared_ptr<DdsDetectorWatcher> m_watcher;
};

} // namespace sdk
