// Writes the trace data of a channel to a CSV file on a pool thread: an optional stimulus
// column, then one or two columns per trace in the chosen format, with an optional header of
// the date and the column titles.
#pragma once

#include <dud/core/files/channelfileparts.h>

#include <netcalc/csv/csvenums.h>
#include <netcalc/csv/csvoptions.h>

#include <QFuture>
#include <QLocale>
#include <QObject>

#include <complex>
#include <memory>
#include <utility>

namespace dud::vna {
class IAbscissa;
}

namespace dud::core {

class TraceView;

class CSVManager : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE("dud/core/channelset/channel.h")
    Q_PROPERTY(bool showHeader READ showHeader WRITE setShowHeader NOTIFY showHeaderChanged)
    Q_PROPERTY(bool showStimulus READ showStimulus WRITE setShowStimulus NOTIFY showStimulusChanged)
    Q_PROPERTY(dud::vna::csv::Scope scope READ scope WRITE setScope NOTIFY scopeChanged)
    Q_PROPERTY(dud::vna::csv::Format format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(dud::vna::csv::DecimalSeparator decimalSeparator READ decimalSeparator WRITE
                   setDecimalSeparator NOTIFY decimalSeparatorChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)

public:
    enum class ExportError
    {
        None = 0,
        AbscissaMismatch = 1,
        // The file could not be created or written.
        WriteFailed = 2,
    };
    Q_ENUM(ExportError)

    CSVManager() : CSVManager(nullptr) {}
    explicit CSVManager(QObject* parent);
    // `locale` is the one the Local decimal separator follows.
    CSVManager(const QLocale& locale, QObject* parent);
    ~CSVManager() override;

    bool showHeader() const { return m_options.showHeader; }
    void setShowHeader(bool show);
    bool showStimulus() const { return m_options.showStimulus; }
    void setShowStimulus(bool show);
    vna::csv::Scope scope() const { return m_options.scope; }
    void setScope(vna::csv::Scope scope);
    vna::csv::Format format() const { return m_options.format; }
    void setFormat(vna::csv::Format format);
    vna::csv::DecimalSeparator decimalSeparator() const { return m_decimalSeparator; }
    void setDecimalSeparator(vna::csv::DecimalSeparator separator);
    int progress() const { return m_progress; }

    // The options as the next save hands them to the writer (columns and header of the last one).
    const vna::csv::WriteOptions& exportOptions() const { return m_options; }

    // Gathers the columns and titles here and writes them on a pool thread. A finished, canceled
    // future when there is nothing to save or the traces' abscissas do not fit together; a
    // future that finishes with an exception when the file cannot be written.
    QFuture<void> requestSaveDataToCSV(const QString& filePath, const ChannelFileParts& channel);
    Q_INVOKABLE QFuture<void> requestSaveDataToCSV(const QString& filePath, dud::core::Channel* channel);
    // The error that a save of the channel would meet.
    ExportError checkExportError(const ChannelFileParts& channel) const;
    ExportError checkExportError(Channel* channel) const;
    // The two cells of a value in the dB-angle format: -200 dB at a magnitude of at most 1e-10,
    // and the angle in degrees, 0 for a value at zero.
    static std::pair<double, double> dbAngle(std::complex<double> value);

signals:
    void showHeaderChanged();
    void showStimulusChanged();
    void scopeChanged();
    void formatChanged();
    void decimalSeparatorChanged();
    void progressChanged(int value);
    // reason: why a write failed (the disk is full, or another failure); empty for the other errors.
    void saveFailed(dud::core::CSVManager::ExportError error, const QString& reason = {});
    void saveSucceeded(const QString& filePath);

private:
    void onDecimalSeparatorChanged();
    void setProgress(int value);
    std::shared_ptr<vna::IAbscissa> exportAbscissa(const ChannelFileParts& channel) const;
    std::shared_ptr<vna::IAbscissa> commonAbscissa(const ChannelFileParts& channel) const;
    std::vector<TraceView*> scopeTraces(const ChannelFileParts& channel) const;
    std::vector<std::vector<double>> makeColumns(const ChannelFileParts& channel,
                                                 const std::shared_ptr<vna::IAbscissa>& abscissa) const;
    QList<QString> makeColumnTitles(const ChannelFileParts& channel,
                                    const std::shared_ptr<vna::IAbscissa>& abscissa) const;

    vna::csv::WriteOptions m_options;
    vna::csv::DecimalSeparator m_decimalSeparator = vna::csv::DecimalSeparator::Local;
    QLocale m_locale;
    int m_progress = 0;
};

} // namespace dud::core
