/*
 * Checked wrappers around QDomNode access, so that a null node or a missing child raises an
 * exception instead of quietly passing a null node on. Every accessor checks its node through
 * requireNode first, firstChild by way of child. parse turns a failed QDomDocument::setContent
 * into an XmlException carrying the parser's message, line and column.
 */
#include "platform/Xml.h"

#include <QDomDocument>

#include "platform/RuntimeException.h"

namespace Xml {

namespace {
void requireNode(const QDomNode &node)
{
    if (node.isNull())
        throw NilObjectException(QStringLiteral("This object is Nil."));
}
} // namespace

QDomNode child(const QDomNode &node, int i)
{
    requireNode(node);
    const QDomNodeList children = node.childNodes();
    // Negative indices are rejected as well, because QDomNodeList::item would otherwise hand back
    // a null node for them.
    if (i < 0 || i >= children.count())
        throw OutOfBoundsException(
            QStringLiteral("Child %1 of a node with %2 children.").arg(i).arg(children.count()));
    return children.item(i);
}

QDomNode firstChild(const QDomNode &node)
{
    return child(node, 0);
}

int childCount(const QDomNode &node)
{
    requireNode(node);
    return node.childNodes().count();
}

QString text(const QDomNode &node)
{
    requireNode(node);
    if (node.isCharacterData())
        return node.nodeValue();
    // An element answers the text of all its descendants; any other node, such as an attribute,
    // answers its nodeValue.
    return node.toElement().isNull() ? node.nodeValue() : node.toElement().text();
}

QString firstTextChild(const QDomNode &node)
{
    requireNode(node);
    // Element and comment children are skipped; the first text or CDATA child wins, even when its
    // value is empty.
    for (QDomNode c = node.firstChild(); !c.isNull(); c = c.nextSibling())
        if (c.isText() || c.isCDATASection())
            return c.nodeValue();
    return QString();
}

QDomDocument parse(const QByteArray &bytes)
{
    QDomDocument doc;
    QString error;
    int line = 0;
    int column = 0;
    if (!doc.setContent(bytes, &error, &line, &column))
        throw XmlException(QStringLiteral("%1 (line %2, column %3)").arg(error).arg(line).arg(column));
    return doc;
}

} // namespace Xml
