/*
 * Gives blocking file operations on top of the SDK's completion-based file memory control. The
 * methods share one path: lock the control, check that it is available, start the operation with a
 * completion from CompletionBridge, and wait for its result. The completion converts SDK types to
 * Qt types, and failures come back as text in the unexpected side. The bridge starts out with a
 * cancelled error, which is the answer if the SDK lets the completion go uncalled.
 */
#include <dud/rigctl/completionbridge.h>
#include <dud/rigctl/sdkfilememorycontrol.h>

#include <algorithm>

namespace dud::devices::service {

namespace {

// The fields are filled by position, so the order name, size, index has to match the SDK struct.
sdk::service::IFileMemoryControl::FileInfo toSdkFileInfo(const IFileMemoryControl::FileInfo& file)
{
    return {file.name.toStdString(), file.size, file.index};
}

// Only the message text survives; callers cannot tell errors apart by code.
std::unexpected<QString> fileMemoryError(std::error_code error)
{
    return std::unexpected(QString::fromStdString(error.message()));
}

// The SDK dropped the completion without calling it.
std::unexpected<QString> fileMemoryDropped()
{
    return std::unexpected(
        QString::fromStdString(std::make_error_code(std::errc::operation_canceled).message()));
}

} // namespace

SdkFileMemoryControl::SdkFileMemoryControl(ReacquiringControl<sdk::service::IFileMemoryControl> control)
    : m_control(std::move(control))
{}

QString SdkFileMemoryControl::unavailableText()
{
    return QStringLiteral("File memory control is unavailable");
}

std::expected<QList<IFileMemoryControl::FileInfo>, QString> SdkFileMemoryControl::fileList()
{
    using Result = std::expected<QList<FileInfo>, QString>;
    // The lock object lives until the method returns, so access to the control is held through the
    // wait below as well.
    const auto locked = m_control.lock();
    // A control can be present and still not be available; both cases give the caller the same
    // text.
    if (!locked || !locked->isAvailable())
        return std::unexpected(unavailableText());
    // The Result alias is also the declared return type of the completion lambda, which lets it
    // return either a list or an error.
    CompletionBridge<Result> bridge(fileMemoryDropped());
    locked->fileList(bridge.completion(
        [](std::vector<sdk::service::IFileMemoryControl::FileInfo> files, std::error_code error) -> Result {
            if (error)
                return fileMemoryError(error);
            // Converted here because the SDK's vector belongs to the completion and is gone after
            // it; the Qt list carries its own strings.
            QList<FileInfo> out;
            out.reserve(qsizetype(files.size()));
            for (const auto& f : files)
                out.append(FileInfo{QString::fromStdString(f.name), f.size, f.index});
            return out;
        }));
    return bridge.wait();
}

std::expected<IFileMemoryControl::SpaceInfo, QString> SdkFileMemoryControl::spaceInfo()
{
    using Result = std::expected<SpaceInfo, QString>;
    const auto locked = m_control.lock();
    if (!locked || !locked->isAvailable())
        return std::unexpected(unavailableText());
    CompletionBridge<Result> bridge(fileMemoryDropped());
    locked->spaceInfo(bridge.completion(
        [](sdk::service::IFileMemoryControl::SpaceInfo space, std::error_code error) -> Result {
            // The error is looked at before the amounts, so figures delivered along with a failure
            // are not passed on.
            if (error)
                return fileMemoryError(error);
            return SpaceInfo{space.firstAmount, space.secondAmount, space.total};
        }));
    return bridge.wait();
}

std::expected<QByteArray, QString> SdkFileMemoryControl::readFile(const FileInfo& file)
{
    using Result = std::expected<QByteArray, QString>;
    const auto locked = m_control.lock();
    if (!locked || !locked->isAvailable())
        return std::unexpected(unavailableText());
    CompletionBridge<Result> bridge(fileMemoryDropped());
    // The file is identified by name, size and index together, so pass an entry as fileList()
    // returned it.
    locked->readFile(toSdkFileInfo(file), bridge.completion([](std::vector<std::uint8_t> data,
                                                               std::error_code error) -> Result {
        if (error)
            return fileMemoryError(error);
        // QByteArray copies the bytes, so the vector may end with the completion. The explicit
        // size keeps zero bytes inside the file: the data 41 00 42 arrives as three bytes, not
        // one.
        return QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size()));
    }));
    return bridge.wait();
}

std::expected<void, QString> SdkFileMemoryControl::writeFile(const QString& name, const QByteArray& data)
{
    using Result = std::expected<void, QString>;
    const auto locked = m_control.lock();
    if (!locked || !locked->isAvailable())
        return std::unexpected(unavailableText());
    // The SDK takes ownership of a vector of unsigned bytes, so the data is copied first and the
    // caller's array stays untouched. Empty data gives an empty vector and the copy does nothing.
    std::vector<std::uint8_t> bytes(std::size_t(data.size()));
    std::copy(data.begin(), data.end(), reinterpret_cast<char*>(bytes.data()));
    CompletionBridge<Result> bridge(fileMemoryDropped());
    locked->writeFile(name.toStdString(), std::move(bytes),
                      bridge.completion([](std::error_code error) -> Result {
                          if (error)
                              return fileMemoryError(error);
                          // An empty initialiser for expected<void> means success.
                          return {};
                      }));
    return bridge.wait();
}

std::expected<void, QString> SdkFileMemoryControl::deleteFile(const FileInfo& file)
{
    using Result = std::expected<void, QString>;
    const auto locked = m_control.lock();
    if (!locked || !locked->isAvailable())
        return std::unexpected(unavailableText());
    CompletionBridge<Result> bridge(fileMemoryDropped());
    // The completion carries nothing but an error code, so success here says no more than that the
    // SDK reported none.
    locked->deleteFile(toSdkFileInfo(file), bridge.completion([](std::error_code error) -> Result {
        if (error)
            return fileMemoryError(error);
        return {};
    }));
    return bridge.wait();
}

} // namespace dud::devices::service
