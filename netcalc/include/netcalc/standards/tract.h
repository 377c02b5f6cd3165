#pragma once
// Offset transmission lines in front of a standard's termination.

#include <cmath>
#include <complex>

namespace dud::vna::cstd {

struct TractParameters
{
    double attenuation = 0.0;       // alpha*l, nepers over the offset length
    double phaseShift = 0.0;        // beta*l, radians
    std::complex<double> impedance; // characteristic impedance Zc
};

struct CoaxialTractOffset
{
    double loss = 0.0;  // ohm/s
    double delay = 0.0; // s
    double z0 = 50.0;   // ohm
};

struct WaveguideTractOffset
{
    double loss = 0.0;
    double delay = 0.0;
};

class ITract
{
public:
    virtual ~ITract() = default;
    virtual double offsetLoss() const = 0;
    virtual double offsetDelay() const = 0;
    virtual void setOffsetLoss(double loss) = 0;
    virtual void setOffsetDelay(double delay) = 0;
    virtual TractParameters calculate(double frequency) const = 0;
};

class CoaxialTract : public ITract
{
public:
    explicit CoaxialTract(const CoaxialTractOffset& offset);

    double offsetLoss() const override { return loss_; }
    double offsetDelay() const override { return delay_; }
    void setOffsetLoss(double loss) override { loss_ = loss; }
    void setOffsetDelay(double delay) override { delay_ = delay; }
    double offsetZ0() const { return z0_; }
    void setOffsetZ0(double z0) { z0_ = z0; }

    // Skin-effect loss; the impedance is not a number at f = 0 (the loss term divides by omega).
    TractParameters calculate(double frequency) const override;

private:
    double loss_;
    double delay_;
    double z0_;
};

class WaveguideTract : public ITract
{
public:
    WaveguideTract(const WaveguideTractOffset& offset, double heightWidthRatio, double cutoffFrequency);

    double offsetLoss() const override { return loss_; }
    double offsetDelay() const override { return delay_; }
    void setOffsetLoss(double loss) override { loss_ = loss; }
    void setOffsetDelay(double delay) override { delay_ = delay; }
    double heightWidthRatio() const { return heightWidthRatio_; }
    void setHeightWidthRatio(double ratio) { heightWidthRatio_ = ratio; }
    double cutoffFrequency() const { return cutoffFrequency_; }
    void setCutoffFrequency(double frequency) { cutoffFrequency_ = frequency; }

    // Not a number below the cutoff frequency.
    TractParameters calculate(double frequency) const override;

private:
    double loss_;
    double delay_;
    double heightWidthRatio_;
    double cutoffFrequency_;
};

// exp(re + j im), NaN in, NaN out.
inline std::complex<double> exponential(double re, double im)
{
    const double magnitude = std::exp(re);
    return {magnitude * std::cos(im), magnitude * std::sin(im)};
}

// Reflection at the input of a tract terminated by gammaLoad, referred to impedance z.
std::complex<double> offsetReflection(const TractParameters& tract, std::complex<double> gammaLoad, double z);
// Transmission through a tract between two ports of impedance z.
std::complex<double> offsetTransmission(const TractParameters& tract, double z);

} // namespace dud::vna::cstd
