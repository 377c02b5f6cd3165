// The report document of the Office Open XML word-processing format (.docx): the template's main
// document, relationships and styles parts are edited as DOM trees, every other part is copied,
// and the added images are stored as "word/media/image<N>.png".
#pragma once

#include <dud/core/files/templatereport.h>

#include <QDomDocument>
#include <QIODevice>
#include <QList>

#include <memory>

namespace dud::core {

class DocxImageWriter;

class DocxTemplate : public ITemplateReport
{
    Q_OBJECT

public:
    DocxTemplate();
    ~DocxTemplate() override;
    DocxTemplate(const DocxTemplate&) = delete;
    DocxTemplate& operator=(const DocxTemplate&) = delete;

    static QString defaultTemplatePath();
    // The template with the "<Model>", "<SerialNum>" and "<Image>" placeholders that ships with the
    // program, read in place of a template of the default name that the user does not have.
    static QString shippedTemplatePath();
    // The shown size in EMU of an image of that physical size, scaled into 170 x 255 mm.
    static QSize displaySize(int widthMM, int heightMM);

    bool open(const QString& templatePath) override;
    bool openDefault();
    // Written to a temporary file beside the output and renamed over it once complete.
    bool save(const QString& outputPath) override;
    bool replace(const QStringList& keys, const QVariant& value) override;
    bool replace(const QString& key, const QVariant& value) override;
    bool insertImage(const QPixmap& image, const QStringList& keys) override;
    bool appendImage(const QPixmap& image) override;
    QString errorString() const override { return m_errorText; }

private:
    void reset();
    void setError(const QString& message);
    bool isValid();
    bool replaceAt(const QString& key, const QVariant& value, bool reportMissing);
    bool insertImageAt(QDomNode textNode, const QPixmap& image);
    bool writeArchive(QIODevice* device);

    QString m_templatePath;
    QString m_errorText;
    QDomDocument m_documentXml;
    QDomElement m_documentRoot;
    QDomDocument m_relationshipsXml;
    QDomElement m_relationshipsRoot;
    QDomDocument m_stylesXml;
    QDomElement m_stylesRoot;
    QList<QPixmap> m_images;
    quint32 m_imageCount = 0;
    std::unique_ptr<DocxImageWriter> m_imageWriter;
};

} // namespace dud::core
