// A catalogue installed while the test runs (after the libraries loaded): it translates every
// text of the named contexts (every context when none are named) as "<context>text". Texts that
// must be translated once at load time do not change when it arrives.
#pragma once

#include <QCoreApplication>
#include <QStringList>
#include <QTranslator>

namespace dud::test {

class LateTranslator : public QTranslator
{
public:
    explicit LateTranslator(QStringList contexts = {}) : m_contexts(std::move(contexts))
    {
        QCoreApplication::installTranslator(this);
    }
    ~LateTranslator() override { QCoreApplication::removeTranslator(this); }

    QString translate(const char* context, const char* sourceText, const char* = nullptr, int = -1) const override
    {
        const QString name = QString::fromLatin1(context);
        m_asked.append(name);
        if (!m_contexts.isEmpty() && !m_contexts.contains(name))
            return {};
        return QLatin1Char('<') + name + QLatin1Char('>') + QString::fromUtf8(sourceText);
    }
    bool isEmpty() const override { return false; }

    // The contexts asked for so far, in order.
    QStringList asked() const { return m_asked; }

private:
    QStringList m_contexts;
    mutable QStringList m_asked;
};

} // namespace dud::test
