#include <dud/core/devices/encoderview.h>

#include <dud/devices/controls.h>

namespace dud::core {

EncoderView::EncoderView(QObject* parent) : QObject(parent) {}

EncoderView::~EncoderView() = default;

void EncoderView::setEncoder(devices::IEncoder* encoder)
{
    if (m_encoder.data() == encoder)
        return;
    m_encoder = encoder;
    emit encoderChanged();
}

devices::IEncoder* EncoderView::encoder() const
{
    return static_cast<devices::IEncoder*>(m_encoder.data());
}

} // namespace dud::core
