// QML view of the selected analyzer's encoder.
#pragma once

#include <QObject>
#include <QPointer>

namespace dud::devices {
class IEncoder;
}

namespace dud::core {

class EncoderView : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool isSupported READ isSupported NOTIFY isSupportedChanged)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(int start READ start WRITE setStart NOTIFY startChanged)
    Q_PROPERTY(int step READ step WRITE setStep NOTIFY stepChanged)
    Q_PROPERTY(int counter READ counter NOTIFY counterChanged)

public:
    EncoderView() : EncoderView(nullptr) {}
    explicit EncoderView(QObject* parent);
    ~EncoderView() override;

    // Follows the encoder, or none (null).
    void setEncoder(devices::IEncoder* encoder);
    devices::IEncoder* encoder() const;

    bool isSupported() const { return !m_encoder.isNull(); }
    // Read from the encoder each time; false or 0 without one.
    bool enabled() const;
    int start() const;
    int step() const;
    int counter() const;
    // Passed to the encoder, whose own change signal comes back; nothing without one.
    void setEnabled(bool enabled);
    void setStart(int start);
    void setStep(int step);
    // Resets the encoder's counter.
    Q_INVOKABLE void apply();

signals:
    void isSupportedChanged();
    void enabledChanged();
    void startChanged();
    void stepChanged();
    void counterChanged(int counter);

private:
    void emitAll();

    QPointer<devices::IEncoder> m_encoder;
};

} // namespace dud::core
