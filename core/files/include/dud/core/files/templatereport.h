// A report document filled from a template: placeholders replaced by values or images, images
// appended at the end, written as a new document. The template itself is never changed.
#pragma once

#include <QObject>
#include <QPixmap>
#include <QStringList>
#include <QVariant>

namespace dud::core {

class ITemplateReport : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~ITemplateReport() override = default;

    virtual bool open(const QString& templatePath) = 0;
    virtual bool save(const QString& outputPath) = 0;
    // The keys are tried in order; the first one found takes the value.
    virtual bool replace(const QStringList& keys, const QVariant& value) = 0;
    virtual bool replace(const QString& key, const QVariant& value) = 0;
    // At the first placeholder found, or appended when there is none.
    virtual bool insertImage(const QPixmap& image, const QStringList& keys) = 0;
    virtual bool appendImage(const QPixmap& image) = 0;
    virtual QString errorString() const = 0;

signals:
    void error(const QString& message);
};

} // namespace dud::core
