// The file memory over the SDK's file-memory control; every call waits for the device.
#pragma once

#include <dud/devices/reacquiringcontrol.h>
#include <dud/rigctl/ifilememorycontrol.h>

#include <sdk/filememorycontrol.h>

namespace dud::devices::service {

// Puts the file-memory interface over a control that is locked for use and may be absent. Failures
// travel as text in the error side of std::expected, so callers test the result before using it.
// Reading and deleting take a FileInfo, while writing takes just a name.
class SdkFileMemoryControl : public IFileMemoryControl
{
public:
    explicit SdkFileMemoryControl(ReacquiringControl<sdk::service::IFileMemoryControl> control);

    std::expected<QList<FileInfo>, QString> fileList() override;
    std::expected<SpaceInfo, QString> spaceInfo() override;
    std::expected<QByteArray, QString> readFile(const FileInfo& file) override;
    std::expected<void, QString> writeFile(const QString& name, const QByteArray& data) override;
    std::expected<void, QString> deleteFile(const FileInfo& file) override;

    static QString unavailableText();

private:
    ReacquiringControl<sdk::service::IFileMemoryControl> m_control;
};

} // namespace dud::devices::service
