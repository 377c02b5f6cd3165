/*
 * Fills a .docx template with report values and pictures and writes the result as a new archive.
 * open() parses the document, relationships and styles parts into DOM trees, the replace and image
 * calls edit those trees in memory and queue the pictures, and save() walks the template archive a
 * second time to build the copy from edited trees, untouched entries and queued pictures. A
 * successful open() must therefore come first, and the template must still be readable when save()
 * runs. Failures return false; setError() stores the message and emits it.
 */
#include <dud/core/files/docxtemplate.h>
#include <dud/core/collections/statictables.h>
#include <dud/utils/namedfile.h>
#include <dud/utils/savefile.h>

#include "docximagewriter.h"

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryFile>

#include <cstdio>

namespace dud::core {

namespace {

// The parts that are held as trees between open() and writeArchive(). None marks an entry whose
// bytes are copied from the template, with the content types as the one entry that may still be
// changed on the way.
enum class Part
{
    None,
    Document,
    Relationships,
    Styles
};

// Which edited part an entry is; the relationships test comes first, as "document.xml.rels"
// does not end with "document.xml".
Part partOf(const QString& entryName)
{
    // Only the end of the name counts, so the folder does not matter:
    // "word/_rels/document.xml.rels" is Relationships.
    if (entryName.endsWith(QStringLiteral("document.xml.rels")))
        return Part::Relationships;
    if (entryName.endsWith(QStringLiteral("document.xml")))
        return Part::Document;
    if (entryName.endsWith(QStringLiteral("styles.xml")))
        return Part::Styles;
    return Part::None;
}

// What the archive reader's error code means for the user, in words: a file that is not a
// document archive at all (a picture or a text given the extension) or a damaged one, instead of
// the reader's bare number.
QString archiveErrorText(int code, const QString& path)
{
    // A path that ends in a slash has no file name; the whole path is shown then.
    const QString name = QFileInfo(path).fileName().isEmpty() ? path : QFileInfo(path).fileName();
    switch (code) {
    case UNZ_OPENERROR:
    case UNZ_BADZIPFILE:
        return QCoreApplication::translate("dud::core::DocxTemplate",
                                           "\"%1\" is not a Word document (.docx) or is damaged")
            .arg(name);
    case UNZ_CRCERROR:
        return QCoreApplication::translate("dud::core::DocxTemplate",
                                           "\"%1\" is damaged (a part of it does not match its checksum)")
            .arg(name);
    case UNZ_ERRNO:
        return QCoreApplication::translate("dud::core::DocxTemplate", "\"%1\" cannot be read").arg(name);
    default:
        return QCoreApplication::translate("dud::core::DocxTemplate",
                                           "\"%1\" cannot be read as a Word document (archive error %2)")
            .arg(name)
            .arg(code);
    }
}

// The first text node below `node`, depth-first in document order, whose value holds the key.
QDomNode findText(const QDomNode& node, const QString& key)
{
    // Each text node is tested alone, so a key must stand whole in one node. A key that a word
    // processor has split over two runs, such as "<Mod" and "el>", is not found.
    for (QDomNode child = node.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isText()) {
            if (child.nodeValue().contains(key))
                return child;
            continue;
        }
        if (QDomNode found = findText(child, key); !found.isNull())
            return found;
    }
    return {};
}

// The package's content types with a default for the png extension, which the added images
// need; a template without images (made by a word processor) usually lacks it. Unchanged when
// it is there already or the part does not parse.
QByteArray withPngContentType(const QByteArray& content)
{
    QDomDocument types;
    // Without namespace processing the tag names stay as written, prefix included, so the plain
    // name "Default" matches the unprefixed elements.
    if (!types.setContent(content, false))
        return content;
    const QDomNodeList defaults = types.elementsByTagName(QStringLiteral("Default"));
    for (int i = 0; i < defaults.size(); ++i) {
        if (defaults.at(i)
                .toElement()
                .attribute(QStringLiteral("Extension"))
                .compare(QLatin1String("png"), Qt::CaseInsensitive) == 0)
            return content;
    }
    QDomElement png = types.createElement(QStringLiteral("Default"));
    png.setAttribute(QStringLiteral("Extension"), QStringLiteral("png"));
    png.setAttribute(QStringLiteral("ContentType"), QStringLiteral("image/png"));
    // Inserted as the first child of the root, ahead of the entries that are there already.
    types.documentElement().insertBefore(png, types.documentElement().firstChild());
    return types.toByteArray(1);
}

// Starts a deflated entry in the archive being written. No password is given, so the checksum
// argument of 0 is not used. QuaZipNewInfo stamps the entry with the current time, not with the
// template's.
bool openEntry(QuaZipFile& entry, const QString& name)
{
    const QuaZipNewInfo info(name);
    return entry.open(QIODevice::WriteOnly, info, nullptr, 0, Z_DEFLATED, Z_DEFAULT_COMPRESSION);
}

} // namespace

DocxTemplate::DocxTemplate() : ITemplateReport(nullptr) {}

// Defaulted here, where the include of docximagewriter.h makes DocxImageWriter a complete type,
// which a std::unique_ptr needs in order to delete it.
DocxTemplate::~DocxTemplate() = default;

// A Qt resource path, so this template is built into the program. ReportManager only appends a
// picture to it and looks for no keys there.
QString DocxTemplate::defaultTemplatePath()
{
    return QStringLiteral("://resources/files/reports/empty.docx");
}

QString DocxTemplate::shippedTemplatePath()
{
    return QStringLiteral("://resources/files/reports/template.docx");
}

// Shrinks a size in millimetres to fit 170 by 255 with its proportions kept, then converts it at
// 36000 units per millimetre; a smaller picture is not enlarged. Example: 340 x 255 gives the
// scale min(1.0, 0.5) = 0.5, so 170 x 127.5 mm, returned as 6120000 x 4590000. The limit also
// keeps the products well inside the range of int.
QSize DocxTemplate::displaySize(int widthMM, int heightMM)
{
    double width = widthMM;
    double height = heightMM;
    if (width > 170 || height > 255) {
        const double scale = std::min(255.0 / height, 170.0 / width);
        width *= scale;
        height *= scale;
    }
    return {static_cast<int>(width * 36000), static_cast<int>(height * 36000)};
}

// Returns the object to the state before open(). The image writer goes along with the trees,
// because it holds references to them and would otherwise edit a template that is no longer the
// current one.
void DocxTemplate::reset()
{
    m_templatePath.clear();
    m_errorText.clear();
    m_documentXml = QDomDocument();
    m_relationshipsXml = QDomDocument();
    m_stylesXml = QDomDocument();
    m_documentRoot.clear();
    m_relationshipsRoot.clear();
    m_stylesRoot.clear();
    m_images.clear();
    m_imageCount = 0;
    m_imageWriter.reset();
}

// An empty message clears the stored text without emitting the signal.
void DocxTemplate::setError(const QString& message)
{
    m_errorText = message;
    if (!message.isEmpty())
        emit error(message);
}

// Besides testing, this reports: a false result has already stored and emitted the error.
// replaceAt() and save() rely on that and return without a message of their own.
bool DocxTemplate::isValid()
{
    // Without the relationships part an image could not be referenced: such a template is
    // refused like one without its document or styles.
    if (!m_documentXml.isNull() && !m_stylesXml.isNull() && !m_relationshipsXml.isNull() &&
        !m_relationshipsXml.elementsByTagName(QStringLiteral("Relationships")).isEmpty())
        return true;
    setError(tables::reportMessage(tables::ReportMessage::UnableToOpenTemplate));
    return false;
}

bool DocxTemplate::openDefault()
{
    return open(defaultTemplatePath());
}

// Loads a template in one pass over the archive. Only the three edited parts are kept in memory;
// the other entries are read again by writeArchive() from the stored path.
bool DocxTemplate::open(const QString& templatePath)
{
    reset();
    // Named by the user: only a regular file within the limit is opened (a FIFO would hold the
    // window until a writer came).
    const auto file = utils::openNamedFile(templatePath, utils::fileLimits::reportTemplate);
    if (!file) {
        setError(tables::reportMessage(tables::ReportMessage::FailedToOpenTemplateFile)
                     .arg(utils::namedFileErrorText(file.error(), templatePath)));
        return false;
    }
    QuaZip archive(file->get());
    if (!archive.open(QuaZip::mdUnzip)) {
        setError(tables::reportMessage(tables::ReportMessage::FailedToOpenTemplateFile)
                     .arg(archiveErrorText(archive.getZipError(), templatePath)));
        return false;
    }
    if (!archive.goToFirstFile()) {
        setError(tables::reportMessage(tables::ReportMessage::UnableToOpenTemplate));
        return false;
    }
    do {
        const QString name = archive.getCurrentFileName();
        // Entries with "image" anywhere in their path are counted, and the numbering of added
        // pictures goes on from this count.
        if (name.contains(QStringLiteral("image")))
            ++m_imageCount;
        const Part part = partOf(name);
        // In a do-while loop, continue jumps to the condition, so goToNextFile() still moves the
        // archive on.
        if (part == Part::None)
            continue;
        QuaZipFile entry(&archive);
        if (!entry.open(QIODevice::ReadOnly)) {
            setError(tables::reportMessage(tables::ReportMessage::FailedToOpenFile)
                         .arg(name, archiveErrorText(entry.getZipError(), templatePath)));
            return false;
        }
        QDomDocument parsed;
        if (!parsed.setContent(entry.readAll(), false)) {
            setError(tables::reportMessage(tables::ReportMessage::IncorrectFileStructure).arg(name));
            return false;
        }
        // The entry reads through the archive's current file, so it is closed before the archive
        // moves to the next one.
        entry.close();
        switch (part) {
        case Part::Document:
            // QDom objects are references to a shared tree: an edit made through m_documentRoot
            // shows when m_documentXml is serialised by writeArchive().
            m_documentXml = parsed;
            m_documentRoot = parsed.documentElement();
            break;
        case Part::Relationships:
            m_relationshipsXml = parsed;
            m_relationshipsRoot = parsed.documentElement();
            break;
        case Part::Styles:
            m_stylesXml = parsed;
            m_stylesRoot = parsed.documentElement();
            break;
        case Part::None:
            break;
        }
    } while (archive.goToNextFile());
    archive.close();

    if (!isValid()) {
        // reset() clears the error text, so the message is carried over it. It is assigned
        // directly, because setError() in isValid() has emitted it once already.
        const QString message = m_errorText;
        reset();
        m_errorText = message;
        return false;
    }
    // Created only now that both trees are final; a null writer thus means that no template is
    // open, which the image methods test. The path is likewise set only for a template that passed
    // the checks.
    m_imageWriter = std::make_unique<DocxImageWriter>(m_documentXml, m_relationshipsXml);
    m_templatePath = templatePath;
    return true;
}

bool DocxTemplate::replace(const QString& key, const QVariant& value)
{
    return replaceAt(key, value, true);
}

// Tries the keys in order and stops at the first that can be replaced. Single misses stay silent,
// and one message covers the whole list.
bool DocxTemplate::replace(const QStringList& keys, const QVariant& value)
{
    for (const QString& key : keys) {
        if (replaceAt(key, value, false))
            return true;
    }
    // With no document loaded, isValid() has already reported the failed template, and that
    // message is kept.
    if (!m_documentXml.isNull())
        setError(tables::reportMessage(tables::ReportMessage::KeysNotFound));
    return false;
}

// Replaces the key in the first text node that holds it. The key is looked up before the value's
// type is examined, so a missing key is reported even for an unsupported type. Text values change
// the node, while pictures replace the whole run around it.
bool DocxTemplate::replaceAt(const QString& key, const QVariant& value, bool reportMissing)
{
    if (!isValid())
        return false;
    QDomNode text = findText(m_documentRoot, key);
    if (text.isNull()) {
        if (reportMissing)
            setError(tables::reportMessage(tables::ReportMessage::KeyNotFound).arg(key));
        return false;
    }

    QString replacement;
    switch (value.typeId()) {
    // An empty QVariant stands for a value that is not known and is shown as a dash.
    case QMetaType::UnknownType:
        replacement = QStringLiteral("-");
        break;
    case QMetaType::Bool:
        replacement = value.toBool() ? tr("True") : tr("False");
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        replacement = QString::number(value.toLongLong());
        break;
    case QMetaType::Double:
        // Fixed notation with three decimals: 1.23456 becomes "1.235" and 2 becomes "2.000".
        replacement = QString::number(value.toDouble(), 'f', 3);
        break;
    case QMetaType::QString:
        replacement = value.toString();
        break;
    case QMetaType::QPixmap:
        return insertImageAt(text, value.value<QPixmap>());
    case QMetaType::QImage:
        return insertImageAt(text, QPixmap::fromImage(value.value<QImage>()));
    default:
        setError(tables::reportMessage(tables::ReportMessage::UnsupportedValueType));
        return false;
    }
    // All occurrences of the key within this one text node are replaced; a further node with the
    // same key keeps it until the next call.
    text.setNodeValue(text.nodeValue().replace(key, replacement));
    return true;
}

// Puts a picture where a key was found. The picture is queued in m_images for writeArchive(), and
// only its drawing and relationship go into the trees now.
bool DocxTemplate::insertImageAt(QDomNode textNode, const QPixmap& image)
{
    if (!m_imageWriter)
        return false;
    m_images.append(image);
    // Taken after the append, so the new picture counts itself: with two image entries in the
    // template, the first one added gets 3. The relationship names the file by this number, so it
    // must agree with the name of the archive entry.
    const quint32 number = m_imageCount + static_cast<quint32>(m_images.size());
    const QSize size = displaySize(image.widthMM(), image.heightMM());
    // In the document's markup a text node lies in a text element and that one in a run, so two
    // steps up is the run. Other text in the same run disappears together with the key.
    m_imageWriter->replaceRun(textNode.parentNode().parentNode().toElement(), number, size.width(),
                              size.height());
    return true;
}

// The first key that is found takes the picture; with none found, or an empty list, it goes to the
// end of the body.
bool DocxTemplate::insertImage(const QPixmap& image, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (replace(key, image))
            return true;
    }
    return appendImage(image);
}

bool DocxTemplate::appendImage(const QPixmap& image)
{
    if (!m_imageWriter)
        return false;
    m_images.append(image);
    const quint32 number = m_imageCount + static_cast<quint32>(m_images.size());
    const QSize size = displaySize(image.widthMM(), image.heightMM());
    m_imageWriter->appendImage(number, size.width(), size.height());
    return true;
}

// Returns true only once the finished archive is in the output file. The output's folder must
// exist; it is not created.
bool DocxTemplate::save(const QString& outputPath)
{
    if (!isValid())
        return false;
    // Made whole first, then written beside the output and renamed over it only once every byte
    // is on the disk: a failed save leaves no partial document and keeps an older one.
    if (!QFileInfo(outputPath).absoluteDir().exists()) {
        setError(tables::reportMessage(tables::ReportMessage::UnableToCreateReport));
        return false;
    }
    QByteArray document;
    QBuffer buffer(&document);
    // A failure part way leaves half an archive in the memory buffer only, and it is dropped here
    // before the output is touched.
    if (!writeArchive(&buffer))
        return false;
    if (const auto saved = utils::saveFile(outputPath, document); !saved) {
        setError(utils::fileSaveErrorText(saved.error(), outputPath));
        return false;
    }
    return true;
}

// Builds the archive by walking the template's entries in their order: edited parts are serialised
// from the trees, the others are copied, and the queued pictures follow at the end.
bool DocxTemplate::writeArchive(QIODevice* device)
{
    QuaZip output(device);
    if (!output.open(QuaZip::mdCreate)) {
        setError(tables::reportMessage(tables::ReportMessage::UnableToCreateReport));
        return false;
    }
    // Opened anew from the stored path, so a template file changed since open() supplies its new
    // content for the copied entries.
    const auto file = utils::openNamedFile(m_templatePath, utils::fileLimits::reportTemplate);
    if (!file) {
        setError(utils::namedFileErrorText(file.error(), m_templatePath));
        return false;
    }
    QuaZip source(file->get());
    if (!source.open(QuaZip::mdUnzip)) {
        setError(tables::reportMessage(tables::ReportMessage::UnableToCreateReport));
        return false;
    }
    if (!source.goToFirstFile()) {
        setError(tables::reportMessage(tables::ReportMessage::UnableToOpenTemplate));
        return false;
    }
    do {
        const QString name = source.getCurrentFileName();
        QuaZipFile in(&source);
        if (!in.open(QIODevice::ReadOnly)) {
            setError(tables::reportMessage(tables::ReportMessage::ZipReadError));
            return false;
        }
        QuaZipFile out(&output);
        if (!openEntry(out, name)) {
            setError(tables::reportMessage(tables::ReportMessage::ZipWriteError));
            return false;
        }
        QByteArray content;
        switch (partOf(name)) {
        case Part::Document:
            content = m_documentXml.toByteArray(1);
            break;
        case Part::Relationships:
            content = m_relationshipsXml.toByteArray(1);
            break;
        case Part::Styles:
            content = m_stylesXml.toByteArray(1);
            break;
        case Part::None:
            content = in.readAll();
            // Only added pictures need the png type; without them the content types are copied
            // byte for byte.
            if (name == QLatin1String("[Content_Types].xml") && !m_images.isEmpty())
                content = withPngContentType(content);
            break;
        }
        const bool written = out.write(content) == content.size();
        in.close();
        out.close();
        // The archive error is read after close(), since closing is what finishes the entry and
        // can fail itself.
        if (!written || out.getZipError() != UNZ_OK) {
            setError(tables::reportMessage(tables::ReportMessage::ZipWriteError));
            return false;
        }
    } while (source.goToNextFile());
    source.close();

    for (const QPixmap& image : std::as_const(m_images)) {
        ++m_imageCount;
        QByteArray png;
        QBuffer buffer(&png);
        // Encoded in memory first, so that the number of bytes written can be compared with the
        // full size.
        buffer.open(QIODevice::WriteOnly);
        QuaZipFile out(&output);
        // The relationship's target "media/image<N>.png" is relative to the folder of the document
        // part, hence the "word/" in front here.
        if (!image.save(&buffer, "PNG") ||
            !openEntry(out, QStringLiteral("word/media/image%1.png").arg(m_imageCount))) {
            setError(tables::reportMessage(tables::ReportMessage::ZipWriteError));
            return false;
        }
        const bool written = out.write(png) == png.size();
        out.close();
        if (!written || out.getZipError() != UNZ_OK) {
            setError(tables::reportMessage(tables::ReportMessage::ZipWriteError));
            return false;
        }
    }
    output.close();
    // Closing writes the archive's central directory, without which it cannot be read, so the
    // result is judged only afterwards.
    if (output.getZipError() != UNZ_OK) {
        setError(tables::reportMessage(tables::ReportMessage::UnableToCreateReport));
        return false;
    }
    return true;
}

} // namespace dud::core

#include <dud/core/files/moc_docxtemplate.cpp>
