// Touchstone and CSV export and recall, and the notifier of CSV exports.
#pragma once

#include <QObject>

namespace dud::core {

namespace notifications {
// Provides three QObjects around file export: one keeps a port count and announces its changes,
// one has no state of its own, and a notifier ties that second object to a notification center.
class NotificationCenter;
}

class TouchstoneManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int portCount READ portCount NOTIFY portCountChanged)

public:
    TouchstoneManager()
        : TouchstoneManager(nullptr)
    {}
    explicit TouchstoneManager(QObject* parent)
        : QObject(parent)
    {}
    ~TouchstoneManager() override = default;

    int portCount() const { return m_portCount; }
    void setPortCount(int count)
    {
        // An equal count returns before the signal, so bindings that write the same value back
        // cannot loop: from the initial 0, two calls with 2 emit once.
        if (count == m_portCount)
            return;
        // Stored before the signal, so that slots reading portCount() see the new count.
        m_portCount = count;
        emit portCountChanged();
    }

signals:
    void portCountChanged();

private:
    int m_portCount = 0;
};

class CSVManager : public QObject
{
    Q_OBJECT

public:
    CSVManager()
        : CSVManager(nullptr)
    {}
    explicit CSVManager(QObject* parent)
        : QObject(parent)
    {}
    ~CSVManager() override = default;
};

class CsvExportNotifier : public QObject
{
    Q_OBJECT

public:
    // Declares the channel "csv-export".
    CsvExportNotifier(notifications::NotificationCenter* center, CSVManager* manager, QObject* parent = nullptr);
    ~CsvExportNotifier() override = default;

private:
    // Plain pointers next to an optional QObject parent: neither object is kept alive by being
    // held here.
    notifications::NotificationCenter* m_center;
    CSVManager* m_manager;
};

} // namespace dud::core
