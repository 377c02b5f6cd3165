/*
 * Gives its users one lasting object in front of an encoder that can be replaced or vanish. Reads
 * and writes go straight to the current encoder and its change signals are passed on; without one,
 * reads give false or 0 and writes do nothing.
 */
#include <dud/core/devices/encoderview.h>

#include <dud/devices/controls.h>

namespace dud::core {

EncoderView::EncoderView(QObject* parent) : QObject(parent) {}

EncoderView::~EncoderView() = default;

void EncoderView::setEncoder(devices::IEncoder* encoder)
{
    if (m_encoder.data() == encoder)
        return;
    // Removes all connections from the old encoder to this view, including the one to destroyed,
    // so its later end raises no signals here.
    if (m_encoder)
        m_encoder->disconnect(this);
    m_encoder = encoder;
    if (m_encoder) {
        connect(m_encoder, &devices::IEncoder::enabledChanged, this, &EncoderView::enabledChanged);
        connect(m_encoder, &devices::IEncoder::startChanged, this, &EncoderView::startChanged);
        connect(m_encoder, &devices::IEncoder::stepChanged, this, &EncoderView::stepChanged);
        connect(m_encoder, &devices::IEncoder::counterChanged, this, &EncoderView::counterChanged);
        // The guarded pointer is null by the time this runs.
        connect(m_encoder, &QObject::destroyed, this, &EncoderView::emitAll);
    }
    // The values may differ between the old and the new encoder, so listeners are told to read
    // them all again.
    emitAll();
}

devices::IEncoder* EncoderView::encoder() const
{
    return m_encoder.data();
}

void EncoderView::emitAll()
{
    emit isSupportedChanged();
    emit enabledChanged();
    emit startChanged();
    emit stepChanged();
    // The only signal here that carries its value; without an encoder it sends 0.
    emit counterChanged(counter());
}

bool EncoderView::enabled() const
{
    return m_encoder ? m_encoder->enabled() : false;
}

int EncoderView::start() const
{
    return m_encoder ? m_encoder->start() : 0;
}

int EncoderView::step() const
{
    return m_encoder ? m_encoder->step() : 0;
}

int EncoderView::counter() const
{
    return m_encoder ? m_encoder->counter() : 0;
}

void EncoderView::setEnabled(bool enabled)
{
    if (m_encoder)
        m_encoder->setEnabled(enabled);
}

void EncoderView::setStart(int start)
{
    if (m_encoder)
        m_encoder->setStart(start);
}

void EncoderView::setStep(int step)
{
    if (m_encoder)
        m_encoder->setStep(step);
}

void EncoderView::apply()
{
    if (m_encoder)
        m_encoder->reset();
}

} // namespace dud::core

#include <dud/core/devices/moc_encoderview.cpp>
