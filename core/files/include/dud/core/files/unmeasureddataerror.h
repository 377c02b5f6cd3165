// The failure with which a file export finishes its future when what it would write is not measured.
#pragma once

#include <QException>
#include <QString>

namespace dud::core {

class UnmeasuredDataError : public QException
{
public:
    // `reason`: what is not measured and why, for the user.
    explicit UnmeasuredDataError(QString reason) : m_reason(std::move(reason)), m_what(m_reason.toUtf8()) {}

    const QString& reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    UnmeasuredDataError* clone() const override { return new UnmeasuredDataError(*this); }

private:
    QString m_reason;
    QByteArray m_what;
};

} // namespace dud::core
