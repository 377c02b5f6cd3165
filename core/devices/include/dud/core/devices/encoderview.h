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
    Q_PROPERTY(bool available READ available NOTIFY encoderChanged)

public:
    EncoderView() : EncoderView(nullptr) {}
    explicit EncoderView(QObject* parent);
    ~EncoderView() override;

    // Follows the encoder, or none (null).
    void setEncoder(devices::IEncoder* encoder);
    devices::IEncoder* encoder() const;
    bool available() const { return !m_encoder.isNull(); }

signals:
    void encoderChanged();

private:
    QPointer<QObject> m_encoder;
};

} // namespace dud::core
