// The analyzer's file memory as the device layer sees it: list, read, write and delete files, and the
// room left.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <expected>

namespace dud::devices::service {

class IFileMemoryControl
{
public:
    struct FileInfo
    {
        QString name;
        std::uint32_t size = 0;
        std::uint32_t index = 0;
    };
    struct SpaceInfo
    {
        std::uint64_t used = 0;
        std::uint64_t free = 0;
        std::uint64_t total = 0;
    };

    IFileMemoryControl() = default;
    IFileMemoryControl(const IFileMemoryControl&) = default;
    IFileMemoryControl& operator=(const IFileMemoryControl&) = default;
    virtual ~IFileMemoryControl() {}

    virtual std::expected<QList<FileInfo>, QString> fileList() = 0;
    virtual std::expected<SpaceInfo, QString> spaceInfo() = 0;
    virtual std::expected<QByteArray, QString> readFile(const FileInfo& file) = 0;
    virtual std::expected<void, QString> writeFile(const QString& name, const QByteArray& data) = 0;
    virtual std::expected<void, QString> deleteFile(const FileInfo& file) = 0;
};

} // namespace dud::devices::service
