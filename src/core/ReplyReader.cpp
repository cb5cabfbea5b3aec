#include "core/ReplyReader.h"

#include <QXmlStreamReader>

namespace ReplyReader {

qint64 maxCatalogueBytes()
{
    bool ok = false;
    const qint64 mib = qEnvironmentVariable("QUILLORA_CATALOGUE_MAX_MIB").toLongLong(&ok);
    return ok && mib > 0 ? mib * 1024 * 1024 : qint64(512) * 1024 * 1024;
}

std::optional<QString> textOf(const Node *node)
{
    if (!node || node->children.isEmpty())
        return std::nullopt;
    const Node &first = node->children.first();
    if (first.type == Node::Element)
        throw Malformed();
    return first.value;
}

namespace {

std::optional<Reply> readStream(QXmlStreamReader &xml, const DataChildSink &sink)
{
    Reply reply;
    int depth = 0;          // open elements; the root is depth 1
    int rootChild = -1;     // index of the root's child node being read
    bool sawRoot = false;
    QList<Node *> open;     // the open elements below the root, innermost last; nullptr when skipped
    std::optional<Node> pending; // a data child being read for the sink
    // Names repeat in every item of a list: share one string per name instead of one per element.
    QList<QString> names;
    auto nameOf = [&names](QStringView name) {
        for (const QString &n : std::as_const(names))
            if (n == name)
                return n;
        QString n = name.toString();
        if (names.size() < 64)
            names.append(n);
        return n;
    };

    // Where a node at the current depth goes: a root child takes its slot, deeper ones are
    // appended to the innermost kept element. Answers the node, or nullptr when it is skipped.
    auto place = [&](Node &&node) -> Node * {
        if (depth == 1) {
            ++rootChild;
            if (rootChild == 0)
                return &reply.header.emplace(std::move(node));
            if (rootChild == 1)
                return &reply.data.emplace(std::move(node));
            return nullptr;
        }
        if (depth == 2 && rootChild == 1 && sink)
            return &pending.emplace(std::move(node));
        if (open.isEmpty() || !open.last())
            return nullptr;
        QList<Node> &siblings = open.last()->children;
        siblings.append(std::move(node));
        return &siblings.last();
    };
    // A finished direct child of the data goes to the sink.
    auto handOver = [&]() -> bool {
        if (!pending)
            return true;
        Node n = std::move(*pending);
        pending.reset();
        return sink(std::move(n));
    };
    auto leaf = [&](Node::Type type, const QString &name, const QString &value) -> bool {
        if (depth == 0)
            return true; // before or after the root
        if (!place(Node{type, name, value, {}}))
            return true;
        return !(depth == 2 && rootChild == 1 && sink) || handOver();
    };

    try {
        while (!xml.atEnd()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::StartElement: {
                if (depth == 0) {
                    if (sawRoot)
                        return std::nullopt;
                    sawRoot = true;
                    depth = 1;
                    break;
                }
                if (depth + 1 > MaxDepth)
                    return std::nullopt;
                open.append(place(Node{Node::Element, nameOf(xml.qualifiedName()), {}, {}}));
                ++depth;
                break;
            }
            case QXmlStreamReader::EndElement:
                if (depth >= 2)
                    open.removeLast();
                --depth;
                if (depth == 2 && rootChild == 1 && sink && !handOver())
                    return std::nullopt;
                break;
            case QXmlStreamReader::Characters:
                // White-space-only text never counts; CDATA always does.
                if (xml.isCDATA()) {
                    if (!leaf(Node::CData, QStringLiteral("#cdata-section"), xml.text().toString()))
                        return std::nullopt;
                } else if (!xml.isWhitespace()) {
                    if (!leaf(Node::Text, QStringLiteral("#text"), xml.text().toString()))
                        return std::nullopt;
                }
                break;
            case QXmlStreamReader::Comment:
                if (!leaf(Node::Comment, QStringLiteral("#comment"), xml.text().toString()))
                    return std::nullopt;
                break;
            case QXmlStreamReader::ProcessingInstruction:
                if (!leaf(Node::Instruction, xml.processingInstructionTarget().toString(),
                          xml.processingInstructionData().toString()))
                    return std::nullopt;
                break;
            case QXmlStreamReader::EntityReference:
                if (!leaf(Node::Other, xml.qualifiedName().toString(), QString()))
                    return std::nullopt;
                break;
            default:
                break;
            }
        }
    } catch (const Malformed &) {
        return std::nullopt;
    }
    if (xml.hasError() || !sawRoot)
        return std::nullopt;
    return reply;
}

} // namespace

std::optional<Reply> read(const QByteArray &body, qint64 maxBytes, const DataChildSink &sink)
{
    if (body.size() > maxBytes)
        return std::nullopt;
    QXmlStreamReader xml(body);
    return readStream(xml, sink);
}

} // namespace ReplyReader
