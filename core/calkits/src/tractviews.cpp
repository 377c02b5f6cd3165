#include <dud/core/calkits/tractviews.h>

#include <netcalc/standards/tract.h>

#include <QtGlobal>

#include <algorithm>
#include <cmath>

namespace dud::core {

void ITractView::setOffsetLoss(double loss)
{
    vna::cstd::ITract* tract = backTract();
    if (tract == nullptr || qFuzzyCompare(tract->offsetLoss(), loss))
        return;
    tract->setOffsetLoss(loss);
    emit offsetLossChanged(loss);
}

void ITractView::setOffsetDelay(double delay)
{
    vna::cstd::ITract* tract = backTract();
    if (tract == nullptr || qFuzzyCompare(tract->offsetDelay(), delay))
        return;
    tract->setOffsetDelay(delay);
    emit offsetDelayChanged(delay);
}

double ITractView::offsetLoss() const
{
    const vna::cstd::ITract* tract = backTract();
    return tract != nullptr ? tract->offsetLoss() : 0.0;
}

double ITractView::offsetDelay() const
{
    const vna::cstd::ITract* tract = backTract();
    return tract != nullptr ? tract->offsetDelay() : 0.0;
}

CoaxialTractView::CoaxialTractView(vna::cstd::CoaxialTract* tract) : m_tract(tract) {}

double CoaxialTractView::offsetZ0() const
{
    return m_tract != nullptr ? m_tract->offsetZ0() : 0.0;
}

void CoaxialTractView::setOffsetZ0(double z0)
{
    if (m_tract == nullptr || qFuzzyCompare(m_tract->offsetZ0(), z0))
        return;
    m_tract->setOffsetZ0(z0);
    emit offsetZ0Changed(z0);
}

void CoaxialTractView::setTract(vna::cstd::CoaxialTract* tract)
{
    if (tract == m_tract)
        return;
    m_tract = tract;
    emit backTractChanged();
}

vna::cstd::ITract* CoaxialTractView::backTract() const
{
    return m_tract;
}

WaveguideTractView::WaveguideTractView(vna::cstd::WaveguideTract* tract) : m_tract(tract) {}

double WaveguideTractView::heightWidthRatio() const
{
    return m_tract != nullptr ? m_tract->heightWidthRatio() : 0.0;
}

double WaveguideTractView::cutoffFrequency() const
{
    return m_tract != nullptr ? m_tract->cutoffFrequency() : 0.0;
}

void WaveguideTractView::setHeightWidthRatio(double ratio)
{
    if (m_tract == nullptr || qFuzzyCompare(m_tract->heightWidthRatio(), ratio))
        return;
    m_tract->setHeightWidthRatio(ratio);
    emit heightWidthRatioChanged(ratio);
}

void WaveguideTractView::setCutoffFrequency(double frequency)
{
    if (m_tract == nullptr || qFuzzyCompare(m_tract->cutoffFrequency(), frequency))
        return;
    m_tract->setCutoffFrequency(frequency);
    emit cutoffFrequencyChanged(frequency);
}

void WaveguideTractView::setTract(vna::cstd::WaveguideTract* tract)
{
    if (tract == m_tract)
        return;
    m_tract = tract;
    emit backTractChanged();
}

vna::cstd::ITract* WaveguideTractView::backTract() const
{
    return m_tract;
}

} // namespace dud::core

#include <dud/core/calkits/moc_tractviews.cpp>
