// What the limit, peak and ripple tests share: one pass/fail flag per point of the trace's
// abscissa, the enabled and failed states, the connection to the trace's output, and the reruns
// when the test is switched on or its configuration changes.
#pragma once

#include <dud/not_null.h>
#include <dud/utils/segment.h>

#include <QList>
#include <QObject>

#include <vector>

class QSettings;

namespace dud::objkit {
class ListModelBase;
}

namespace dud::core {

class IDataOutput;

class BaseTraceTest : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ isEnabled WRITE setIsEnabled NOTIFY isEnabledChanged)
    Q_PROPERTY(bool failed READ isFailed NOTIFY isFailedChanged)

public:
    explicit BaseTraceTest(dud::not_null<IDataOutput*> output);
    ~BaseTraceTest() override;

    bool isEnabled() const { return m_enabled; }
    void setIsEnabled(bool enabled);
    bool isFailed() const { return m_failed; }
    const std::vector<bool>& testResult() const { return m_testResult; }
    int failedPointCount() const { return m_failedPointCount; }

    void setDataOutput(dud::not_null<IDataOutput*> output);

    // Tests the points of the segment, which lies within the test result.
    virtual void runTest(const utils::Segment& segment) = 0;
    virtual void save(QSettings& settings) const = 0;
    virtual void recall(QSettings& settings) = 0;

signals:
    void dataOutputChanged();
    void isEnabledChanged();
    void isFailedChanged();
    void testResultChanged(dud::utils::Segment segment);

protected:
    const IDataOutput* traceOutput() const { return m_output; }
    void setIsFailed(bool failed);
    utils::Segment fullSegment() const { return {0, static_cast<int>(m_testResult.size())}; }

    virtual void rerunTest();
    // Overrides call this version first.
    virtual void connectDataOutput(IDataOutput* output);
    // Reruns on size changes and on changes of the watched roles (or of unnamed roles).
    void connectCollectionChanges(objkit::ListModelBase& model, const QList<int>& roles);

    void fillTestData(const utils::Segment& segment, bool value);
    utils::Segment segmentToTest(const utils::Segment& segment);
    void updateFailureState();
    void updatePointFailure(int index);

private:
    void onAbscissaChanged();
    void onEnabledChanged();

    IDataOutput* m_output;
    std::vector<bool> m_testResult;
    int m_failedPointCount = 0;
    bool m_fullSegmentPending = false;
    bool m_enabled = false;
    bool m_failed = false;
};

} // namespace dud::core
