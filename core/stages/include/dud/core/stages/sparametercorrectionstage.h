// S-parameter correction: per port pair no correction, a system corrector or a user corrector.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/core/calibration/icorrector.h>
#include <dud/utils/guarded.h>

#include <atomic>
#include <optional>

namespace dud::core {

// Keeps a table of S-parameters, corrected per port pair according to the type recorded for that
// pair. A change from the stage before enters chainImpl, and the work is split into a part without
// user correction and a part that applies the user correctors and extends the same list of
// changes. Correctors and switches are replaced through requests; readers take the results through
// guards. Data, user correctors and system correctors each have a mutex of their own.
class SParameterCorrectionStage : public ChannelMathProcessingStage
{
    Q_OBJECT

public:
    enum ParameterCorrectionType : std::int32_t
    {
        None = 0,
        System = 1,
        User = 2
    };
    using Correctors = std::vector<std::shared_ptr<ICorrector>>;
    using ListGuard = utils::RGuard<const QList<std::complex<double>>, std::recursive_mutex>;
    using TermsGuard = utils::RGuard<const vna::ErrorTerms, std::recursive_mutex>;

    SParameterCorrectionStage(int portsCount, QObject* parent = nullptr);

    ChannelStageContext generateContext() const override;

    QFuture<void> requestEnableSystemCorrection(bool enabled);
    QFuture<void> requestEnableUserCorrection(bool enabled);
    QFuture<void> requestSetSystemCorrectors(const Correctors& correctors);
    QFuture<void> requestSetUserCorrectors(const Correctors& correctors);

    bool isSystemCorrectionEnabled() const { return m_systemEnabled.load(); }
    bool isUserCorrectionEnabled() const { return m_userEnabled.load(); }
    // The pointers are plain and share no ownership: they stay valid only while something else,
    // such as the stage's own list, still holds the correctors.
    std::vector<const ICorrector*> enabledSystemCorrectors() const;
    std::optional<TermsGuard> getApplicableTerms(const vna::ScanPorts& ports) const;
    // The term of the first user corrector of the pair, with the user-corrector lock held;
    // nothing (and nothing locked) when there is none or it lacks the term.
    std::optional<ListGuard> termData(vna::ErrorTerms::TermType type, const vna::ScanPorts& ports) const;
    ParameterCorrectionType correctionType(const vna::ScanPorts& ports) const;

    bool contains(const vna::ScanPorts& ports) const;
    ListGuard data(const vna::ScanPorts& ports) const;

    // Takes the data and the user correctors together; std::lock avoids a deadlock with a thread
    // that takes the two in the other order. The system correctors' mutex is not included.
    void lock() const { std::lock(m_dataMutex, m_userMutex); }
    // std::try_lock returns -1 when it got both mutexes, otherwise the index of the one that
    // failed (0 for the data, 1 for the user correctors), having released what it had taken.
    bool try_lock() const { return std::try_lock(m_dataMutex, m_userMutex) == -1; }
    void unlock() const
    {
        m_dataMutex.unlock();
        m_userMutex.unlock();
    }

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

signals:
    void systemCorrectionEnabledChanged();
    void userCorrectionEnabledChanged();
    void userCorrectorsChanged();
    void systemCorrectorsChanged();

private:
    std::vector<ChangeDescription> chainImpl(const ChangeDescription& change) override;
    template <class Change>
    QFuture<void> requestChange(Change change, void (SParameterCorrectionStage::*changed)());
    void updateParameterCorrectionTypes();
    bool useUserCorrection() const;
    bool shouldApplySystemCorrection(const std::shared_ptr<ICorrector>& corrector) const;
    Correctors findReadySystemCorrectors(int activePort, const Correctors& list) const;
    Correctors findReadyUserCorrectors(int activePort, const Correctors& list) const;
    std::vector<ChangeDescription> updateDataWithoutUserCorrection(const ChangeDescription& change);
    void applyUserCorrection(const ChangeDescription& change, std::vector<ChangeDescription>& result);
    bool validPair(const vna::ScanPorts& ports) const;
    // Returns a reference, so the type of a pair can be assigned through it as well as read.
    ParameterCorrectionType& typeOf(const vna::ScanPorts& ports);

    const int m_portsCount;
    std::atomic<bool> m_systemEnabled{true};
    mutable std::recursive_mutex m_userMutex;
    Correctors m_userCorrectors;
    mutable std::recursive_mutex m_systemMutex;
    Correctors m_systemCorrectors;
    std::atomic<bool> m_userEnabled{true};
    std::vector<ParameterCorrectionType> m_types;
    // Recursive, so a thread holding the stage through lock() can still take a ListGuard from
    // data().
    mutable std::recursive_mutex m_dataMutex;
    mutable SParameterTable m_table;
};

} // namespace dud::core
