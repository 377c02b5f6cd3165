// Turns the point pairs that the user clicks on a diagram into Max or Min limit lines of the
// active trace; the lines of the drawing stay out of the test until it is finished.
#pragma once

#include <dud/core/tracetests/tracelimitline.h>

#include <QPointF>
#include <QPointer>

#include <vector>

namespace dud::core {

class TraceLimitLineController;
class TraceView;

class TraceLimitLineDrawingController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool drawing READ drawing NOTIFY drawingChanged)
    Q_PROPERTY(int drawedCount READ drawedCount NOTIFY drawedCountChanged)

public:
    explicit TraceLimitLineDrawingController(QObject* parent = nullptr);
    ~TraceLimitLineDrawingController() override;

    bool drawing() const { return m_limitTest != nullptr; }
    int drawedCount() const { return static_cast<int>(m_drawnLines.size()); }

    Q_INVOKABLE void start(dud::core::TraceView* trace, dud::core::TraceLimitEnums::TraceLimitType limitType);
    Q_INVOKABLE void pushLine(QPointF start, QPointF end);
    Q_INVOKABLE void finish();
    Q_INVOKABLE void cancel();

signals:
    void drawingChanged();
    void drawedCountChanged();

private:
    void reset();

    TraceView* m_trace = nullptr;
    TraceLimitLineController* m_limitTest = nullptr;
    TraceLimitLine::Type m_limitType = TraceLimitLine::Type::Max;
    std::vector<QMetaObject::Connection> m_connections;
    std::vector<TraceLimitLine*> m_drawnLines;
};

} // namespace dud::core
