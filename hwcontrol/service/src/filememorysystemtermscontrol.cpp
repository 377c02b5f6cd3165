/*
 * Stores system error terms in a device's file memory and tells observers how the write goes. A
 * request passes from writeTerms through the executor into a write queue, where runWrite checks
 * the terms, stamps them, writes the files and finally calls the completion callback. Observer
 * calls are posted to the executor instead of being made in place. Requests rejected by the checks
 * produce only an error, while an accepted write reports started, progress and finished.
 */
#include <sdk/executesync.h>
#include <sdk/filememorysystemtermscontrol.h>

#include <asio/post.hpp>

#include <algorithm>
#include <iostream>
#include <string>

namespace sdk::service {

FileMemorySystemTermsControl::FileMemorySystemTermsControl(asio::any_io_executor executor,
                                                           std::unique_ptr<IVnaFileMemory> fileMemory,
                                                           TermsStorageOptions options, FrequencyPlan plan,
                                                           TermsCallback onTermsWritten)
    : m_executor(std::move(executor)), m_fileMemory(std::move(fileMemory)), m_options(options),
      m_plan(std::move(plan)), m_onTermsWritten(std::move(onTermsWritten)),
      m_writes(std::make_shared<WriteQueue>(m_executor))
{}

bool FileMemorySystemTermsControl::isAvailable() const
{
    return executeSync(m_executor, weak_from_this(), [this] { return m_fileMemory != nullptr; });
}

void FileMemorySystemTermsControl::addObserver(Observer* observer)
{
    // Duplicates are not filtered: an observer added twice is called twice for each event, and one
    // removal erases both entries.
    executeSync(m_executor, weak_from_this(), [this, observer] { m_observers.push_back(observer); });
}

void FileMemorySystemTermsControl::removeObserver(Observer* observer)
{
    executeSync(m_executor, weak_from_this(), [this, observer] { std::erase(m_observers, observer); });
}

void FileMemorySystemTermsControl::setFileMemory(std::unique_ptr<IVnaFileMemory> fileMemory)
{
    std::shared_ptr<IVnaFileMemory> replacement(std::move(fileMemory));
    // A write in progress holds its own reference to the old memory and finishes with it; writes
    // that start later use the replacement.
    executeSync(m_executor, weak_from_this(),
                [this, &replacement] { m_fileMemory = std::move(replacement); });
}

void FileMemorySystemTermsControl::post(std::function<void(Observer*)> notification)
{
    // Posting defers the calls until the current handler has returned, so observers do not run in
    // the middle of runWrite. The captured shared pointer keeps the control alive until then, and
    // the list is copied so that a callback may change it.
    asio::post(m_executor, [self = shared_from_this(), notification = std::move(notification)] {
        const std::vector<Observer*> observers = self->m_observers;
        for (Observer* observer : observers)
            notification(observer);
    });
}

void FileMemorySystemTermsControl::postError(SystemTermsError error)
{
    post([code = static_cast<std::uint32_t>(error)](Observer* observer) { observer->errorOccurred(code); });
}

void FileMemorySystemTermsControl::writeTermsForPort(std::uint8_t port, sys_seconds time, double stampValue,
                                                     corrections::ErrorTerms terms)
{
    // Only port 0 is accepted. For any other port the terms are dropped and observers receive
    // NotSupported.
    if (port != 0) {
        std::shared_ptr<FileMemorySystemTermsControl> self = shared_from_this();
        executeAsync(m_executor, self, [self] { self->postError(SystemTermsError::NotSupported); });
        return;
    }
    writeTerms(time, stampValue, std::move(terms));
}

void FileMemorySystemTermsControl::writeTerms(sys_seconds time, double stampValue,
                                              corrections::ErrorTerms terms)
{
    // Without a plan of its own, the request uses the one given at construction; its point count
    // must match the terms.
    writeTerms(time, stampValue, m_plan, std::move(terms));
}

void FileMemorySystemTermsControl::writeTerms(sys_seconds time, double stampValue, FrequencyPlan plan,
                                              corrections::ErrorTerms terms)
{
    // The handed-over write holds the control: it runs even when its caller lets the control go.
    auto write = std::make_shared<Write>(Write{time, stampValue, std::move(plan), std::move(terms)});
    std::shared_ptr<FileMemorySystemTermsControl> self = shared_from_this();
    executeAsync(m_executor, self, [self, write] { self->enqueue(std::move(*write)); });
}

void FileMemorySystemTermsControl::enqueue(Write write)
{
    // The write sits behind a shared pointer, so copying the queued closure does not copy the term
    // vectors.
    auto queued = std::make_shared<Write>(std::move(write));
    m_writes->enqueue([self = shared_from_this(), queued]() -> asio::awaitable<void> {
        try {
            co_await self->runWrite(std::move(*queued));
        } catch (const std::exception&) {
            // An exception that escapes runWrite still ends with an error and finished, so
            // observers waiting for the end are not left hanging.
            self->postError(SystemTermsError::TermsWriteFailed);
            self->post([](Observer* observer) { observer->finished(); });
        }
    });
}

asio::awaitable<void> FileMemorySystemTermsControl::runWrite(Write write)
{
    // This local reference keeps the memory alive across the awaited write, even if setFileMemory
    // is called in the meantime.
    const std::shared_ptr<IVnaFileMemory> memory = m_fileMemory;
    if (!memory) {
        postError(SystemTermsError::MemoryUnavailable);
        co_return;
    }
    std::optional<corrections::FrequencyAxis> axis = corrections::io::copyFrequencyPlan(write.plan);
    if (!axis || corrections::io::pointCount(*axis) == 0) {
        postError(SystemTermsError::InvalidTerms);
        co_return;
    }
    const bool withTransmission = m_options.storesTransmissionTerms;
    corrections::io::PortTermsMap ports =
        corrections::io::portTermsFromErrorTerms(std::move(write.terms), withTransmission);
    if (ports.empty()) {
        postError(SystemTermsError::InvalidTerms);
        co_return;
    }
    // The count is taken now because the axis is moved away when the correction is built below.
    const std::size_t points = corrections::io::pointCount(*axis);
    const std::int32_t kind = withTransmission ? 2 : 1;
    for (auto& [port, terms] : ports) {
        // Each term vector needs one value per frequency point: with 201 points, an er of 200
        // values rejects the whole request, not just that port. The et vector is required only
        // when transmission terms are stored.
        const bool sized = terms.ed.size() == points && terms.er.size() == points &&
                           terms.es.size() == points &&
                           (!withTransmission || (terms.et && terms.et->size() == points));
        if (!sized) {
            postError(SystemTermsError::InvalidTerms);
            co_return;
        }
        // Every port receives the same stamp. The double value is narrowed to float, and the time
        // becomes a count of seconds since the epoch.
        terms.reading = static_cast<float>(write.stampValue);
        terms.time = write.time.time_since_epoch().count();
        terms.kind = kind;
    }
    std::optional<corrections::io::SystemTerms> correction =
        corrections::io::makeSystemTerms(std::move(*axis), std::move(ports));
    if (!correction) {
        postError(SystemTermsError::InvalidTerms);
        co_return;
    }
    // Started is announced only after all checks have passed, just before the files are touched.
    post([](Observer* observer) { observer->started(); });
    post([](Observer* observer) { observer->progressChanged(0); });
    std::vector<std::string> written;
    const std::error_code error =
        co_await corrections::io::writeSystemTermsFiles(memory.get(), *correction, &written);
    if (error) {
        // What the failure left: the files written before it stay, the older port files are gone, and the
        // device keeps the terms it had until the write is repeated.
        std::cerr << "The system terms were not stored: " << error.message() << "; written before the failure: ";
        for (std::size_t i = 0; i < written.size(); ++i)
            std::cerr << (i ? ", " : "") << written[i];
        std::cerr << (written.empty() ? "none" : "") << std::endl;
        // An invalid_argument from the writer blames the data, so it is reported as InvalidTerms;
        // any other code counts as a failed write.
        postError(error == std::errc::invalid_argument ? SystemTermsError::InvalidTerms
                                                       : SystemTermsError::TermsWriteFailed);
        post([](Observer* observer) { observer->finished(); });
        co_return;
    }
    // The callback is optional and runs only after the files were written, before the final
    // progress and finished events are posted.
    if (m_onTermsWritten)
        m_onTermsWritten(*correction);
    post([](Observer* observer) { observer->progressChanged(100); });
    post([](Observer* observer) { observer->finished(); });
}

} // namespace sdk::service
