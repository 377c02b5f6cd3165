/*
 * Shared set-up for the QML tests. A suite calls selectStyle before its first engine exists, each
 * engine then gets the stub modules through prepareEngine, and createQml builds objects from
 * source text. Warnings can be placed around such steps to collect what they log.
 */
#pragma once

// Selects the style the way the application does, once per test program.
#include <dud/controls/skinsetplugin.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickStyle>
#include <QStringList>
#include <QtGlobal>
#include <gtest/gtest.h>

#include <memory>

namespace dud::test {

inline void selectStyle()
{
    // A function-local static runs the lambda at the first call and skips it later; the style must
    // be set before QML that imports Qt Quick Controls is loaded.
    static const bool done = [] {
        qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");
        QQuickStyle::setStyle(QStringLiteral("dud.controls"));
        QQuickStyle::setFallbackStyle(QStringLiteral("Material"));
        dud::controls::SkinsetPlugin::registerTypes();
        return true;
    }();
    (void)done;
}

// Warnings written while it lives.
class Warnings
{
public:
    Warnings()
    {
        s_list.clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
            if (type >= QtWarningMsg)
                s_list.append(text);
        });
    }
    ~Warnings() { qInstallMessageHandler(m_previous); }
    const QStringList& list() const { return s_list; }

private:
    // Static because a message handler is a plain function pointer and its lambda can capture
    // nothing. Instances therefore share the list, and constructing another one clears it.
    static inline QStringList s_list;
    QtMessageHandler m_previous;
};

inline void prepareEngine(QQmlEngine& engine)
{
    engine.addImportPath(QStringLiteral(SKINSET_TEST_STUBS));
}

inline std::unique_ptr<QObject> createQml(QQmlEngine& engine, const QByteArray& qml, QString* errors = nullptr)
{
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("file:///skinset_test.qml")));
    // Null when the source has errors. The caller owns the object and must destroy it before the
    // engine.
    std::unique_ptr<QObject> object(component.create());
    if (errors)
        *errors = component.errorString();
    return object;
}

} // namespace dud::test
