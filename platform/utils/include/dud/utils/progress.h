// Step progress and its reporters.
#pragma once

#include <QPromise>

namespace dud::utils {

class IProgressReporter
{
public:
    virtual ~IProgressReporter() = default;
    virtual void report(int value, int total) = 0;
};

// Counts steps of an operation and shows each one to the reporter (none when null).
class Progress
{
public:
    void setProgressReporter(IProgressReporter* reporter) { m_reporter = reporter; }
    IProgressReporter* progressReporter() const { return m_reporter; }

    void init(int total);
    void start();
    void increment();
    void finish();

    int value() const { return m_value; }
    int total() const { return m_total; }

private:
    void report();

    IProgressReporter* m_reporter = nullptr;
    int m_total = 0;
    int m_value = 0;
};

// Feeds a QPromise's progress range and value, so that progress reaches a QFutureWatcher.
template <class T>
class PromiseReporter : public IProgressReporter
{
public:
    explicit PromiseReporter(QPromise<T>& promise) : m_promise(promise) {}

    void report(int value, int total) override
    {
        if (total != m_total) {
            m_total = total;
            m_promise.setProgressRange(0, total);
        }
        m_promise.setProgressValue(value);
    }

private:
    QPromise<T>& m_promise;
    int m_total = -1;
};

} // namespace dud::utils
