// The failure with which a file export finishes its future when what it would write is not measured.
#pragma once

#include <QException>
#include <QString>

namespace dud::core {

class UnmeasuredDataError : public QException
{
public:
    // What measures the values: a whole sweep (the one value named, or the file's values), or
    // nothing that sweeps as they are set up. Each caller tells it in its own words, the window by
    // its controls, a remote client by its commands.
    enum class Remedy
    {
        None,
        SweepMeasuresIt,
        SweepMeasuresThem
    };

    // `reason`: what is not measured and why, for the user.
    explicit UnmeasuredDataError(QString reason, Remedy remedy = Remedy::None)
        : m_reason(std::move(reason)), m_remedy(remedy), m_what(m_reason.toUtf8())
    {}

    const QString& reason() const { return m_reason; }
    Remedy remedy() const { return m_remedy; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    UnmeasuredDataError* clone() const override { return new UnmeasuredDataError(*this); }

private:
    QString m_reason;
    Remedy m_remedy;
    QByteArray m_what;
};

} // namespace dud::core
