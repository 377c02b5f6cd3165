// The failure with which a background file save finishes its future.
#pragma once

#include <QException>
#include <QString>

namespace dud::core {

class FileWriteError : public QException
{
public:
    explicit FileWriteError(QString path)
        : m_path(std::move(path)), m_what(QStringLiteral("Unable to write file %1").arg(m_path).toUtf8())
    {}

    const QString& path() const { return m_path; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    FileWriteError* clone() const override { return new FileWriteError(*this); }

private:
    QString m_path;
    QByteArray m_what;
};

} // namespace dud::core
