// The data-source file of a static or memory trace: its abscissa and values as a Qt data stream
// (version 2 written, versions 1 and 2 read).
#pragma once

#include <QList>
#include <QString>

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

class QDataStream;

namespace dud::units {
enum class UnitType;
}
namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

class StaticDataSource;

struct DataSourceRecord
{
    std::vector<double> points;
    double min = 0;
    double max = 0;
    std::int32_t count = 0;
    std::int32_t abscissaUnitType = 1;
    std::int32_t distributionType = 3;
    std::int32_t dataUnitType = 0;
    QList<std::complex<double>> values;

    friend bool operator==(const DataSourceRecord&, const DataSourceRecord&) = default;
};

DataSourceRecord makeDataSourceRecord(vna::IAbscissa& abscissa, units::UnitType dataUnit,
                                      const QList<std::complex<double>>& values);
DataSourceRecord makeDataSourceRecord(const StaticDataSource& source);
// Through a temporary file and a rename; false when the file cannot be written.
bool writeDataSourceRecord(const DataSourceRecord& record, const QString& path);
// The default record for a missing, unreadable, damaged or newer file.
DataSourceRecord readDataSourceRecord(const QString& path);
// The abscissa the record describes.
std::shared_ptr<vna::IAbscissa> makeAbscissa(const DataSourceRecord& record);

QDataStream& operator<<(QDataStream& stream, const DataSourceRecord& record);
// A damaged stream (status not Ok, counts beyond the bytes left) leaves the default record.
QDataStream& operator>>(QDataStream& stream, DataSourceRecord& record);

} // namespace dud::core
