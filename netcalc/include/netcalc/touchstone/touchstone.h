#pragma once
// Reads and writes Touchstone network-data files ("sNp"). The reader accepts version 1 files
// and the version 2 keyword syntax; the writer writes version 1 syntax with frequencies in
// hertz.

#include <netcalc/network/inetworkdata.h>
#include <netcalc/touchstone/readerror.h>
#include <netcalc/touchstone/touchstonedata.h>
#include <netcalc/touchstone/writeoptions.h>
#include <dud/utils/savefile.h>

#include <QString>

#include <expected>
#include <optional>
#include <string_view>

class QFileInfo;
class QTextStream;

namespace dud::utils {
class IProgressReporter;
} // namespace dud::utils

namespace dud {

namespace touchstone {
// What a file holds at most, told without reading its values: its ports and an upper bound of
// its points (each point is a frequency and 2·ports² numbers; every number token of its data
// lines is counted, noise records included).
struct Extent
{
    int ports = 0;
    qint64 points = 0;
};
} // namespace touchstone

class Touchstone
{
public:
    virtual ~Touchstone();

    // The extent of the file at `path`, from one pass over its bytes in a small buffer (nothing
    // the size of the file is held). Empty when that cannot be told: the file cannot be opened or
    // is not a plain file, its text needs decoding, or neither its name nor a "[Number of Ports]"
    // line gives the ports (the reading then says why).
    static std::optional<touchstone::Extent> extent(const QString& path);

    // `format` is the number-pair format the caller wants (Real_Imaginary gives complex
    // values). Empty when the file cannot be opened or its content is rejected.
    static std::optional<touchstone::TouchstoneData> read(const QString& path, touchstone::Format format);
    // The same reading, with the reason of a rejection.
    static std::expected<touchstone::TouchstoneData, touchstone::ReadError> readWithReason(
        const QString& path, touchstone::Format format);

    // Fails only when the file cannot be written (why: the disk is full, or another failure);
    // `reporter` may be null. The file is replaced only once every byte of the new one is on the disk.
    static std::expected<void, utils::FileSaveError> write(const QString& path, const INetworkData& data,
                                                           const touchstone::WriteOptions& options,
                                                           utils::IProgressReporter* reporter);
    static void write(QTextStream& stream, const INetworkData& data, const touchstone::WriteOptions& options,
                      utils::IProgressReporter* reporter);

private:
    static std::expected<touchstone::TouchstoneData, touchstone::ReadError> readFile(const QString& path,
                                                                                     touchstone::Format format);
    static int portCountFromFileName(const QString& path);
    static int portCountFromFileName(const QFileInfo& info);
    static std::expected<touchstone::TouchstoneData, touchstone::ReadError> readInternal(
        QTextStream& stream, int portCount, touchstone::Format format);
    static std::expected<touchstone::TouchstoneData, touchstone::ReadError> readBytes(
        std::string_view content, int portCount, touchstone::Format format);
    static std::expected<touchstone::TouchstoneData, touchstone::ReadError> parseContent(
        std::string_view content, int portCount, touchstone::Format format);
    // What the parser gave, turned into the result (defined with the reader).
    struct ReadParts;
    static std::expected<touchstone::TouchstoneData, touchstone::ReadError> assemble(ReadParts& parts,
                                                                                     touchstone::Format format);
};

} // namespace dud
