/*
 * Turns the program's workspace into a report: an image file, a picture in the desktop's viewer, a
 * Word document or a printed page. These outputs start from grabWorkspace(), which waits for Qt
 * Quick to render the area, and pass the picture through processImage() for colour mode, inversion
 * and date. Failures return false, usually with a reason in the error string, from which
 * failureMessage() makes the text for the user. A preview closed without printing sets the
 * cancelled flag instead, and the saving, viewing and preview calls clear that flag when they
 * start. The options are kept in QSettings by save() and recall().
 */
#include <dud/core/files/reportmanager.h>

#include <dud/core/files/docxtemplate.h>
#include <dud/devices/vnabase.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include <expected>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <dud/utils/savefile.h>
#include <dud/utils/workfolder.h>
#include <QSettings>
#include <QTimer>
#include <QUrl>

namespace dud::core {

namespace {

constexpr int grabTimeoutMs = 5000;
// Grey levels above the threshold turn white in black and white mode. The dark value applies to a
// picture that has been inverted first.
constexpr int lightThreshold = 205;
constexpr int darkThreshold = 185;

const char* const invertKey = "invert_image";
const char* const printDateKey = "print_date";
const char* const paintModeKey = "paint_mode";
const char* const templateKey = "template_file_name";
const char* const defaultTemplateName = "template.docx";
const char* const reportTypeKey = "report_type";
const char* const errorKey = "error_string";

// A stored enumeration outside its values takes the default.
template <class E> E storedEnum(const QVariant& value, E fallback, E last)
{
    // Assumes that the enumerators run from 0 to `last` without gaps. With `last` at 2, a stored 2
    // is accepted, while 3, -1 or "abc" gives the fallback.
    bool ok = false;
    const int number = value.toInt(&ok);
    return ok && number >= 0 && number <= static_cast<int>(last) ? static_cast<E>(number) : fallback;
}

// Returns a taller picture with the date at the right of a white strip on top and the image below
// it. A text wider than the image widens the result, so the date is not cut off.
QImage withDateStrip(const QImage& image, const QDateTime& stamp)
{
    const QString text = stamp.toString(QStringLiteral("ddd, dd MMM h:mm"));
    QFont font;
    font.setPixelSize(40);
    const QRect textBox = QFontMetrics(font).boundingRect(text);
    QImage result(std::max(textBox.width(), image.width()), textBox.height() + image.height(),
                  QImage::Format_ARGB32);
    // A new QImage has undefined pixels, so the whole area is filled before drawing.
    result.fill(Qt::white);
    QPainter painter(&result);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, result.width(), textBox.height()), Qt::AlignRight | Qt::AlignVCenter, text);
    if (!image.isNull())
        painter.drawImage(QPoint(0, textBox.height()), image);
    return result;
}

// Written to a temporary file and renamed over the target only once every byte is on the disk,
// in the format its suffix names; the error says why it failed (empty for an image it could not
// make).
std::expected<void, QString> writeImage(const QImage& image, const QString& path)
{
    if (image.isNull())
        return std::unexpected(QString());
    utils::SaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::unexpected(utils::fileSaveErrorText(file.saveError().value_or(utils::FileSaveError::CannotCreate), path));
    const QByteArray format = QFileInfo(path).suffix().toLatin1();
    if (!image.save(&file, format.isEmpty() ? nullptr : format.constData())) {
        // No save error at this point means that the encoder failed, for example on an unknown
        // suffix. The text stays empty then, and writeCapture() words the message itself.
        const auto error = file.saveError();
        file.cancelWriting();
        return std::unexpected(error ? utils::fileSaveErrorText(*error, path) : QString());
    }
    if (const auto committed = file.commit(); !committed)
        return std::unexpected(utils::fileSaveErrorText(committed.error(), path));
    return {};
}

} // namespace

ReportManager::ReportManager(QQmlApplicationEngine* engine, devices::VnaBase* vna, QObject* parent)
    : QObject(parent), m_engine(engine), m_vna(vna), m_appPath(QDir::currentPath())
{}

ReportManager::~ReportManager() = default;

void ReportManager::setVna(devices::VnaBase* vna)
{
    m_vna = vna;
}

devices::VnaBase* ReportManager::vna() const
{
    return static_cast<devices::VnaBase*>(m_vna.data());
}

void ReportManager::setInvertImage(bool invert)
{
    // An unchanged value returns before the signal, which ends the loop of a two-way binding. The
    // setters below do the same.
    if (invert == m_invertImage)
        return;
    m_invertImage = invert;
    emit invertImageChanged();
}

void ReportManager::setPrintDate(bool print)
{
    if (print == m_printDate)
        return;
    m_printDate = print;
    emit printDateChanged();
}

void ReportManager::setPaintMode(PaintMode mode)
{
    if (mode == m_paintMode)
        return;
    m_paintMode = mode;
    emit paintModeChanged();
}

void ReportManager::setReportType(ReportType type)
{
    if (type == m_reportType)
        return;
    m_reportType = type;
    emit reportTypeChanged();
}

void ReportManager::setTemplateFileName(const QString& fileName)
{
    if (fileName == m_templateFileName)
        return;
    m_templateFileName = fileName;
    emit templateFileNameChanged();
}

void ReportManager::setErrorString(const QString& text)
{
    if (text == m_errorString)
        return;
    m_errorString = text;
    emit errorStringChanged();
}

// Empty after success and after a cancelled preview, as neither is a failure to show. Without a
// stored reason a general sentence is used.
QString ReportManager::failureMessage(bool done) const
{
    if (done || m_cancelled)
        return {};
    const QString reason = m_errorString.isEmpty() ? tr("The report could not be made.") : m_errorString;
    return tr("Reason: %1").arg(reason);
}

void ReportManager::setCancelled(bool cancelled)
{
    if (cancelled == m_cancelled)
        return;
    m_cancelled = cancelled;
    emit cancelledChanged();
}

bool ReportManager::darkTheme() const
{
    // m_darkTheme is a callback that may be unset; the theme counts as light then.
    return m_darkTheme && m_darkTheme();
}

// Makes the asynchronous grab of Qt Quick look synchronous and returns a null image on failure.
// The workspace is found by its object name "workspaceArea", so renaming it in QML breaks the
// outputs. Other events are handled while this waits, so a caller can be entered again meanwhile.
QImage ReportManager::grabWorkspace() const
{
    if (m_engine == nullptr || m_engine->rootObjects().isEmpty())
        return {};
    QObject* root = m_engine->rootObjects().constFirst();
    auto* area = qobject_cast<QQuickItem*>(root->findChild<QObject*>(QStringLiteral("workspaceArea")));
    if (area == nullptr)
        return {};
    // The shared pointer keeps the result alive until its image has been read below.
    const QSharedPointer<QQuickItemGrabResult> grab = area->grabToImage();
    if (!grab)
        return {};

    QEventLoop loop;
    bool ready = false;
    // The loop is the context of both this connection and the timer: neither can fire after it is
    // gone, when the captured locals would be dangling.
    connect(grab.data(), &QQuickItemGrabResult::ready, &loop, [&] {
        ready = true;
        loop.quit();
    });
    QTimer::singleShot(grabTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // The loop ends on the timer too, so only the flag tells a finished grab from a timeout.
    if (!ready)
        return {};
    QImage image = grab->image();

    auto* window = qobject_cast<QQuickWindow*>(root);
    if (window != nullptr && window->color().isValid() && !image.isNull()) {
        // Transparent parts show the window's colour, as on screen.
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOver);
        painter.fillRect(image.rect(), window->color());
    }
    return image;
}

// Applies the colour mode first, the inversion next and the date last, so that the date stays
// black on white whatever the options are.
QImage ReportManager::processImage(QImage image, PaintMode mode, bool invertImage, bool printDate,
                                   bool darkTheme, const QDateTime& stamp)
{
    bool inverted = false;
    if (!image.isNull()) {
        switch (mode) {
        case PaintMode::Gray:
            image = image.convertToFormat(QImage::Format_Grayscale16);
            break;
        case PaintMode::BlackWhite: {
            image = image.convertToFormat(QImage::Format_Grayscale8);
            // On a dark theme the picture is thresholded in inverted form, with `inverted`
            // recording that for the step after the switch.
            if (darkTheme) {
                image.invertPixels();
                inverted = true;
            }
            const int threshold = darkTheme ? darkThreshold : lightThreshold;
            for (int y = 0; y < image.height(); ++y) {
                uchar* line = image.scanLine(y);
                // Grayscale8 has one byte per pixel, so a byte index is a pixel index. The
                // comparison is strict: on a light theme 206 becomes 255 and 205 becomes 0.
                for (int x = 0; x < image.width(); ++x)
                    line[x] = line[x] > threshold ? 255 : 0;
            }
            break;
        }
        case PaintMode::Color:
        default:
            break;
        }
        // Compares the wanted state with the present one, so a picture already inverted is turned
        // back when no inversion was asked for. A dark background of 30 becomes 225, then 255 by
        // the threshold, and 0 again here; with inversion switched on it stays 255.
        if (invertImage != inverted)
            image.invertPixels();
    }
    if (printDate)
        image = withDateStrip(image, stamp);
    return image;
}

QImage ReportManager::capture() const
{
    return processImage(grabWorkspace(), m_paintMode, m_invertImage, m_printDate, darkTheme());
}

bool ReportManager::saveAsImage(const QString& fileName)
{
    setCancelled(false);
    return writeCapture(fileName);
}

bool ReportManager::writeCapture(const QString& fileName)
{
    const QImage image = capture();
    if (image.isNull()) {
        setErrorString(tr("The workspace could not be captured as an image."));
        return false;
    }
    if (const auto written = writeImage(image, fileName); !written) {
        setErrorString(written.error().isEmpty() ? tr("The image could not be written to %1.").arg(fileName)
                                                 : written.error());
        return false;
    }
    return true;
}

QString ReportManager::viewerImagePath()
{
    // A folder of this program's own in the system's temporary folder, readable by the user alone
    // and named at random, made again should it have been removed meanwhile: no other user's file
    // stands in the way, and no other program writes there. It goes when the program ends, or, left
    // by a kill, at the next start.
    if (!m_viewerFolder || !m_viewerFolder->isValid() || !QFileInfo(m_viewerFolder->path()).isDir())
        m_viewerFolder = std::make_unique<utils::WorkFolder>();
    return m_viewerFolder->isValid() ? m_viewerFolder->filePath(QStringLiteral("tmpImage.png")) : QString();
}

bool ReportManager::openImageOnViewer()
{
    setCancelled(false);
    const QString path = viewerImagePath();
    if (path.isEmpty()) {
        setErrorString(tr("No temporary folder could be made for the image in %1.").arg(QDir::tempPath()));
        return false;
    }
    if (!writeCapture(path))
        return false;
    // The file is complete before the viewer is started. A callback in m_urlOpener, when set,
    // takes the place of the desktop service.
    const QUrl url = QUrl::fromLocalFile(path);
    const bool opened = m_urlOpener ? m_urlOpener(url) : QDesktopServices::openUrl(url);
    if (!opened)
        setErrorString(tr("No program of the desktop opens images. The image was written to %1.").arg(path));
    return opened;
}

bool ReportManager::saveAsDocx(const QString& fileName)
{
    setCancelled(false);
    return m_reportType == ReportType::Template ? saveTemplateReport(fileName) : savePlainReport(fileName);
}

bool ReportManager::saveTemplateReport(const QString& fileName)
{
    DocxTemplate report;
    // The default name with no such file of the user's: the template shipped with the program.
    QString path = QDir::current().absoluteFilePath(m_templateFileName);
    // Only the default name falls back to the built-in template. Another name that does not exist
    // goes on to open(), which fails with a message.
    if (m_templateFileName == QLatin1String(defaultTemplateName) && !QFileInfo::exists(path))
        path = DocxTemplate::shippedTemplatePath();
    if (!report.open(path)) {
        setErrorString(report.errorString());
        return false;
    }
    devices::VnaBase* analyzer = vna();
    if (analyzer == nullptr)
        return false;
    // The results are ignored on purpose of the template: one that leaves out a tag is still saved
    // with the others filled in.
    report.replace(QStringLiteral("<SerialNum>"), analyzer->serialNumber());
    report.replace(QStringLiteral("<Model>"), analyzer->modelName());
    report.replace(QStringLiteral("<Image>"), QPixmap::fromImage(capture()));
    if (!report.save(fileName)) {
        setErrorString(report.errorString());
        return false;
    }
    return true;
}

bool ReportManager::savePlainReport(const QString& fileName)
{
    DocxTemplate report;
    if (!report.openDefault()) {
        setErrorString(report.errorString());
        return false;
    }
    // The built-in template has no tag to look for, so the picture is appended to the body.
    report.appendImage(QPixmap::fromImage(capture()));
    if (!report.save(fileName)) {
        setErrorString(report.errorString());
        return false;
    }
    return true;
}

bool ReportManager::paintPage(QPrinter* printer)
{
    QPainter painter(printer);
    // The painter is inactive when the printer could not be started.
    if (!painter.isActive())
        return false;
    const QRect page = printer->pageLayout().fullRectPixels(printer->resolution());
    const int width = page.width();
    const int height = page.height();
    // The colour mode, inversion and stamp are applied once, to the image at its printed size.
    const QImage grabbed = grabWorkspace();
    if (grabbed.isNull())
        return false;
    // The picture fits a box of 80% of the page width and 90% of its height, centred across and 5%
    // from the top. On a page of 1000 x 2000 the box is 800 x 1800, and a picture scaled to 800 x
    // 600 is drawn at 100, 100.
    const QImage scaled =
        grabbed.scaled(int(0.8 * width), int(0.9 * height), Qt::KeepAspectRatio, Qt::FastTransformation);
    const QImage image = processImage(scaled, m_paintMode, m_invertImage, m_printDate, darkTheme());
    painter.drawImage(QPoint(int(0.5 * (width - image.width())), int(0.05 * height)), image);
    return true;
}

bool ReportManager::print()
{
    QPrinter printer(QPrinter::HighResolution);
    return paintPage(&printer);
}

bool ReportManager::printWithPreview()
{
    setCancelled(false);
    // The dialog is a widget: without a widget application there is nothing to show it in.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        setErrorString(tr("The print preview cannot be shown in this program."));
        return false;
    }
    QPrinter printer(QPrinter::HighResolution);
    // The dialog uses the printer by pointer, so the printer is declared first and destroyed last.
    QPrintPreviewDialog dialog(&printer);
    bool painted = false;
    // The dialog asks for painting whenever it needs the page, so `painted` holds the latest
    // result. The direct connection runs paintPage() before the signal returns, while the printer
    // passed along is ready to be painted on.
    connect(
        &dialog, &QPrintPreviewDialog::paintRequested, this,
        [this, &painted](QPrinter* target) { painted = paintPage(target); }, Qt::DirectConnection);
    // Closed without printing: the user's choice, not a failure.
    if (dialog.exec() != QDialog::Accepted) {
        setCancelled(true);
        return false;
    }
    if (!painted)
        setErrorString(tr("The page could not be painted: the workspace could not be captured or the "
                          "printer did not start."));
    return painted;
}

void ReportManager::abortPrint()
{
    QPrinter printer(QPrinter::HighResolution);
    printer.abort();
}

// Writes to the group that is current in `settings`; recall() must be called with the same group
// to find the keys. The enumerations are stored as numbers, so changing the order of their values
// changes the meaning of stored settings.
void ReportManager::save(QSettings& settings) const
{
    settings.setValue(QLatin1String(invertKey), m_invertImage);
    settings.setValue(QLatin1String(printDateKey), m_printDate);
    settings.setValue(QLatin1String(paintModeKey), static_cast<int>(m_paintMode));
    settings.setValue(QLatin1String(templateKey), m_templateFileName);
    settings.setValue(QLatin1String(reportTypeKey), static_cast<int>(m_reportType));
    settings.setValue(QLatin1String(errorKey), m_errorString);
}

// Goes through the setters, so listeners hear only of values that differ from the present ones.
// Missing keys take the defaults given here.
void ReportManager::recall(QSettings& settings)
{
    setInvertImage(settings.value(QLatin1String(invertKey), false).toBool());
    setPrintDate(settings.value(QLatin1String(printDateKey), false).toBool());
    // The last argument is the highest number accepted; an enumerator added after it is replaced
    // by the fallback until this argument is raised too.
    setPaintMode(
        storedEnum(settings.value(QLatin1String(paintModeKey), 0), PaintMode::Color, PaintMode::BlackWhite));
    setTemplateFileName(
        settings.value(QLatin1String(templateKey), QLatin1String(defaultTemplateName)).toString());
    setReportType(storedEnum(settings.value(QLatin1String(reportTypeKey), 1), ReportType::Template,
                             ReportType::Printer));
    setErrorString(settings.value(QLatin1String(errorKey)).toString());
}

} // namespace dud::core

#include <dud/core/files/moc_reportmanager.cpp>
