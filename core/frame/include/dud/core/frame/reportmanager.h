// Report documents, images and printing of the selected analyzer's measurements.
#pragma once

#include <QObject>
#include <QPointer>

class QQmlEngine;

namespace dud::devices {
class VnaBase;
}

namespace dud::core {

class ReportManager : public QObject
{
    Q_OBJECT

public:
    ReportManager(QQmlEngine* engine, devices::VnaBase* vna, QObject* parent = nullptr);
    ~ReportManager() override;

    void setVna(devices::VnaBase* vna);
    devices::VnaBase* vna() const;

private:
    QQmlEngine* m_engine;
    QPointer<QObject> m_vna;
};

} // namespace dud::core
