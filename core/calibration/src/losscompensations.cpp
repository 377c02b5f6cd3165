/*
 * Holds a list of frequency and loss pairs as a Qt list model, and reads or writes it as files.
 * The model wraps its row changes in the begin and end calls that Qt requires, so attached views
 * stay in step, and then emits countChanged. Loading goes through two helpers that return a
 * complete list or nothing; the model swaps its entries only on success. The text format can be
 * saved and loaded, while Touchstone data is only imported and converted to loss in dB.
 */
#include <dud/core/calibration/losscompensations.h>
#include <dud/utils/namedfile.h>

#include <netcalc/touchstone/touchstone.h>

#include <QFile>
#include <QRegularExpression>
#include <dud/utils/savefile.h>
#include <QTextStream>

#include <algorithm>
#include <cmath>

namespace dud::core {

LossCompensationsModel::LossCompensationsModel(QObject* parent) : QAbstractListModel(parent) {}

void LossCompensationsModel::setEntries(QList<Entry> entries)
{
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
    emit countChanged();
}

void LossCompensationsModel::addEntry(double frequency, double loss)
{
    const int row = count();
    beginInsertRows({}, row, row);
    m_entries.append({frequency, loss});
    endInsertRows();
    emit countChanged();
}

void LossCompensationsModel::updateEntry(int row, double frequency, double loss)
{
    if (row < 0 || row >= count())
        return;
    // The exact comparison keeps an edit that changes nothing from emitting dataChanged.
    Entry& entry = m_entries[row];
    if (entry.frequency == frequency && entry.loss == loss)
        return;
    entry = {frequency, loss};
    emit dataChanged(index(row), index(row), {FrequencyRole, LossRole});
}

void LossCompensationsModel::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows({}, row, row);
    m_entries.removeAt(row);
    endRemoveRows();
    emit countChanged();
}

// Removes rows in contiguous runs, so views get one removal per run instead of one per row. Rows
// {2, 5, 4, 2} become 5, 4, 2 after sorting and dropping duplicates; then 4 to 5 is removed,
// followed by 2.
void LossCompensationsModel::removeAtRows(QList<int> rows)
{
    if (rows.isEmpty())
        return;
    // Descending order matters: removing the higher rows first leaves the lower indices valid. It
    // also puts duplicates side by side, which std::unique needs.
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    qsizetype i = 0;
    while (i < rows.size()) {
        // A run of consecutive rows, highest first.
        qsizetype j = i;
        while (j + 1 < rows.size() && rows[j + 1] == rows[j] - 1)
            ++j;
        const int highest = rows[i];
        const int lowest = rows[j];
        if (lowest >= 0 && highest < count()) {
            beginRemoveRows({}, lowest, highest);
            m_entries.remove(lowest, highest - lowest + 1);
            endRemoveRows();
        }
        i = j + 1;
    }
    emit countChanged();
}

void LossCompensationsModel::clear()
{
    if (m_entries.isEmpty())
        return;
    beginResetModel();
    m_entries.clear();
    endResetModel();
    emit countChanged();
}

bool LossCompensationsModel::saveToFile(const QString& filePath) const
{
    return LossCompensationsLctIO::save(filePath, m_entries);
}

// A failed load returns false and leaves the current entries in place, with no signal sent.
bool LossCompensationsModel::loadFromFile(const QString& filePath)
{
    auto entries = LossCompensationsLctIO::load(filePath);
    if (!entries)
        return false;
    setEntries(std::move(*entries));
    return true;
}

bool LossCompensationsModel::loadFromS2p(const QString& filePath)
{
    auto entries = LossCompensationsS2pIO::load(filePath);
    if (!entries)
        return false;
    setEntries(std::move(*entries));
    return true;
}

int LossCompensationsModel::rowCount(const QModelIndex& parent) const
{
    // The list is flat, so a valid parent, meaning an actual row, has no children.
    return parent.isValid() ? 0 : count();
}

QVariant LossCompensationsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= count())
        return {};
    if (role == FrequencyRole)
        return m_entries[index.row()].frequency;
    if (role == LossRole)
        return m_entries[index.row()].loss;
    return {};
}

QHash<int, QByteArray> LossCompensationsModel::roleNames() const
{
    return {{FrequencyRole, "frequency"}, {LossRole, "loss"}};
}

// ---- ".lct" ----

namespace {

// The next non-empty trimmed line, or nothing at the end of the file.
std::optional<QString> nextLine(QTextStream& stream)
{
    while (!stream.atEnd()) {
        QString line = stream.readLine().trimmed();
        if (!line.isEmpty())
            return line;
    }
    return std::nullopt;
}

// Reads the number from one indexed line, provided the index in the brackets is the expected one.
// "Loss[1]=0.5" gives 0.5 for index 1 and nothing for index 0, so lines that are missing or out of
// order make the load fail.
std::optional<double> indexedValue(const std::optional<QString>& line, const QRegularExpression& pattern,
                                   int index)
{
    if (!line)
        return std::nullopt;
    const auto match = pattern.match(*line);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong stored = match.captured(1).toULongLong(&ok);
    if (!ok || stored != static_cast<qulonglong>(index))
        return std::nullopt;
    const double value = match.captured(2).toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

// Parses strictly: header, count, then a frequency line and a loss line for each index from 0. Any
// deviation gives nothing rather than a partial list, though blank lines and surrounding spaces
// are skipped by nextLine().
std::optional<QList<LossCompensationsModel::Entry>> LossCompensationsLctIO::load(const QString& path)
{
    const auto file = utils::openNamedFile(path, utils::fileLimits::textTable, QIODevice::Text);
    if (!file)
        return std::nullopt;
    QTextStream stream(file->get());
    // An empty optional differs from any string, so a file without content is refused here as
    // well.
    if (nextLine(stream) != QStringLiteral("[Loss Compensation]"))
        return std::nullopt;
    static const QRegularExpression countPattern(QStringLiteral("^Count=(\\d+)$"));
    static const QRegularExpression frequencyPattern(QStringLiteral("^Frequency\\[(\\d+)\\]=(.+)$"));
    static const QRegularExpression lossPattern(QStringLiteral("^Loss\\[(\\d+)\\]=(.+)$"));
    const auto countLine = nextLine(stream);
    if (!countLine)
        return std::nullopt;
    const auto countMatch = countPattern.match(*countLine);
    if (!countMatch.hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong count = countMatch.captured(1).toULongLong(&ok);
    // The limit is checked on the wide unsigned value, before the loop narrows the count to int.
    if (!ok || count > static_cast<qulonglong>(MaxEntries))
        return std::nullopt;
    QList<LossCompensationsModel::Entry> entries;
    // Room grows with the lines actually read, not with the stored count.
    for (int i = 0; i < static_cast<int>(count); ++i) {
        const auto frequency = indexedValue(nextLine(stream), frequencyPattern, i);
        if (!frequency)
            return std::nullopt;
        const auto loss = indexedValue(nextLine(stream), lossPattern, i);
        if (!loss)
            return std::nullopt;
        entries.append({*frequency, *loss});
    }
    // Anything but blank lines after the last entry means that the count and the content disagree.
    if (nextLine(stream))
        return std::nullopt;
    return entries;
}

// Writes the layout that load() expects, so header, key names and line order must change in both
// together. Numbers get up to 15 significant digits: 1234567890.5 is kept exactly, but a double
// that needs 17 digits can come back slightly different.
bool LossCompensationsLctIO::save(const QString& path, const QList<LossCompensationsModel::Entry>& entries)
{
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    stream << "[Loss Compensation]\n"
           << "Count=" << entries.size() << "\n";
    for (qsizetype i = 0; i < entries.size(); ++i) {
        stream << "Frequency[" << i << "]=" << QString::number(entries[i].frequency, 'g', 15) << "\n";
        stream << "Loss[" << i << "]=" << QString::number(entries[i].loss, 'g', 15) << "\n";
    }
    // The text stream buffers, so it is flushed before its status is checked; a write error then
    // prevents the commit.
    stream.flush();
    return stream.status() == QTextStream::Ok && file.commit().has_value();
}

// Takes the transmission from the first to the second port as loss. Ports count from zero, so
// element (1, 0) is S21, and a network with fewer than two ports is refused.
std::optional<QList<LossCompensationsModel::Entry>> LossCompensationsS2pIO::load(const QString& path)
{
    const auto data = Touchstone::read(path, touchstone::Format::Real_Imaginary);
    if (!data || !data->network.isValid() || data->network.portCount() < 2)
        return std::nullopt;
    const auto& network = data->network;
    QList<LossCompensationsModel::Entry> entries;
    entries.reserve(network.pointsCount());
    for (int i = 0; i < network.pointsCount(); ++i) {
        const auto s21 = network(1, 0, i);
        // This is the squared magnitude, hence the factor 10 below and not 20. An S21 of 0.1 gives
        // 0.01 and so 20 dB of loss; a magnitude above 1 gives a negative loss.
        const double power = s21.real() * s21.real() + s21.imag() * s21.imag();
        // The logarithm of zero would be minus infinity, so when both parts are at most 1e-12 in
        // size a fixed loss of 200 dB is used.
        const bool zero = std::abs(s21.real()) <= 1e-12 && std::abs(s21.imag()) <= 1e-12;
        entries.append({network.frequency(i), zero ? 200.0 : -10.0 * std::log10(power)});
    }
    return entries;
}

} // namespace dud::core

#include <dud/core/calibration/moc_losscompensations.cpp>
