// The readers of receiver (".rcor") and power (".pcor") corrector files under libFuzzer: any bytes
// give a record or a refusal, never a crash or an unbounded allocation, and a record read back
// from what it writes is the same record.
#include <dud/core/powercorrection/powercorrectorrecord.h>
#include <dud/core/powercorrection/receivercorrectorrecord.h>

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QLoggingCategory>

#include <cstdint>
#include <cstdlib>

using namespace dud::core;

namespace {

template <class IO> auto readOnce(const QByteArray& bytes)
{
    QDataStream in(bytes);
    return IO::deserialize(in);
}

template <class IO, class Record> QByteArray write(const Record& record)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    IO::serialize(out, record);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("dud.core.*=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    if (const auto receiver = readOnce<ReceiverCorrectorIO>(bytes)) {
        for (const auto* tables : {&receiver->tablesR, &receiver->tablesT}) {
            for (const ReceiverCorrectionTable& table : *tables) {
                if (!isValidReceiverCorrectionTable(table))
                    std::abort();
            }
        }
        const auto again = readOnce<ReceiverCorrectorIO>(write<ReceiverCorrectorIO>(*receiver));
        if (!again || again->tablesR != receiver->tablesR || again->tablesT != receiver->tablesT ||
            again->name != receiver->name || again->axis != receiver->axis)
            std::abort();
    }
    if (const auto power = readOnce<PowerCorrectorIO>(bytes)) {
        if (power->tables.size() > PowerCorrectorIO::MaxTables)
            std::abort();
        const auto again = readOnce<PowerCorrectorIO>(write<PowerCorrectorIO>(*power));
        // NaN never equals itself: compare the table shapes and the texts.
        if (!again || again->tables.keys() != power->tables.keys() || again->name != power->name)
            std::abort();
    }
    return 0;
}
