// Adapters of the pipeline's containers to the mathematics' data-provider interface, without
// copying: S-parameters by port pair, and reference and test receivers by active port.
#pragma once

#include <dud/core/channels/channelstage.h>
#include <netcalc/network/idataprovider.h>

namespace dud::core {

class AbstractSDataProvider : public vna::IDataProvider
{
public:
    explicit AbstractSDataProvider(int portCount) : m_portCount(portCount) {}
    int portsCount() const override { return m_portCount; }
    // The first index is the test port, the second the active port; an absent pair throws
    // std::out_of_range.
    std::span<std::complex<double>> operator()(int i, int j) override;
    std::span<const std::complex<double>> operator()(int i, int j) const override;

protected:
    virtual const SParameterTable& data() const = 0;
    virtual SParameterTable& data() = 0;

private:
    int m_portCount;
};

class SDataProvider : public AbstractSDataProvider
{
public:
    SDataProvider(SParameterTable& table, int portCount) : AbstractSDataProvider(portCount), m_table(table) {}

protected:
    const SParameterTable& data() const override { return m_table; }
    SParameterTable& data() override { return m_table; }

private:
    SParameterTable& m_table;
};

class SDataProviderHolder : public AbstractSDataProvider
{
public:
    SDataProviderHolder(SParameterTable table, int portCount)
        : AbstractSDataProvider(portCount), m_table(std::move(table))
    {}

protected:
    const SParameterTable& data() const override { return m_table; }
    SParameterTable& data() override { return m_table; }

private:
    SParameterTable m_table;
};

class TRDataProviderBase : public vna::IDataProvider
{
public:
    explicit TRDataProviderBase(ReceiverData* data) : m_data(data) {}
    int portsCount() const override;

protected:
    ReceiverData* m_data;
};

// (receiver, active port) -> the reference receiver list of that receiver in that port's response.
class RDataProvider : public TRDataProviderBase
{
public:
    using TRDataProviderBase::TRDataProviderBase;
    std::span<std::complex<double>> operator()(int i, int j) override;
    std::span<const std::complex<double>> operator()(int i, int j) const override;
};

class TDataProvider : public TRDataProviderBase
{
public:
    using TRDataProviderBase::TRDataProviderBase;
    std::span<std::complex<double>> operator()(int i, int j) override;
    std::span<const std::complex<double>> operator()(int i, int j) const override;
};

} // namespace dud::core
