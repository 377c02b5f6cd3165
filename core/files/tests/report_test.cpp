// Report documents from templates, the report manager's image processing and options, the
// workspace capture, and printing to a PDF printer.
#include <dud/core/files/docxtemplate.h>
#include <dud/core/files/reportmanager.h>
#include <dud/devices/devicemanager.h>
#include <dud/devices/sim/demovna.h>
#include <dud/devices/vnabase.h>
#include <dud/utils/workfolder.h>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QApplication>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickItemGrabResult>
#include <QQuickWindow>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <map>

namespace {

using namespace dud;
using namespace dud::core;
using PaintMode = ReportManager::PaintMode;

// The w prefix serves the elements written below. The r and wp prefixes are for the drawings a
// report puts in later, whose "r:embed" and "wp:docPr" would otherwise carry undeclared prefixes.
const QString wordNamespaces =
    "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\"";

// The body of a document part: one paragraph per text, each text a run of its own.
QByteArray documentWith(const QList<QStringList>& paragraphs)
{
    // The outer list gives the paragraphs and each inner list the runs of one paragraph. So
    // {"<Mo", "del> split"} becomes a single paragraph whose key is broken over two text elements,
    // while {"<A>"} keeps its key whole.
    QString body;
    for (const QStringList& runs : paragraphs) {
        body += "<w:p>";
        // The escaping turns "<Model>" into "&lt;Model&gt;", so a placeholder stays text in the
        // XML and is not read as an element. Each run also gets properties (bold), which lets a
        // test see whether they survive when a picture takes the place of the text.
        for (const QString& run : runs)
            body += "<w:r><w:rPr><w:b/></w:rPr><w:t xml:space=\"preserve\">" + run.toHtmlEscaped() +
                    "</w:t></w:r>";
        body += "</w:p>";
    }
    // The section properties have to stay the last child of the body, after all paragraphs.
    return ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><w:document " + wordNamespaces +
            "><w:body>" + body + "<w:sectPr/></w:body></w:document>")
        .toUtf8();
}

// Reads a whole archive into memory, from entry name to content. An archive that cannot be opened
// gives an empty map, so a check with contains() simply fails, whereas at() on a missing name
// throws.
std::map<QString, QByteArray> entries(const QString& path)
{
    std::map<QString, QByteArray> found;
    QuaZip archive(path);
    if (!archive.open(QuaZip::mdUnzip))
        return found;
    for (bool more = archive.goToFirstFile(); more; more = archive.goToNextFile()) {
        // The entry reads whichever file the archive currently stands on. It is declared inside
        // the loop so that it is closed before the archive moves on to the next file.
        QuaZipFile entry(&archive);
        entry.open(QIODevice::ReadOnly);
        found[archive.getCurrentFileName()] = entry.readAll();
    }
    return found;
}

// The built-in template with its parts replaced (an empty content drops the part).
QString makeTemplate(const QString& path, const std::map<QString, QByteArray>& replaced)
{
    // The loop runs over the built-in template's parts, not over the replacements. A replacement
    // whose name the built-in template lacks is therefore dropped without a word, and a misspelt
    // part name leaves the template unchanged.
    std::map<QString, QByteArray> parts = entries(DocxTemplate::defaultTemplatePath());
    QuaZip archive(path);
    archive.open(QuaZip::mdCreate);
    for (auto& [name, content] : parts) {
        const auto it = replaced.find(name);
        const QByteArray bytes = it == replaced.end() ? content : it->second;
        // Both conditions matter: a part is dropped when a replacement was given and is empty,
        // while a built-in part that happens to be empty itself is still copied. Without a
        // replacement the original bytes are written.
        if (it != replaced.end() && bytes.isEmpty())
            continue;
        QuaZipFile entry(&archive);
        entry.open(QIODevice::WriteOnly, QuaZipNewInfo(name));
        entry.write(bytes);
        // An archive being written takes one open entry at a time, so this one ends before the
        // loop starts the next.
        entry.close();
    }
    // Closing writes the archive's directory at its end. The tests read the file straight after
    // this function returns, so it has to be complete by then.
    archive.close();
    return path;
}

// A new pixmap has undefined content, hence the fill. Pixmaps need a running GUI application, and
// the millimetres they report come from the screen's resolution, not from the size given here.
QPixmap filledPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::darkCyan);
    return pixmap;
}

QDomDocument part(const QString& path, const QString& name)
{
    QDomDocument document;
    // The [] on the temporary map yields empty bytes for a missing entry, and parsing these leaves
    // an empty document. Searches in it find no elements, so a missing part shows up as a wrong
    // count in the test. Namespace processing is off, which is why the tests search by prefixed
    // names such as "wp:docPr".
    document.setContent(entries(path)[name]);
    return document;
}

TEST(DocxTemplate, BuiltInTemplateWithTwoAppendedImages)
{
    QTemporaryDir dir;
    DocxTemplate report;
    ASSERT_TRUE(report.openDefault()) << report.errorString().toStdString();
    // The pixmaps are kept because the extents are compared with their physical sizes further
    // down. At 96 dots per inch the first is about 26 mm wide and fits the column, while the
    // second is about 529 mm wide and has to be reduced.
    const QPixmap images[] = {filledPixmap(100, 50), filledPixmap(2000, 1000)};
    EXPECT_TRUE(report.appendImage(images[0]));
    EXPECT_TRUE(report.appendImage(images[1]));
    const QString path = dir.filePath("plain.docx");
    ASSERT_TRUE(report.save(path)) << report.errorString().toStdString();

    const auto saved = entries(path);
    EXPECT_TRUE(saved.contains("word/media/image1.png"));
    EXPECT_TRUE(saved.contains("word/media/image2.png"));
    // Two images give exactly image1 and image2; a third would mean one had been stored twice.
    EXPECT_FALSE(saved.contains("word/media/image3.png"));
    QImage first;
    ASSERT_TRUE(first.loadFromData(saved.at("word/media/image1.png"), "PNG"));
    EXPECT_EQ(first.size(), QSize(100, 50));

    const QDomDocument relationships = part(path, "word/_rels/document.xml.rels");
    QStringList targets;
    const QDomNodeList list = relationships.elementsByTagName("Relationship");
    for (int i = 0; i < list.size(); ++i)
        targets << list.at(i).toElement().attribute("Id") + "=" + list.at(i).toElement().attribute("Target");
    // New images take the relationship numbers after those of the built-in template. Another
    // relationship in that template would move both expected identifiers, here and in the drawings
    // checked below.
    EXPECT_TRUE(targets.contains("rId4=media/image1.png")) << targets.join(' ').toStdString();
    EXPECT_TRUE(targets.contains("rId5=media/image2.png")) << targets.join(' ').toStdString();

    const QDomDocument document = part(path, "word/document.xml");
    const QDomNodeList names = document.elementsByTagName("wp:docPr");
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names.at(0).toElement().attribute("name"), "Image1");
    EXPECT_EQ(names.at(1).toElement().attribute("name"), "Image2");
    // The drawing's id follows the number of its relationship (rId5 gives 5), while its name
    // counts the images from one (Image2).
    EXPECT_EQ(names.at(1).toElement().attribute("id"), "5");
    const QDomNodeList blips = document.elementsByTagName("a:blip");
    // This closes the chain from the text to the picture: the drawing names rId4, and rId4 points
    // to media/image1.png.
    EXPECT_EQ(blips.at(0).toElement().attribute("r:embed"), "rId4");
    // Shown at the physical size the pixmaps report, fitted into the text column.
    const QDomNodeList extents = document.elementsByTagName("wp:extent");
    for (int i = 0; i < 2; ++i) {
        // The expected size is computed, not written down, because the millimetres of a pixmap
        // differ with the screen the test runs on.
        const QSize expected = DocxTemplate::displaySize(images[i].widthMM(), images[i].heightMM());
        EXPECT_EQ(extents.at(i).toElement().attribute("cx"), QString::number(expected.width()));
        EXPECT_EQ(extents.at(i).toElement().attribute("cy"), QString::number(expected.height()));
    }
}

TEST(DocxTemplate, DisplaySizeFitsTheColumn)
{
    // Sizes go in as millimetres and come out in the document's units, 36000 to the millimetre.
    // The width limit of 170 mm applies here: 170 / 200 = 0.85, and the height follows, 100 * 0.85
    // = 85.
    EXPECT_EQ(DocxTemplate::displaySize(200, 100), QSize(170 * 36000, 85 * 36000));
    // A picture within both limits keeps its size and is not enlarged to the column.
    EXPECT_EQ(DocxTemplate::displaySize(100, 50), QSize(100 * 36000, 50 * 36000));
    // Here the height decides: 510 mm is twice the limit of 255 mm, so both sides are halved,
    // although the width alone would have fitted.
    EXPECT_EQ(DocxTemplate::displaySize(100, 510), QSize(50 * 36000, 255 * 36000));
}

TEST(DocxTemplate, PlaceholdersAndValues)
{
    QTemporaryDir dir;
    // The paragraphs cover a key twice in one text, the same key in a second text, a key split
    // over two runs, and one key for each kind of value.
    const QString path = makeTemplate(dir.filePath("t.docx"),
                                      {{"word/document.xml", documentWith({{"Model <Model> and <Model>"},
                                                                           {"<Model> again"},
                                                                           {"<Mo", "del> split"},
                                                                           {"<A>"},
                                                                           {"<B>"},
                                                                           {"<C>"},
                                                                           {"<D>"},
                                                                           {"<Image>"}})}});
    DocxTemplate report;
    ASSERT_TRUE(report.open(path)) << report.errorString().toStdString();
    QSignalSpy errors(&report, &ITemplateReport::error);

    // One call fills the first text that holds the key, with both occurrences in it. "<Model>
    // again" is left for a later call, which is what lets "<Model>" be found once more below.
    EXPECT_TRUE(report.replace("<Model>", QString("hb6382")));
    // The value's type decides its text: a floating-point number gets three decimals, an invalid
    // value becomes a dash, a boolean becomes a word, and an integer keeps its sign.
    EXPECT_TRUE(report.replace("<A>", 0.1));
    EXPECT_TRUE(report.replace("<B>", QVariant()));
    EXPECT_TRUE(report.replace("<C>", true));
    EXPECT_TRUE(report.replace("<D>", qint64(-42)));
    EXPECT_TRUE(errors.isEmpty());

    // Each of the three refusals emits the error signal once, and the spy's count below relies on
    // that. The message for a single key names it, the one for a list of keys does not.
    EXPECT_FALSE(report.replace("<Missing>", 1));
    EXPECT_EQ(report.errorString(), "Parameter with key <Missing> not found in template");
    EXPECT_FALSE(report.replace(QStringList{"<X>", "<Y>"}, 1));
    EXPECT_EQ(report.errorString(), "Parameters with keys not found in template");
    // One key of the list is enough. "<X>" is absent, so "<Model>" is used, and it meets the text
    // that the first call left alone.
    EXPECT_TRUE(report.replace(QStringList{"<X>", "<Model>"}, QString("second")));
    // The key is in the template, but a list is no value that can be written. The refusal leaves
    // "<Image>" in the text, and the image call below still needs it.
    EXPECT_FALSE(report.replace("<Image>", QVariantList{1, 2}));
    EXPECT_EQ(report.errorString(), "The value being replaced is of an unsupported type");
    EXPECT_EQ(errors.count(), 3);

    // The keys are tried until one is found, so "<Nowhere>" is passed over. With none found the
    // picture goes to the end of the document, and the call still succeeds.
    EXPECT_TRUE(report.insertImage(filledPixmap(50, 50), {"<Nowhere>", "<Image>"}));
    EXPECT_TRUE(report.insertImage(filledPixmap(50, 50), {"<Nowhere>"})) << "appended instead";
    const QString out = dir.filePath("out.docx");
    ASSERT_TRUE(report.save(out)) << report.errorString().toStdString();

    const QDomDocument document = part(out, "word/document.xml");
    QStringList texts;
    const QDomNodeList t = document.elementsByTagName("w:t");
    for (int i = 0; i < t.size(); ++i)
        texts << t.at(i).toElement().text();
    // The split key stays as it was, since a key is looked for within a single text element. Nine
    // texts went in and eight are left, because the picture took the place of "<Image>".
    EXPECT_EQ(texts, (QStringList{"Model hb6382 and hb6382", "second again", "<Mo", "del> split", "0.100",
                                  "-", "True", "-42"}));
    EXPECT_EQ(document.elementsByTagName("w:drawing").size(), 2);
    // Elements are listed in document order, so the first drawing is the one put in place of
    // "<Image>"; the appended one comes after it.
    const QDomElement run = document.elementsByTagName("w:drawing").at(0).parentNode().toElement();
    EXPECT_EQ(run.tagName(), "w:r");
    EXPECT_EQ(run.childNodes().size(), 1) << "the run properties went with the text";
    EXPECT_TRUE(entries(out).contains("word/media/image2.png"));
}

TEST(DocxTemplate, BrokenTemplatesAndOutputs)
{
    QTemporaryDir dir;
    QFile notZip(dir.filePath("plain.txt"));
    ASSERT_TRUE(notZip.open(QIODevice::WriteOnly));
    notZip.write("text");
    notZip.close();
    // A picture given the document's extension, and a document cut short (as a copy broken off).
    const QString picture = dir.filePath("picture.docx");
    ASSERT_TRUE(filledPixmap(20, 20).save(picture, "PNG"));
    // With nothing to replace this is a plain copy of the built-in template, which is then known
    // to be whole before it is cut.
    const QString whole = makeTemplate(dir.filePath("whole.docx"), {});
    QFile cut(dir.filePath("cut.docx"));
    {
        QFile from(whole);
        ASSERT_TRUE(from.open(QIODevice::ReadOnly));
        const QByteArray bytes = from.readAll();
        ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
        // A zip archive has its directory at the end, so half the bytes still begin like an
        // archive but cannot be opened as one.
        cut.write(bytes.left(bytes.size() / 2));
        cut.close();
    }

    // The first four cases fail on the file as such, the next two on a missing part, and the last
    // on a part that is there but is not well-formed XML.
    const struct
    {
        const char* name;
        QString path;
        QString error;
    } cases[] = {
        {"missing file", dir.filePath("none.docx"), "Failed to open report template file: "},
        {"not an archive", notZip.fileName(),
         "Failed to open report template file: \"plain.txt\" is not a Word document (.docx) or is damaged"},
        {"a picture named .docx", picture,
         "Failed to open report template file: \"picture.docx\" is not a Word document (.docx) or is damaged"},
        {"a document cut short", cut.fileName(),
         "Failed to open report template file: \"cut.docx\" is not a Word document (.docx) or is damaged"},
        {"no styles", makeTemplate(dir.filePath("nostyles.docx"), {{"word/styles.xml", {}}}),
         "Unable to open report template"},
        {"no relationships",
         makeTemplate(dir.filePath("norels.docx"), {{"word/_rels/document.xml.rels", {}}}),
         "Unable to open report template"},
        {"broken part", makeTemplate(dir.filePath("broken.docx"), {{"word/styles.xml", "<w:styles><oops>"}}),
         "Incorrect file structure word/styles.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DocxTemplate report;
        EXPECT_FALSE(report.open(c.path));
        // The start alone is compared because the message for a missing file goes on after the
        // colon with text that is not pinned here.
        EXPECT_TRUE(report.errorString().startsWith(c.error)) << report.errorString().toStdString();
        // After a failed open the object refuses each further step. The reason checked next is the
        // general one, which has replaced the more detailed reason left by the open.
        EXPECT_FALSE(report.appendImage(filledPixmap(10, 10)));
        EXPECT_FALSE(report.replace("<Model>", 1));
        EXPECT_EQ(report.errorString(), "Unable to open report template");
        EXPECT_FALSE(report.save(dir.filePath("x.docx")));
    }

    DocxTemplate report;
    ASSERT_TRUE(report.openDefault());
    // From here on the template is good and the fault lies with the output. The save does not
    // create missing folders.
    EXPECT_FALSE(report.save(dir.filePath("no/such/folder/out.docx")));
    EXPECT_EQ(report.errorString(), "Unable to create report file");

    // A failed save keeps the document that was there.
    const QString existing = dir.filePath("kept.docx");
    QFile kept(existing);
    ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
    kept.write("older report");
    kept.close();
    // A null pixmap has no picture data to encode. The return value is passed over on purpose,
    // since the point is that the save fails and does not write a document without its picture.
    report.appendImage(QPixmap());
    EXPECT_FALSE(report.save(existing)) << "an image that cannot be stored fails the save";
    QFile reread(existing);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    // Comparing the content, and not just the existence of the file, shows that the old document
    // was neither emptied nor partly overwritten.
    EXPECT_EQ(reread.readAll(), "older report");
    // Hidden files are counted too, so a temporary file beside the target with "kept" in its name
    // would raise the count above one.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Hidden | QDir::Files).filter("kept").size(), 1)
        << "no leftovers";
}

TEST(DocxTemplate, ImagesGetTheirContentType)
{
    QTemporaryDir dir;
    // This list of types knows no png, so an entry for it in the saved document must have come
    // from the save.
    const QByteArray types = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types "
                             "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
                             "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
    const QString path = makeTemplate(dir.filePath("t.docx"), {{"[Content_Types].xml", types}});
    // Both rounds open the same template and write to the same output, so the second save also
    // replaces an existing document.
    for (bool withImage : {false, true}) {
        SCOPED_TRACE(withImage);
        DocxTemplate report;
        ASSERT_TRUE(report.open(path));
        if (withImage)
            report.appendImage(filledPixmap(10, 10));
        const QString out = dir.filePath("out.docx");
        ASSERT_TRUE(report.save(out));
        QStringList defaults;
        const QDomNodeList found = part(out, "[Content_Types].xml").elementsByTagName("Default");
        for (int i = 0; i < found.size(); ++i)
            defaults << found.at(i).toElement().attribute("Extension") + "=" +
                            found.at(i).toElement().attribute("ContentType");
        // The png entry must be there exactly when a picture is: a missing entry leaves the
        // picture without a type, and one without a picture would be a needless change to the
        // template.
        EXPECT_EQ(defaults.contains("png=image/png"), withImage) << defaults.join(' ').toStdString();
        EXPECT_TRUE(defaults.contains("xml=application/xml"));
    }
}

TEST(DocxTemplate, ImageRelationshipAvoidsUsedIdentifiers)
{
    QTemporaryDir dir;
    // The numbers have a gap. Counting the two relationships and adding one would give rId3, which
    // is taken, so the new number has to come from the highest one in use: 3 + 1 = 4.
    const QByteArray relationships =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId1\" Type=\"t\" Target=\"styles.xml\"/>"
        "<Relationship Id=\"rId3\" Type=\"t\" Target=\"settings.xml\"/></Relationships>";
    DocxTemplate report;
    ASSERT_TRUE(
        report.open(makeTemplate(dir.filePath("t.docx"), {{"word/_rels/document.xml.rels", relationships}})));
    report.appendImage(filledPixmap(10, 10));
    const QString out = dir.filePath("out.docx");
    ASSERT_TRUE(report.save(out));
    const QDomNodeList list = part(out, "word/_rels/document.xml.rels").elementsByTagName("Relationship");
    // The count shows that the template's own two relationships were kept and the picture's was
    // added after them.
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(2).toElement().attribute("Id"), "rId4") << "rId3 is taken";
}

// One row with a pixel for each level. The three channels are equal, so qGray gives back exactly
// the level put in and the tests can compare whole numbers.
QImage greyImage(std::initializer_list<int> levels)
{
    QImage image(static_cast<int>(levels.size()), 1, QImage::Format_RGB32);
    int x = 0;
    for (int level : levels)
        image.setPixel(x++, 0, qRgb(level, level, level));
    return image;
}

// Reads the first row back as grey levels. QImage::pixel converts from whatever format the image
// has, so one function serves the colour, black-and-white and grey results.
std::vector<int> levels(const QImage& image)
{
    std::vector<int> out;
    for (int x = 0; x < image.width(); ++x)
        out.push_back(qGray(image.pixel(x, 0)));
    return out;
}

TEST(ReportImage, ColourModesThresholdAndInversion)
{
    // The four levels lie in pairs around the two thresholds. In the light case 205 turns black
    // and 206 white; in the dark case the border is between 69 and 70, whose inverted levels are
    // 186 and 185.
    const struct
    {
        const char* name;
        PaintMode mode;
        bool invert;
        bool dark;
        std::vector<int> expected;
    } cases[] = {
        {"light threshold", PaintMode::BlackWhite, false, false, {0, 0, 0, 255}},
        {"light threshold inverted", PaintMode::BlackWhite, true, false, {255, 255, 255, 0}},
        {"dark threshold on the inverted level", PaintMode::BlackWhite, false, true, {0, 255, 255, 255}},
        {"dark threshold, negative kept", PaintMode::BlackWhite, true, true, {255, 0, 0, 0}},
        {"colour", PaintMode::Color, false, false, {69, 70, 205, 206}},
        {"colour negative", PaintMode::Color, true, false, {186, 185, 50, 49}},
        {"grey", PaintMode::Gray, false, false, {69, 70, 205, 206}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage result =
            ReportManager::processImage(greyImage({69, 70, 205, 206}), c.mode, c.invert, false, c.dark);
        EXPECT_EQ(levels(result), c.expected);
    }
    EXPECT_EQ(ReportManager::processImage(greyImage({1}), PaintMode::Gray, false, false, false).format(),
              QImage::Format_Grayscale16);
    // Without a date strip a null image stays null, even with the inversion asked for, so a failed
    // capture can still be recognised after the processing.
    EXPECT_TRUE(ReportManager::processImage(QImage(), PaintMode::BlackWhite, true, false, false).isNull());
}

TEST(ReportImage, DateStripAboveTheImage)
{
    // A fixed time makes the text of the stamp the same on each run.
    const QDateTime stamp(QDate(2026, 3, 4), QTime(9, 5));
    QImage wide(2000, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // The picture is wider than the stamp's text, so the width stays 2000 and the height grows by
    // the strip. The 100 rows of the picture can then be subtracted to find where the strip ends.
    const QImage stamped = ReportManager::processImage(wide, PaintMode::Color, true, true, false, stamp);
    ASSERT_EQ(stamped.width(), 2000);
    const int strip = stamped.height() - 100;
    EXPECT_GT(strip, 20);
    EXPECT_EQ(stamped.pixel(0, 0), qRgb(255, 255, 255)) << "the stamp is not inverted";
    // Red inverted is cyan, (255, 0, 0) to (0, 255, 255). Together with the white corner this
    // shows that the inversion comes before the strip is added.
    EXPECT_EQ(stamped.pixel(5, strip + 5), qRgb(0, 255, 255)) << "the image below it is";

    QImage narrow(10, 10, QImage::Format_RGB32);
    narrow.fill(Qt::blue);
    const QImage wider = ReportManager::processImage(narrow, PaintMode::Color, false, true, false, stamp);
    // The stamp is wider than ten pixels, so the result takes the text's width. The picture keeps
    // its size at the left, and the rest of its rows is filled with white.
    EXPECT_GT(wider.width(), 10) << "the text's width";
    EXPECT_EQ(wider.pixel(0, wider.height() - 1), qRgb(0, 0, 255)) << "the image at the left edge";
    EXPECT_EQ(wider.pixel(wider.width() - 1, wider.height() - 1), qRgb(255, 255, 255));

    // The same null image that stays null without a date gives a picture here, so with the date on
    // a non-null result is no proof that there was something to show.
    const QImage alone = ReportManager::processImage(QImage(), PaintMode::Color, false, true, false, stamp);
    EXPECT_FALSE(alone.isNull()) << "the strip alone";
}

TEST(ReportManager, OptionsSaveAndRecall)
{
    // The options need neither a window nor an analyzer, so both can be null here.
    ReportManager manager(nullptr, nullptr);
    QSignalSpy paintMode(&manager, &ReportManager::paintModeChanged);
    // Colour is the initial mode, and setting the value that is already there emits no signal.
    manager.setPaintMode(PaintMode::Color);
    EXPECT_EQ(paintMode.count(), 0);
    manager.setPaintMode(PaintMode::Gray);
    manager.setInvertImage(true);
    manager.setPrintDate(true);
    manager.setTemplateFileName("mine.docx");
    manager.setReportType(ReportManager::ReportType::Printer);

    QTemporaryDir dir;
    QSettings settings(dir.filePath("state.ini"), QSettings::IniFormat);
    // The manager writes its keys relative to the current group. The caller opens and closes the
    // group, and has to use the same one for the recall.
    settings.beginGroup("report_manager_key");
    manager.save(settings);
    settings.endGroup();
    // The modes are stored as integers, here 1 for grey and 4 for the printer. Renumbering the
    // enumerators would change what settings already on disk mean.
    EXPECT_EQ(settings.value("report_manager_key/paint_mode").toInt(), 1);
    EXPECT_EQ(settings.value("report_manager_key/report_type").toInt(), 4);

    ReportManager recalled(nullptr, nullptr);
    QSignalSpy invert(&recalled, &ReportManager::invertImageChanged);
    settings.beginGroup("report_manager_key");
    recalled.recall(settings);
    settings.endGroup();
    // A recall goes through the change signals: the inversion turns from false to true, which is
    // one change.
    EXPECT_EQ(invert.count(), 1);
    EXPECT_TRUE(recalled.invertImage());
    EXPECT_TRUE(recalled.printDate());
    EXPECT_EQ(recalled.paintMode(), PaintMode::Gray);
    EXPECT_EQ(recalled.templateFileName(), "mine.docx");
    EXPECT_EQ(recalled.reportType(), ReportManager::ReportType::Printer);

    // Stored values outside the enumerations take the defaults.
    settings.setValue("bad/paint_mode", 7);
    settings.setValue("bad/report_type", -1);
    settings.beginGroup("bad");
    // The manager still holds grey and the printer from the recall above, so the defaults found
    // afterwards must have been set by this call and are not just left over from the construction.
    recalled.recall(settings);
    settings.endGroup();
    EXPECT_EQ(recalled.paintMode(), PaintMode::Color);
    EXPECT_EQ(recalled.reportType(), ReportManager::ReportType::Template);
    // This group has no template name at all, and a missing key takes its default too, replacing
    // "mine.docx".
    EXPECT_EQ(recalled.templateFileName(), "template.docx");
}

// A main window whose workspace area holds two diagrams.
class WorkspaceReport : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The pixel checks below depend on this layout. The diagrams span x from 10 to 315 and
        // from 325 to 630. The blue line begins at y = 10 + 190 = 200 and x = 10 + 20 = 30, so the
        // point (100, 200) lies on it. At x = 5 there is just the window's background.
        engine.loadData(R"(
import QtQuick
Window {
    width: 640; height: 400; visible: true; color: "#202020"
    Item {
        objectName: "workspaceArea"
        anchors.fill: parent
        Rectangle {
            objectName: "diagram0"
            x: 10; y: 10; width: 305; height: 380; color: "#f0f0ff"; border.color: "black"
            Rectangle { x: 20; y: 190; width: 265; height: 3; color: "blue" }
            Text { x: 20; y: 20; text: "Diagram 1"; font.pixelSize: 24 }
        }
        Rectangle {
            objectName: "diagram1"
            x: 325; y: 10; width: 305; height: 380; color: "#fff0f0"; border.color: "black"
            Rectangle { x: 20; y: 100; width: 265; height: 3; color: "red" }
            Text { x: 20; y: 20; text: "Diagram 2"; font.pixelSize: 24 }
        }
    }
})");
        // An error in the QML text does not throw; it leaves the list of root objects empty. A
        // fatal failure in this function keeps the test body from running.
        ASSERT_FALSE(engine.rootObjects().isEmpty());
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        ASSERT_NE(window, nullptr);
        // Pictures can be taken once the window is really on the screen, so each test starts with
        // it exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QString dataDir = qEnvironmentVariable("DUD_FILES_PEER_DIR");
        // With the variable set, the documents are written to that folder and outlive the test.
        // Otherwise they go into the temporary folder, which is removed together with the fixture.
        out = QDir(dataDir.isEmpty() ? temporary.path() : dataDir);
        const QString model = "hb6382";
        for (const devices::IDeviceInfo* found : *devices.foundVnaDevices()) {
            // The cast picks the simulated analyzers out of the found devices, so a real
            // instrument connected to the machine is never opened by these tests.
            const auto* demo = dynamic_cast<const devices::DemoVnaDeviceInfo*>(found);
            if (demo && demo->modelName() == model) {
                vna = devices.createVna(*demo);
                break;
            }
        }
        ASSERT_TRUE(vna);
    }

    QImage diagram(int index)
    {
        auto* item = engine.rootObjects().first()->findChild<QQuickItem*>(QString("diagram%1").arg(index));
        if (item == nullptr)
            return {};
        // The grab is finished later, while the scene is being rendered, so an event loop has to
        // run before there is a picture. The shared pointer keeps the result alive until it is
        // read.
        const auto grab = item->grabToImage();
        QEventLoop loop;
        QObject::connect(grab.data(), &QQuickItemGrabResult::ready, &loop, &QEventLoop::quit);
        // After five seconds the loop ends without a result, and the caller gets a null image to
        // check for where the test would otherwise hang. The timer is tied to the loop and is
        // dropped with it when the picture came in time.
        QTimer::singleShot(5000, &loop, &QEventLoop::quit);
        loop.exec();
        return grab->image();
    }

    QQmlApplicationEngine engine;
    // Members are destroyed in reverse order, so the analyzer goes before the device manager that
    // created it. The order of these two declarations has to stay.
    devices::DeviceManager devices;
    std::unique_ptr<devices::VnaBase> vna;
    QTemporaryDir temporary;
    QDir out;
};

TEST_F(WorkspaceReport, CaptureAndImageFile)
{
    ReportManager manager(&engine, vna.get());
    const QImage image = manager.grabWorkspace();
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(640, 400));
    EXPECT_EQ(image.pixel(100, 200), QColor("blue").rgb()) << "the first diagram's line";
    // Between the diagrams the workspace draws nothing: the picture shows the window there, in
    // either theme, as the screen does.
    EXPECT_EQ(image.pixel(5, 200), QColor("#202020").rgb());

    manager.setPaintMode(PaintMode::BlackWhite);
    const QString path = out.filePath("workspace.png");
    ASSERT_TRUE(manager.saveAsImage(path));
    // The file is read back so that the check covers what was stored, not the image in memory.
    QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    // The three points lie on the window's background, on the blue line and inside the second
    // diagram. Any level between black and white would mean that the mode was not applied to the
    // saved picture.
    for (int x : {5, 100, 400})
        EXPECT_TRUE(qGray(saved.pixel(x, 200)) == 0 || qGray(saved.pixel(x, 200)) == 255);

    EXPECT_FALSE(manager.saveAsImage(out.filePath("no/such/folder/x.png")));
    // The format comes from the file's extension, and one that no image writer knows has to fail
    // without leaving a file behind.
    EXPECT_FALSE(manager.saveAsImage(out.filePath("x.unknownformat")));
    EXPECT_FALSE(QFile::exists(out.filePath("x.unknownformat"))) << "nothing half written";

    ReportManager noWindow(nullptr, nullptr);
    EXPECT_FALSE(noWindow.saveAsImage(out.filePath("none.png")));
    EXPECT_FALSE(QFile::exists(out.filePath("none.png")));
}

// The report that the peer test opens with python-docx and converts with LibreOffice.
TEST_F(WorkspaceReport, TemplateReportWithTwoDiagramImages)
{
    // Each key stands in a run of its own paragraph, so one call per key fills it.
    const QString templatePath = makeTemplate(
        out.filePath("template.docx"),
        {{"word/document.xml", documentWith({{"Model: <Model>"}, {"Serial: <SerialNum>"}, {"<Image>"}})}});
    const QImage first = diagram(0);
    const QImage second = diagram(1);
    ASSERT_FALSE(first.isNull());
    ASSERT_FALSE(second.isNull());

    DocxTemplate report;
    ASSERT_TRUE(report.open(templatePath));
    EXPECT_TRUE(report.replace("<Model>", vna->modelName()));
    EXPECT_TRUE(report.replace("<SerialNum>", vna->serialNumber()));
    // The first diagram takes the place of the key, the second goes to the end: the two ways a
    // picture gets into a document, in one report.
    EXPECT_TRUE(report.insertImage(QPixmap::fromImage(first), {"<Image>"}));
    EXPECT_TRUE(report.appendImage(QPixmap::fromImage(second)));
    ASSERT_TRUE(report.save(out.filePath("diagrams.docx"))) << report.errorString().toStdString();
    // The two pictures are the new entries. Their relationships and content types go into parts
    // that the template already has, so they add no more.
    EXPECT_EQ(entries(out.filePath("diagrams.docx")).size(), entries(templatePath).size() + 2);

    // The manager's own template report: the workspace (both diagrams) in place of "<Image>".
    ReportManager manager(&engine, vna.get());
    manager.setTemplateFileName(templatePath);
    manager.setReportType(ReportManager::ReportType::Template);
    ASSERT_TRUE(manager.saveAsDocx(out.filePath("workspace.docx"))) << manager.errorString().toStdString();
    const QDomDocument document = part(out.filePath("workspace.docx"), "word/document.xml");
    EXPECT_TRUE(document.toString().contains("Model: " + vna->modelName()));
    // The manager captures the workspace as one picture, so both diagrams come as a single
    // drawing, unlike the two drawings in the report above.
    EXPECT_EQ(document.elementsByTagName("w:drawing").size(), 1);

    manager.setReportType(ReportManager::ReportType::Word);
    ASSERT_TRUE(manager.saveAsDocx(out.filePath("plain.docx")));
    EXPECT_TRUE(entries(out.filePath("plain.docx")).contains("word/media/image1.png"));
}

TEST_F(WorkspaceReport, ReportFailuresLeaveTheirReason)
{
    ReportManager manager(&engine, nullptr);
    manager.setReportType(ReportManager::ReportType::Template);
    // There is no analyzer either, yet the reason names the template: the file is opened before
    // the missing analyzer stops the report.
    manager.setTemplateFileName(out.filePath("absent.docx"));
    EXPECT_FALSE(manager.saveAsDocx(out.filePath("r.docx")));
    EXPECT_TRUE(manager.errorString().startsWith("Failed to open report template file"));

    // No analyzer: false, and the previous reason stays.
    manager.setTemplateFileName(makeTemplate(out.filePath("t.docx"), {}));
    // The spy is created after the first failure and so counts just the changes made by the
    // second.
    QSignalSpy reason(&manager, &ReportManager::errorStringChanged);
    EXPECT_FALSE(manager.saveAsDocx(out.filePath("r.docx")));
    EXPECT_EQ(reason.count(), 0);
    EXPECT_FALSE(QFile::exists(out.filePath("r.docx")));
}

TEST_F(WorkspaceReport, PrintsToAPdfPrinter)
{
    ReportManager manager(&engine, vna.get());
    manager.setPrintDate(true);
    QPrinter printer(QPrinter::HighResolution);
    printer.setResolution(300);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out.filePath("printed.pdf"));
    // The PDF is read while the printer object still exists, so the painting has to be finished,
    // and the file written out, by the time this call returns.
    ASSERT_TRUE(manager.paintPage(&printer));
    QFile pdf(out.filePath("printed.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    // The signature alone could come from a page with nothing on it; the size suggests that there
    // is content as well.
    EXPECT_GT(pdf.size(), 1000);

    ReportManager noWindow(nullptr, nullptr);
    QPrinter other(QPrinter::HighResolution);
    other.setOutputFormat(QPrinter::PdfFormat);
    other.setOutputFileName(out.filePath("nothing.pdf"));
    EXPECT_FALSE(noWindow.paintPage(&other)) << "nothing to print is no success";

    // The preview paints the page into its printer and answers once it is accepted; the dialog
    // is accepted as soon as it shows (the capture's own event loop may run the timer earlier).
    QTimer accepter;
    QObject::connect(&accepter, &QTimer::timeout, [] {
        // The preview blocks in an event loop of its own, and the timer runs inside it. The timer
        // repeats, so a tick before the dialog is there finds no such widget and does nothing, and
        // a later one accepts it.
        if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    accepter.start(200);
    EXPECT_TRUE(manager.printWithPreview());
}

// The image viewer and the print preview say why they made no report; a preview closed without
// printing is no failure. The viewer's picture lies in a folder of the program's own.
TEST_F(WorkspaceReport, ViewerAndPreviewSayWhyOrThatTheyWereCancelled)
{
    // Another user's (or program's) file of the shared name in the shared temporary folder is
    // neither in the way nor touched.
    const QString shared = QDir::temp().filePath("tmpImage.png");
    // The file is made when none is there, so a real file of that name is never overwritten. The
    // flag also decides whether the end of the test may remove it.
    const bool squatted = !QFileInfo::exists(shared);
    if (squatted) {
        QFile squatter(shared);
        ASSERT_TRUE(squatter.open(QIODevice::WriteOnly));
        squatter.write("not ours");
        squatter.close();
        // Read-only, so that writing the picture to the shared name would fail for an ordinary
        // user and not pass unnoticed.
        squatter.setPermissions(QFileDevice::ReadOwner);
    }
    ReportManager manager(&engine, vna.get());
    QList<QUrl> asked;
    bool opens = false;
    // The opener stands in for the desktop: it records each address and answers with the current
    // value of "opens", which is captured by reference and changed further down.
    manager.setUrlOpener([&](const QUrl& url) {
        asked << url;
        return opens;
    });
    EXPECT_FALSE(manager.openImageOnViewer());
    EXPECT_TRUE(manager.errorString().startsWith("No program of the desktop opens images"))
        << manager.errorString().toStdString();
    // The desktop was asked once, although it refused; a refusal is not tried again.
    ASSERT_EQ(asked.size(), 1);
    const QString picture = asked.first().toLocalFile();
    EXPECT_TRUE(manager.errorString().contains(picture));
    EXPECT_FALSE(manager.cancelled());
    EXPECT_FALSE(QImage(picture).isNull()) << "the picture stays where the reason says";
    // In a folder of its own below the temporary folder that the user alone may enter.
    const QFileInfo folder(QFileInfo(picture).absolutePath());
    EXPECT_NE(folder.absoluteFilePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    // Canonical paths are compared because the temporary folder may itself be reached through a
    // symbolic link.
    EXPECT_EQ(QFileInfo(folder.absolutePath()).canonicalFilePath(), QFileInfo(QDir::tempPath()).canonicalFilePath());
    // The user flags describe the current user's access and may repeat the owner's, so they are
    // masked out. What remains must be the owner's three rights; a single right for the group or
    // for others makes the comparison fail.
    EXPECT_EQ(folder.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // The home folder's owner stands for the current user.
    EXPECT_EQ(folder.ownerId(), QFileInfo(QDir::homePath()).ownerId());
    // One of the program's work folders: left by a kill, the next start removes it.
    EXPECT_TRUE(folder.fileName().startsWith(dud::utils::WorkFolder::namePrefix())) << folder.fileName().toStdString();
    opens = true;
    EXPECT_TRUE(manager.openImageOnViewer());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.last().toLocalFile(), picture) << "a second view replaces the first picture";
    // A second program (here a second manager) has a file of its own; each goes with its manager.
    {
        // The inner block ends the second manager's life, and its picture is expected to go with
        // it while the first manager's stays.
        ReportManager other(&engine, vna.get());
        other.setUrlOpener([&](const QUrl& url) {
            asked << url;
            return true;
        });
        EXPECT_TRUE(other.openImageOnViewer());
        ASSERT_EQ(asked.size(), 3);
        EXPECT_NE(asked.last().toLocalFile(), picture);
        EXPECT_TRUE(QFileInfo::exists(asked.last().toLocalFile()));
    }
    // The last recorded address is still the one of the manager just destroyed.
    EXPECT_FALSE(QFileInfo::exists(asked.last().toLocalFile()));
    EXPECT_FALSE(QImage(picture).isNull());
    // The folder removed meanwhile (a cleaner of the temporary folder) is made again.
    ASSERT_TRUE(QDir(folder.absoluteFilePath()).removeRecursively());
    // The manager may not rely on a folder it made earlier: it has to notice that the folder is
    // gone before it writes the picture.
    EXPECT_TRUE(manager.openImageOnViewer());
    EXPECT_FALSE(QImage(asked.last().toLocalFile()).isNull());
    if (squatted) {
        QFile squatter(shared);
        // The right to write is given back before the removal, since some platforms do not delete
        // a read-only file.
        squatter.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_TRUE(squatter.open(QIODevice::ReadOnly));
        EXPECT_EQ(squatter.readAll(), QByteArray("not ours"));
        squatter.close();
        squatter.remove();
    }
    // The record starts empty again, so that the count below speaks for the manager without a
    // window alone.
    asked.clear();
    opens = false;

    // No workspace to capture: the reason says so, and nothing is asked of the desktop.
    ReportManager noWindow(nullptr, nullptr);
    noWindow.setUrlOpener([&](const QUrl& url) {
        asked << url;
        return true;
    });
    EXPECT_FALSE(noWindow.openImageOnViewer());
    EXPECT_FALSE(noWindow.errorString().isEmpty());
    EXPECT_EQ(asked.size(), 0);

    // The preview rejected: no report, no reason, cancelled; accepted afterwards: printed.
    QTimer closer;
    bool reject = true;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        // The same timer serves all three previews; "reject" is read at each tick, so setting it
        // before a call decides how that preview ends.
        if (auto* dialog = qobject_cast<QPrintPreviewDialog*>(QApplication::activeModalWidget()))
            reject ? dialog->reject() : dialog->accept();
    });
    closer.start(100);
    QSignalSpy reason(&manager, &ReportManager::errorStringChanged);
    EXPECT_FALSE(manager.printWithPreview());
    EXPECT_TRUE(manager.cancelled());
    // The earlier reason about the image viewer is still stored. Telling a cancel from a failure
    // therefore takes cancelled(), not a look at whether there is a reason.
    EXPECT_EQ(reason.count(), 0);
    reject = false;
    EXPECT_TRUE(manager.printWithPreview());
    // A report that succeeds clears the flag left by the cancel before it.
    EXPECT_FALSE(manager.cancelled());

    // A cancel is forgotten by the next report, whose failure says why.
    reject = true;
    EXPECT_FALSE(manager.printWithPreview());
    ASSERT_TRUE(manager.cancelled());
    EXPECT_FALSE(manager.saveAsImage(out.filePath("x.unknownformat")));
    EXPECT_FALSE(manager.cancelled());
    // The reason names the file, so it belongs to this attempt and is not the one kept through the
    // cancelled preview.
    EXPECT_TRUE(manager.errorString().contains(out.filePath("x.unknownformat")))
        << manager.errorString().toStdString();
    EXPECT_FALSE(noWindow.saveAsImage(out.filePath("none.png")));
    // Without a workspace the capture is the reason given, even though the path and the format
    // would have been good.
    EXPECT_EQ(noWindow.errorString(), "The workspace could not be captured as an image.");
}

} // namespace
