// The behaviour shared by the small plug-ins that the host's tests load for real. Each plug-in
// leaves a trace in properties of the application object, which the test reads back:
// "pluginEvents" (list of "init:<name>" and "stop:<name>") and "pluginArguments" (last map seen).
#pragma once

#include <modhost/iplugin.h>
#include <modhost/objectpool.h>

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QVariant>

#include <stdexcept>

class FakePlugin : public Modhost::IPlugin
{
public:
    enum class Behaviour
    {
        Start,
        Refuse,
        Throw
    };

    FakePlugin(const QString& name, Behaviour behaviour) : m_name(name), m_behaviour(behaviour) {}

    ~FakePlugin() override { record(QStringLiteral("stop:") + m_name); }

    bool initialize(const Modhost::PluginContext& context, const QMap<QString, QString>& arguments,
                    QString* errorString) override
    {
        QVariantMap seen;
        for (auto it = arguments.cbegin(); it != arguments.cend(); ++it)
            seen.insert(it.key(), it.value().isNull() ? QVariant() : QVariant(it.value()));
        qApp->setProperty("pluginArguments", seen);
        qApp->setProperty("pluginModel", QVariant::fromValue<QObject*>(context.pluginsModel));
        switch (m_behaviour) {
        case Behaviour::Refuse:
            *errorString = QStringLiteral("refused by ") + m_name;
            return false;
        case Behaviour::Throw:
            throw std::runtime_error("thrown by plug-in");
        case Behaviour::Start:
            break;
        }
        record(QStringLiteral("init:") + m_name);
        if (context.pool) {
            auto* lent = new QObject(this);
            lent->setObjectName(m_name);
            context.pool->add(lent);
        }
        return true;
    }

private:
    static void record(const QString& event)
    {
        if (!qApp)
            return;
        QStringList events = qApp->property("pluginEvents").toStringList();
        events.append(event);
        qApp->setProperty("pluginEvents", events);
    }

    QString m_name;
    Behaviour m_behaviour;
};
