// QML views of a standard's offset line: they edit the Netcalc tract that the standard's
// model owns and never own it themselves.
#pragma once

#include <QObject>

namespace dud::vna::cstd {
class ITract;
class CoaxialTract;
class WaveguideTract;
} // namespace dud::vna::cstd

namespace dud::core {

// The part that coaxial and waveguide lines have in common. It stores no tract: loss and delay
// belong to the tract that the derived class supplies through backTract().
class ITractView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double offsetLoss READ offsetLoss WRITE setOffsetLoss NOTIFY offsetLossChanged)
    Q_PROPERTY(double offsetDelay READ offsetDelay WRITE setOffsetDelay NOTIFY offsetDelayChanged)

public:
    using QObject::QObject;

    virtual void setOffsetLoss(double loss);
    virtual void setOffsetDelay(double delay);
    virtual double offsetLoss() const;
    virtual double offsetDelay() const;

signals:
    void offsetLossChanged(double loss);
    void offsetDelayChanged(double delay);
    void backTractChanged();

protected:
    // Both derived views can be built without a tract, so null has to be expected here.
    virtual vna::cstd::ITract* backTract() const = 0;
};

class CoaxialTractView : public ITractView
{
    Q_OBJECT
    Q_PROPERTY(double offsetZ0 READ offsetZ0 WRITE setOffsetZ0 NOTIFY offsetZ0Changed)

public:
    explicit CoaxialTractView(vna::cstd::CoaxialTract* tract = nullptr);

    double offsetZ0() const;
    void setOffsetZ0(double z0);
    // Points the view at another tract without taking ownership. Whoever replaces the tract in the
    // model has to pass the new one here.
    void setTract(vna::cstd::CoaxialTract* tract);

signals:
    void offsetZ0Changed(double z0);

protected:
    vna::cstd::ITract* backTract() const override;

private:
    // A plain pointer that is not cleared when the tract is destroyed, so the tract must outlive
    // its use here.
    vna::cstd::CoaxialTract* m_tract;
};

// QML can only read the ratio and the cutoff, as the properties have no WRITE; the setters are for
// C++ callers.
class WaveguideTractView : public ITractView
{
    Q_OBJECT
    Q_PROPERTY(double heightWidthRatio READ heightWidthRatio NOTIFY heightWidthRatioChanged)
    Q_PROPERTY(double cutoffFrequency READ cutoffFrequency NOTIFY cutoffFrequencyChanged)

public:
    explicit WaveguideTractView(vna::cstd::WaveguideTract* tract = nullptr);

    double heightWidthRatio() const;
    double cutoffFrequency() const;
    void setHeightWidthRatio(double ratio);
    void setCutoffFrequency(double frequency);
    void setTract(vna::cstd::WaveguideTract* tract);

signals:
    void heightWidthRatioChanged(double heightWidthRatio);
    void cutoffFrequencyChanged(double cutoffFrequency);

protected:
    vna::cstd::ITract* backTract() const override;

private:
    vna::cstd::WaveguideTract* m_tract;
};

} // namespace dud::core
