// Saves the S-parameters a channel has measured as a Touchstone file on a pool thread, with
// the analyzer ports renumbered by the save mapping, and reads a Touchstone file back for a
// channel in two steps: the file against the analyzer, then the data against the channel.
#pragma once

#include <dud/core/files/channelfileparts.h>
#include <dud/core/files/portmapping.h>

#include <netcalc/touchstone/touchstonedata.h>
#include <netcalc/touchstone/touchstoneenums.h>
#include <netcalc/touchstone/writeoptions.h>

#include <QFuture>
#include <QObject>

#include <map>
#include <memory>
#include <optional>

namespace dud::objkit {
class SelectionCollection;
}

namespace dud::core {

class TraceView;

class TouchstoneManager : public QObject
{
    Q_OBJECT
    Q_MOC_INCLUDE(<dud / objkit / selectioncollection.h>)
    Q_MOC_INCLUDE("dud/core/channelset/channel.h")
    Q_PROPERTY(dud::touchstone::Format format READ format WRITE setFormat NOTIFY formatChanged)
    Q_PROPERTY(dud::touchstone::Separator separator READ separator WRITE setSeparator NOTIFY separatorChanged)
    Q_PROPERTY(dud::touchstone::DataRecallDestination recallDestination READ recallDestination WRITE
                   setRecallDestination NOTIFY recallDestinationChanged)
    Q_PROPERTY(int progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(dud::objkit::SelectionCollection* saveStorage READ saveStorage CONSTANT)
    Q_PROPERTY(
        dud::core::SavePortMappingCollection* saveMappingCollection READ saveMappingCollection CONSTANT)
    Q_PROPERTY(
        dud::core::RecallPortMappingCollection* recallMappingCollection READ recallMappingCollection CONSTANT)

public:
    TouchstoneManager() : TouchstoneManager(nullptr) {}
    explicit TouchstoneManager(QObject* parent);
    ~TouchstoneManager() override;

    touchstone::Format format() const { return m_format; }
    void setFormat(touchstone::Format format);
    touchstone::Separator separator() const { return m_separator; }
    void setSeparator(touchstone::Separator separator);
    touchstone::DataRecallDestination recallDestination() const { return m_recallDestination; }
    void setRecallDestination(touchstone::DataRecallDestination destination);
    int progress() const { return m_progress; }

    objkit::SelectionCollection* saveStorage() const { return m_saveStorage.get(); }
    SavePortMappingCollection* saveMappingCollection() const { return m_saveMapping.get(); }
    RecallPortMappingCollection* recallMappingCollection() const { return m_recallMapping.get(); }

    // The analyzer's port count: as many save check marks, and the recall mapping's limit.
    void setPortCount(int portCount);
    // The analyzer ports of the save mapping in the order of their file ports.
    QList<int> savedVnaPortsByFilePort() const;
    // The file path a save writes: "s<N>p" added when the chosen name has no suffix.
    QString completeFilePath(const QString& filePath) const;

    // Writes the channel's measured S-parameters of the selected ports on a pool thread. The
    // values are copied here, under the measurement's data lock, so the task never touches the
    // channel (which may be removed while the file is written). The future is finished at once
    // when no port is selected, and finishes with an exception when the file cannot be written.
    QFuture<void> requestSaveDataToTouchstone(const QString& filePath, const ChannelFileParts& channel);
    Q_INVOKABLE QFuture<void> requestSaveDataToTouchstone(const QString& filePath,
                                                          dud::core::Channel* channel);
    Q_INVOKABLE dud::touchstone::FileValidity recallDataFromTouchstone(const QString& filePath);
    touchstone::DataValidity checkRecallData(const ChannelFileParts& channel) const;
    Q_INVOKABLE dud::touchstone::DataValidity checkRecallData(dud::core::Channel* channel) const;
    // Hands the held data to the channel and drops it. False without data or without the
    // channel's hand-over (nothing consumed), and when the channel refused the data (then
    // `error` gets its text).
    bool recallDataToChannel(const ChannelFileParts& channel, touchstone::DataRecallStrategy strategy,
                             QString* error = nullptr);
    // The channel's error text when it could not take the data; empty otherwise.
    Q_INVOKABLE QString recallDataToChannel(dud::core::Channel* channel,
                                            dud::touchstone::DataRecallStrategy strategy);
    Q_INVOKABLE void clearRecallData();
    bool hasRecallData() const { return m_recallData.has_value(); }

signals:
    void formatChanged();
    void separatorChanged();
    void recallDestinationChanged();
    void progressChanged(int value);
    // A save that failed, with why for the user (the disk is full, or another failure); sent from
    // the save's thread.
    void saveFailed(const QString& message);

private:
    void setProgress(int value);
    std::map<int, int> savePortMap() const;
    std::map<int, int> recallPortMap() const;
    bool isTraceRecallable(const TraceController& traces, const TraceView* trace,
                           const std::map<int, int>& map) const;

    std::unique_ptr<objkit::SelectionCollection> m_saveStorage;
    std::unique_ptr<SavePortMappingCollection> m_saveMapping;
    std::unique_ptr<RecallPortMappingCollection> m_recallMapping;
    touchstone::Format m_format = touchstone::Format::Real_Imaginary;
    touchstone::Separator m_separator = touchstone::Separator::Space;
    int m_progress = 0;
    touchstone::DataRecallDestination m_recallDestination =
        touchstone::DataRecallDestination::ToActiveTraceMemory;
    std::optional<touchstone::TouchstoneData> m_recallData;
};

} // namespace dud::core
