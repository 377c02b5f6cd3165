// The failure with which a background file save finishes its future.
#pragma once

#include <dud/utils/savefile.h>

#include <QException>
#include <QString>

namespace dud::core {

class FileWriteError : public QException
{
public:
    explicit FileWriteError(QString path, utils::FileSaveError reason = utils::FileSaveError::CannotWrite)
        : m_path(std::move(path)), m_reason(reason), m_what(utils::fileSaveErrorText(reason, m_path).toUtf8())
    {}

    const QString& path() const { return m_path; }
    // Why the file was not written: the disk is full, or another failure.
    utils::FileSaveError reason() const { return m_reason; }
    const char* what() const noexcept override { return m_what.constData(); }
    void raise() const override { throw *this; }
    FileWriteError* clone() const override { return new FileWriteError(*this); }

private:
    QString m_path;
    utils::FileSaveError m_reason;
    QByteArray m_what;
};

} // namespace dud::core
