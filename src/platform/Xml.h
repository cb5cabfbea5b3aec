#pragma once
// Checked access to XML nodes read by position: a missing node raises
// instead of yielding a null node.
#include <QDomNode>
#include <QString>

namespace Xml {

// The i-th child (from 0). NilObjectException for a null node,
// OutOfBoundsException when it has no such child.
QDomNode child(const QDomNode &node, int i);
// The first child; OutOfBoundsException when there is none.
QDomNode firstChild(const QDomNode &node);
// The number of children; NilObjectException for a null node.
int childCount(const QDomNode &node);
// The node's text content (of an element: its text children joined; of a
// text node: its value). NilObjectException for a null node.
QString text(const QDomNode &node);
// The value of the node's first child that is a text node, or "" when it has none.
QString firstTextChild(const QDomNode &node);
// The document parsed from bytes; XmlException when they are not well-formed XML.
QDomDocument parse(const QByteArray &bytes);

} // namespace Xml
