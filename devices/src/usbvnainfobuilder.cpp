/*
 * Turns a model picked from a list and a typed serial number into the information object of a USB
 * analyzer. The list is filled once, at construction, from the SDK's analyzer models and remembers
 * which entry is active. build() reads that entry and the serial text, checks both and only then
 * replaces the last result and signals it, so a refused build leaves the previous result in place.
 */
#include <dud/devices/deviceidspecification.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/usbvnainfobuilder.h>

#include <sdk/models.h>

namespace dud::devices {
namespace {

QStringList analyzerCodes()
{
    QStringList codes;
    for (const auto& model : sdk::models::analyzerModels()) {
        codes.append(QString::fromStdString(std::string(model)));
    }
    return codes;
}

} // namespace

// The start index is taken from m_models, as the parameter has been moved from by then; m_models
// must therefore be declared before m_active.
SupportedModelsModel::SupportedModelsModel(QStringList models, QObject* parent)
    : QAbstractListModel(parent), m_models(std::move(models)), m_active(m_models.isEmpty() ? -1 : 0)
{}

void SupportedModelsModel::setActiveIndex(int index)
{
    // -1 is accepted and means that no model is active: with two models the range is -1 to 1.
    if (index < -1 || index >= m_models.size() || index == m_active) {
        return;
    }
    m_active = index;
    emit activeIndexChanged();
}

QString SupportedModelsModel::activeModel() const
{
    return m_active >= 0 && m_active < m_models.size() ? m_models[m_active] : QString();
}

int SupportedModelsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_models.size());
}

QVariant SupportedModelsModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || index.row() < 0 || index.row() >= m_models.size()) {
        return {};
    }
    return m_models[index.row()];
}

QHash<int, QByteArray> SupportedModelsModel::roleNames() const
{
    return {{Qt::DisplayRole, "display"}};
}

UsbVnaInfoBuilder::UsbVnaInfoBuilder(QObject* parent)
    : QObject(parent), m_models(std::make_unique<SupportedModelsModel>(analyzerCodes()))
{}

UsbVnaInfoBuilder::~UsbVnaInfoBuilder() = default;

void UsbVnaInfoBuilder::setDeviceManager(DeviceManager* manager)
{
    if (m_manager == manager) {
        return;
    }
    m_manager = manager;
    emit deviceManagerChanged();
}

void UsbVnaInfoBuilder::setSerial(const QString& serial)
{
    if (m_serial == serial) {
        return;
    }
    m_serial = serial;
    emit serialChanged();
}

bool UsbVnaInfoBuilder::build()
{
    const QString model = m_models->activeModel();
    if (!DeviceIdSpecification::isValidModel(model)) {
        return false;
    }
    unsigned serial = 0;
    const QString text = m_serial.trimmed();
    // The text of anySerialNumber() skips the check and leaves the number at 0.
    if (text != anySerialNumber()) {
        if (!DeviceIdSpecification::isValidSerial(text)) {
            return false;
        }
        serial = text.toUInt();
    }
    m_last = std::make_unique<UsbVnaDeviceInfo>(model, serial);
    emit lastBuildedChanged();
    return true;
}

} // namespace dud::devices

#include <dud/devices/moc_usbvnainfobuilder.cpp>
