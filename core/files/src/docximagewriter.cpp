/*
 * Places images in the XML of a Word document. It edits two DOM trees, the document and its
 * relationships: every image first gets a relationship naming its PNG file, then a drawing that
 * refers to that relationship by id. appendImage puts the drawing in a new paragraph, replaceRun
 * in place of a run's content. Only XML is produced here, so the image file itself has to be
 * stored under the matching name elsewhere. Copies of a QDomDocument share their nodes, so the
 * edits also show in the documents the caller passed in.
 */
#include "docximagewriter.h"

#include <QSet>

namespace dud::core {

namespace {

const QString schemaBase = QStringLiteral("http://schemas.openxmlformats.org/");
// Built from schemaBase when the program starts. Constants in one source file are initialized in
// the order they stand, so schemaBase has to stay first.
const QString imageRelationshipType = schemaBase + QStringLiteral("officeDocument/2006/relationships/image");
const QString drawingMain = schemaBase + QStringLiteral("drawingml/2006/main");
const QString drawingPicture = schemaBase + QStringLiteral("drawingml/2006/picture");

QString number(qint64 value)
{
    return QString::number(value);
}

} // namespace

DocxImageWriter::DocxImageWriter(QDomDocument document, QDomDocument relationships)
    : m_document(std::move(document)), m_relationships(std::move(relationships))
{}

// Creates an element that belongs to the document but hangs nowhere until it is appended. The
// prefix is just part of the tag name: the a: and pic: namespaces are declared on the elements
// built below, while w:, wp: and r: must be declared by the document itself.
QDomElement DocxImageWriter::element(const QString& name,
                                     std::initializer_list<std::pair<const char*, QString>> attributes)
{
    QDomElement created = m_document.createElement(name);
    for (const auto& [attribute, value] : attributes)
        created.setAttribute(QString::fromLatin1(attribute), value);
    return created;
}

// Returns the number N of the new "rIdN" entry. With rId1, rId2 and rId4 present, the count
// suggests 4, which is taken, so the result is 5.
int DocxImageWriter::addRelationship(quint32 imageNumber)
{
    const QDomNodeList existing = m_relationships.elementsByTagName(QStringLiteral("Relationship"));
    QSet<QString> used;
    for (int i = 0; i < existing.size(); ++i)
        used.insert(existing.at(i).toElement().attribute(QStringLiteral("Id")));
    // The next number after the count, unless a template with its own numbering already uses it.
    int relationship = existing.size() + 1;
    while (used.contains(QStringLiteral("rId%1").arg(relationship)))
        ++relationship;

    QDomElement created = m_relationships.createElement(QStringLiteral("Relationship"));
    created.setAttribute(QStringLiteral("Id"), QStringLiteral("rId%1").arg(relationship));
    created.setAttribute(QStringLiteral("Type"), imageRelationshipType);
    // The file name follows the image number, not the relationship number; the two may differ. The
    // path is relative to the folder of the document part.
    created.setAttribute(QStringLiteral("Target"), QStringLiteral("media/image%1.png").arg(imageNumber));
    m_relationships.elementsByTagName(QStringLiteral("Relationships")).at(0).appendChild(created);
    return relationship;
}

// Builds the whole drawing for one image, not yet attached to the document. cx and cy are in EMU,
// 914400 to an inch, so an image two inches wide has cx = 1828800.
QDomElement DocxImageWriter::drawing(int relationship, quint32 imageNumber, qint64 cx, qint64 cy)
{
    const QString id = number(relationship);
    const QString name = QStringLiteral("Image%1").arg(imageNumber);
    const QString zero = QStringLiteral("0");
    const QString one = QStringLiteral("1");

    QDomElement drawing = element(QStringLiteral("w:drawing"), {});
    // An anchored drawing floats beside the text instead of sitting in the line like a character.
    QDomElement anchor = element(QStringLiteral("wp:anchor"), {{"distB", zero},
                                                               {"distT", zero},
                                                               {"distL", zero},
                                                               {"allowOverlap", one},
                                                               {"behindDoc", zero},
                                                               {"distR", zero},
                                                               {"simplePos", zero},
                                                               {"relativeHeight", QStringLiteral("3")},
                                                               {"locked", zero},
                                                               {"layoutInCell", zero}});
    drawing.appendChild(anchor);
    // The schema fixes the order of the anchor's children, from simplePos through position,
    // extent, wrapping and properties to the graphic, so keep these appends in order.
    anchor.appendChild(element(QStringLiteral("wp:simplePos"), {{"x", zero}, {"y", zero}}));
    QDomElement positionH =
        element(QStringLiteral("wp:positionH"), {{"relativeFrom", QStringLiteral("column")}});
    QDomElement align = element(QStringLiteral("wp:align"), {});
    align.appendChild(m_document.createTextNode(QStringLiteral("center")));
    positionH.appendChild(align);
    anchor.appendChild(positionH);
    QDomElement positionV =
        element(QStringLiteral("wp:positionV"), {{"relativeFrom", QStringLiteral("paragraph")}});
    QDomElement offset = element(QStringLiteral("wp:posOffset"), {});
    // Also in EMU: at 12700 to a point, 635 is a twentieth of a point below the top of the
    // paragraph.
    offset.appendChild(m_document.createTextNode(QStringLiteral("635")));
    positionV.appendChild(offset);
    anchor.appendChild(positionV);
    // The size stands here for the layout and again in a:ext below for the picture's shape; both
    // must get the same values.
    anchor.appendChild(element(QStringLiteral("wp:extent"), {{"cx", number(cx)}, {"cy", number(cy)}}));
    anchor.appendChild(
        element(QStringLiteral("wp:effectExtent"), {{"r", zero}, {"b", zero}, {"t", zero}, {"l", zero}}));
    anchor.appendChild(element(QStringLiteral("wp:wrapSquare"), {{"wrapText", QStringLiteral("largest")}}));
    anchor.appendChild(
        element(QStringLiteral("wp:docPr"), {{"id", id}, {"descr", QString()}, {"name", name}}));
    QDomElement frame = element(QStringLiteral("wp:cNvGraphicFramePr"), {});
    frame.appendChild(
        element(QStringLiteral("a:graphicFrameLocks"), {{"xmlns:a", drawingMain}, {"noChangeAspect", one}}));
    anchor.appendChild(frame);

    QDomElement graphic = element(QStringLiteral("a:graphic"), {{"xmlns:a", drawingMain}});
    anchor.appendChild(graphic);
    // The uri tells the reader what kind of content follows, here a picture, and has to agree with
    // the pic namespace declared on the child.
    QDomElement graphicData = element(QStringLiteral("a:graphicData"), {{"uri", drawingPicture}});
    graphic.appendChild(graphicData);
    QDomElement picture = element(QStringLiteral("pic:pic"), {{"xmlns:pic", drawingPicture}});
    graphicData.appendChild(picture);

    QDomElement nvPicPr = element(QStringLiteral("pic:nvPicPr"), {});
    nvPicPr.appendChild(
        element(QStringLiteral("pic:cNvPr"), {{"id", id}, {"descr", QString()}, {"name", name}}));
    QDomElement cNvPicPr = element(QStringLiteral("pic:cNvPicPr"), {});
    cNvPicPr.appendChild(
        element(QStringLiteral("a:picLocks"), {{"noChangeArrowheads", one}, {"noChangeAspect", one}}));
    nvPicPr.appendChild(cNvPicPr);
    picture.appendChild(nvPicPr);

    QDomElement blipFill = element(QStringLiteral("pic:blipFill"), {});
    // This ties the picture to its file: the text must equal the Id that addRelationship wrote,
    // for example "rId5" for relationship 5.
    blipFill.appendChild(element(QStringLiteral("a:blip"), {{"r:embed", QStringLiteral("rId") + id}}));
    QDomElement stretch = element(QStringLiteral("a:stretch"), {});
    // An empty fillRect has no insets, so the image is stretched over the whole shape. The
    // proportions are therefore those of cx and cy, whatever the image's own are.
    stretch.appendChild(element(QStringLiteral("a:fillRect"), {}));
    blipFill.appendChild(stretch);
    picture.appendChild(blipFill);

    QDomElement shape = element(QStringLiteral("pic:spPr"), {{"bwMode", QStringLiteral("auto")}});
    QDomElement transform = element(QStringLiteral("a:xfrm"), {});
    transform.appendChild(element(QStringLiteral("a:off"), {{"x", zero}, {"y", zero}}));
    transform.appendChild(element(QStringLiteral("a:ext"), {{"cx", number(cx)}, {"cy", number(cy)}}));
    shape.appendChild(transform);
    QDomElement geometry = element(QStringLiteral("a:prstGeom"), {{"prst", QStringLiteral("rect")}});
    geometry.appendChild(element(QStringLiteral("a:avLst"), {}));
    shape.appendChild(geometry);
    picture.appendChild(shape);
    return drawing;
}

// Adds the image in a paragraph of its own. The relationship comes first because the drawing needs
// its number.
void DocxImageWriter::appendImage(quint32 imageNumber, qint64 cx, qint64 cy)
{
    const int relationship = addRelationship(imageNumber);
    QDomElement paragraph = element(QStringLiteral("w:p"), {});
    QDomElement properties = element(QStringLiteral("w:pPr"), {});
    properties.appendChild(element(QStringLiteral("w:pStyle"), {{"w:val", QStringLiteral("Normal")}}));
    properties.appendChild(element(QStringLiteral("w:bidi"), {{"w:val", QStringLiteral("0")}}));
    properties.appendChild(element(QStringLiteral("w:jc"), {{"w:val", QStringLiteral("left")}}));
    QDomElement runProperties = element(QStringLiteral("w:rPr"), {});
    runProperties.appendChild(element(QStringLiteral("w:lang"), {{"w:val", QStringLiteral("en-US")}}));
    properties.appendChild(runProperties);
    paragraph.appendChild(properties);
    QDomElement run = element(QStringLiteral("w:r"), {});
    run.appendChild(element(QStringLiteral("w:ppr"), {}));
    run.appendChild(drawing(relationship, imageNumber, cx, cy));
    paragraph.appendChild(run);
    // The root's first child is taken to be the body, so nothing may stand before the body in the
    // document.
    m_document.documentElement().firstChild().appendChild(paragraph);
}

// The run is passed by value, but the copy refers to the same node, so the caller's document
// changes. It must be a run of the document this writer holds.
void DocxImageWriter::replaceRun(QDomElement run, quint32 imageNumber, qint64 cx, qint64 cy)
{
    const int relationship = addRelationship(imageNumber);
    // Everything in the run goes, its text as well as its formatting. Taking the first child until
    // none is left avoids stepping through a list that shrinks meanwhile.
    while (run.hasChildNodes())
        run.removeChild(run.firstChild());
    run.appendChild(drawing(relationship, imageNumber, cx, cy));
}

} // namespace dud::core
