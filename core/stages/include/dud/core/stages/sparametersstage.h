// S-parameter assembly: the quotient of each test receiver by the source port's reference receiver.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <dud/utils/guarded.h>

namespace dud::core {

// Turns receiver changes into S-parameter changes: chainImpl takes one change description and
// returns those for the next stage, while the values stay in the table and are read through
// data().
class SParametersStage : public ChannelMathProcessingStage
{
    Q_OBJECT

public:
    using ListGuard = utils::RGuard<const QList<std::complex<double>>, std::recursive_mutex>;

    explicit SParametersStage(QObject* parent = nullptr);

    ChannelStageContext generateContext() const override;
    bool contains(const vna::ScanPorts& ports) const;
    ListGuard data(const vna::ScanPorts& ports) const;

public slots:
    void handleEvent(const std::shared_ptr<dud::pipe::Event>& event) override;

private:
    std::vector<ChangeDescription> chainImpl(const ChangeDescription& change) override;

    // Mutable and recursive, so const readers can lock it, even repeatedly on one thread.
    mutable std::recursive_mutex m_mutex;
    mutable SParameterTable m_table;
};

} // namespace dud::core
