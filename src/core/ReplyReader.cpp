#include "core/ReplyReader.h"

#include <QIODevice>
#include <QRandomGenerator>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <system_error>
#include <thread>
#include <vector>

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

// Where a reply's data content starts and ends and where it may be cut, found by a scan that
// knows just enough XML to step over instructions, comments, CDATA and quoted attribute values.
// A guess that readSplit checks: a wrong one only costs a read on one thread.
struct Cuts {
    qsizetype dataStart = -1;
    qsizetype dataEnd = -1;
    QList<qsizetype> at; // start tags of data children, about runBytes apart
};

const char *find(const char *from, const char *end, const char *what)
{
    return static_cast<const char *>(memmem(from, size_t(end - from), what, strlen(what)));
}

std::optional<Cuts> findCuts(const QByteArray &body, qsizetype runBytes)
{
    const char *const base = body.constData();
    const char *const end = base + body.size();
    const char *p = base;
    if (body.startsWith("\xEF\xBB\xBF"))
        p += 3;
    if (p == end || (*p != '<' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n'))
        return std::nullopt; // not an encoding this scan can read
    Cuts cuts;
    int depth = 0, rootElements = 0;
    const char *lastCut = nullptr;
    for (;;) {
        p = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
        if (!p || end - p < 2)
            return std::nullopt;
        const char *q = nullptr;
        if (p[1] == '?') {
            if (!(q = find(p + 2, end, "?>")))
                return std::nullopt;
            p = q + 2;
            continue;
        }
        if (p[1] == '!') {
            if (end - p >= 4 && memcmp(p, "<!--", 4) == 0 && (q = find(p + 4, end, "-->"))) {
                p = q + 3;
                continue;
            }
            if (end - p >= 9 && memcmp(p, "<![CDATA[", 9) == 0 && (q = find(p + 9, end, "]]>"))) {
                p = q + 3;
                continue;
            }
            return std::nullopt; // a document type: its entities may stand for anything
        }
        if (p[1] == '/') {
            if (!(q = static_cast<const char *>(memchr(p, '>', size_t(end - p)))) || --depth <= 0)
                return std::nullopt;
            if (depth == 1 && cuts.dataStart >= 0) {
                cuts.dataEnd = p - base;
                return cuts;
            }
            p = q + 1;
            continue;
        }
        for (q = p + 1; q < end && *q != '>'; ++q) {
            if (*q == '"' || *q == '\'') {
                q = static_cast<const char *>(memchr(q + 1, *q, size_t(end - q - 1)));
                if (!q)
                    return std::nullopt;
            }
        }
        if (q >= end)
            return std::nullopt;
        const bool empty = q[-1] == '/';
        if (depth == 1 && ++rootElements == 2) {
            if (empty)
                return std::nullopt;
            cuts.dataStart = q + 1 - base;
            lastCut = q + 1;
        } else if (depth == 2 && cuts.dataStart >= 0 && p - lastCut >= runBytes) {
            cuts.at.append(p - base);
            lastCut = p;
        }
        if (!empty)
            ++depth;
        p = q + 1;
    }
}

// A run read as a reply of its own: a head, the run's bytes straight out of the body, a tail,
// without copying the run.
class RunDevice final : public QIODevice
{
public:
    RunDevice(QByteArrayView head, QByteArrayView run, QByteArrayView tail) : parts{head, run, tail}
    {
        open(QIODevice::ReadOnly);
    }
    qint64 size() const override { return parts[0].size() + parts[1].size() + parts[2].size(); }

protected:
    qint64 readData(char *to, qint64 most) override
    {
        qint64 done = 0;
        while (done < most && part < 3) {
            const QByteArrayView p = parts[part];
            const qint64 n = std::min<qint64>(most - done, p.size() - at);
            memcpy(to + done, p.data() + at, size_t(n));
            done += n;
            at += n;
            if (at == p.size()) {
                ++part;
                at = 0;
            }
        }
        return done;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArrayView parts[3];
    int part = 0;
    qint64 at = 0;
};

} // namespace

namespace {

const QByteArray &runHead()
{
    static const QByteArray head = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><h/><d>");
    return head;
}

const QByteArray &runTail()
{
    static const QByteArray tail = QByteArrayLiteral("</d></r>");
    return tail;
}

// The reply read with a marker in place of the data's content: the reply outside the data, when
// the marker is the data's only node and the reply is UTF-8.
std::optional<Reply> readSkeleton(const QByteArray &skeleton, const QByteArray &marker)
{
    // The declaration's encoding is known only while its token is the current one.
    QXmlStreamReader declaration(skeleton);
    declaration.readNext();
    const QString encoding = declaration.documentEncoding().toString();
    if (!(encoding.isEmpty() || encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0))
        return std::nullopt;
    QXmlStreamReader xml(skeleton);
    std::optional<Reply> reply = readStream(xml, {});
    if (!reply || !reply->data || reply->data->children.size() != 1)
        return std::nullopt;
    const Node &only = reply->data->children.first();
    if (only.type != Node::Instruction || only.name != QLatin1String("quillora-cut") || only.value != QLatin1String(marker))
        return std::nullopt;
    reply->data->children.clear();
    return reply;
}

QByteArray cutMarker(const QByteArray &marker)
{
    return "<?quillora-cut " + marker + "?>";
}

// An element's name from its start tag, which begins at p.
QByteArray tagName(const char *p, const char *end)
{
    const char *q = p + 1;
    while (q < end && *q != '>' && *q != '/' && *q != ' ' && *q != '\t' && *q != '\r' && *q != '\n')
        ++q;
    return QByteArray(p + 1, q - p - 1);
}

} // namespace

std::optional<Reply> readSplit(const QByteArray &body, qint64 maxBytes, int parts, const Split &to, qint64 minRunBytes)
{
    if (body.size() > maxBytes)
        return std::nullopt;
    auto whole = [&] {
        to.begin(1);
        return read(body, maxBytes, [&to](Node &&child) { return to.sink(0, std::move(child)); });
    };
    if (parts < 2 || body.size() < 2 * minRunBytes)
        return whole();
    const std::optional<Cuts> cuts = findCuts(body, std::max<qsizetype>(minRunBytes, body.size() / parts));
    if (!cuts || cuts->at.isEmpty())
        return whole();

    // The reply with a marker in place of the data's content reads with the marker as the data's
    // only node exactly when the scan found the root's second node and cut at its content. The
    // marker is new each time, so no reply can hold it.
    const QByteArray marker = QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    std::optional<Reply> reply = readSkeleton(body.left(cuts->dataStart) + cutMarker(marker) + body.mid(cuts->dataEnd), marker);
    if (!reply)
        return whole();

    // Each run reads as the data of a reply of its own, at the same depth as in the reply.
    QList<qsizetype> bounds{cuts->dataStart};
    bounds << cuts->at << cuts->dataEnd;
    const int runs = int(bounds.size()) - 1;
    to.begin(runs);
    std::vector<char> ok(size_t(runs), 0);
    auto readRun = [&](int i) {
        try {
            static const QByteArray head = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><r><h/><d>");
            static const QByteArray tail = QByteArrayLiteral("</d></r>");
            RunDevice run(head, QByteArrayView(body).sliced(bounds[i], bounds[i + 1] - bounds[i]), tail);
            QXmlStreamReader x(&run);
            ok[size_t(i)] = readStream(x, [&to, i](Node &&child) { return to.sink(i, std::move(child)); }).has_value();
        } catch (...) {
            ok[size_t(i)] = 0; // out of memory, say: the whole read decides
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(size_t(runs));
    for (int i = 1; i < runs; ++i) {
        try {
            threads.emplace_back(readRun, i);
        } catch (const std::system_error &) {
            readRun(i); // no thread to be had: read it here
        }
    }
    readRun(0);
    for (std::thread &t : threads)
        t.join();
#ifdef __GLIBC__
    malloc_trim(0); // the runs' threads leave their freed reading buffers in arenas of their own
#endif
    if (std::find(ok.begin(), ok.end(), 0) != ok.end())
        return whole();
    return reply;
}

std::optional<Reply> read(const QByteArray &body, qint64 maxBytes, const DataChildSink &sink)
{
    if (body.size() > maxBytes)
        return std::nullopt;
    QXmlStreamReader xml(body);
    return readStream(xml, sink);
}


bool readRun(const QByteArray &run, const DataChildSink &sink)
{
    RunDevice device(runHead(), run, runTail());
    QXmlStreamReader x(&device);
    return readStream(x, sink).has_value();
}

Cutter::Cutter(qint64 maxBytes, qint64 runBytes) : m_max(maxBytes), m_runBytes(std::max<qint64>(1, runBytes)) {}

Cutter::~Cutter() = default;

const Node *Cutter::header() const
{
    return m_skeleton && m_skeleton->header ? &*m_skeleton->header : nullptr;
}

QByteArray Cutter::takeWhole()
{
    return m_state == Whole ? std::exchange(m_buf, {}) : QByteArray();
}

void Cutter::fail()
{
    m_state = Bad;
    m_buf = QByteArray();
    m_prefix = QByteArray();
}

Cutter::State Cutter::add(QByteArrayView bytes, QList<QByteArray> &runs)
{
    if (m_state == Bad)
        return m_state;
    m_total += bytes.size();
    if (m_total > m_max) {
        fail();
        return m_state;
    }
    m_buf.append(bytes.data(), bytes.size());
    if (m_state == Prolog || m_state == Cutting)
        scan(runs);
    return m_state;
}

Cutter::State Cutter::finish()
{
    if (m_state == Prolog) {
        m_state = Whole; // not cut: read whole, which decides
    } else if (m_state == Cutting) {
        fail(); // the data never ended
    } else if (m_state == Suffix) {
        if (!readSkeleton(m_prefix + cutMarker(m_marker) + m_buf, m_marker))
            fail();
        m_buf = QByteArray();
    }
    return m_state;
}

void Cutter::prologDone(qsizetype dataStart)
{
    // Checked now with the data closed at once, so the header can be read; finish() checks the
    // reply's own end.
    m_prefix = m_buf.left(dataStart);
    m_marker = QByteArray::number(QRandomGenerator::system()->generate64(), 36);
    m_skeleton = readSkeleton(m_prefix + cutMarker(m_marker) + "</" + m_dataName + "></" + m_rootName + ">", m_marker);
    if (!m_skeleton) {
        m_state = Whole;
        m_prefix = QByteArray();
        return;
    }
    m_state = Cutting;
    m_buf.remove(0, dataStart);
    m_pos = 0;
}

// Scans on from m_pos. Stops where the bytes run out inside a token and goes on from there when
// more arrive, so every byte is looked at about once however the reply was cut.
bool Cutter::scan(QList<QByteArray> &runs)
{
    for (;;) {
        const char *const base = m_buf.constData();
        const char *const end = base + m_buf.size();
        if (m_state == Prolog && m_pos == 0 && m_tok == None) {
            if (m_buf.size() < 3 && QByteArrayView("\xEF\xBB\xBF").startsWith(m_buf))
                return false;
            const qsizetype from = m_buf.startsWith("\xEF\xBB\xBF") ? 3 : 0;
            if (from == m_buf.size())
                return false;
            const char c = base[from];
            if (c != '<' && c != ' ' && c != '\t' && c != '\r' && c != '\n') {
                m_state = Whole; // not an encoding this scan can read
                return false;
            }
            m_pos = from;
        }
        const char *p = base + m_pos;
        if (m_tok == None) {
            p = static_cast<const char *>(memchr(p, '<', size_t(end - p)));
            if (!p) {
                m_pos = m_buf.size();
                return false;
            }
            m_pos = p - base;
            if (end - p < 2)
                return false;
            if (p[1] == '?') {
                m_tok = Instruction;
                m_tokSearch = m_pos + 2;
            } else if (p[1] == '!') {
                const QByteArrayView have(p, std::min<qsizetype>(end - p, 9));
                if (have.size() >= 4 && have.startsWith("<!--")) {
                    m_tok = Comment;
                    m_tokSearch = m_pos + 4;
                } else if (have.size() == 9 && have == "<![CDATA[") {
                    m_tok = CData;
                    m_tokSearch = m_pos + 9;
                } else if (QByteArrayView("<!--").startsWith(have) || QByteArrayView("<![CDATA[").startsWith(have)) {
                    return false; // cannot tell yet
                } else {
                    // A document type: its entities may stand for anything. Inside the data it
                    // is no XML at all.
                    if (m_state == Prolog)
                        m_state = Whole;
                    else
                        fail();
                    return false;
                }
            } else if (p[1] == '/') {
                m_tok = EndTag;
                m_tokSearch = m_pos + 2;
            } else {
                m_tok = StartTag;
                m_tokSearch = m_pos + 1;
                m_quote = 0;
            }
        }
        const char *q = nullptr;
        const char *const from = base + m_tokSearch;
        switch (m_tok) {
        case Instruction:
        case Comment:
        case CData: {
            const char *const what = m_tok == Instruction ? "?>" : m_tok == Comment ? "-->" : "]]>";
            const qsizetype len = qsizetype(strlen(what));
            if (!(q = find(from, end, what))) {
                m_tokSearch = std::max(m_tokSearch, m_buf.size() - len + 1);
                return false;
            }
            m_pos = q + len - base;
            m_tok = None;
            continue;
        }
        case EndTag: {
            if (!(q = static_cast<const char *>(memchr(from, '>', size_t(end - from))))) {
                m_tokSearch = m_buf.size();
                return false;
            }
            m_tok = None;
            if (--m_depth <= 0) {
                if (m_state == Prolog)
                    m_state = Whole;
                else
                    fail();
                return false;
            }
            if (m_depth == 1 && m_state == Cutting) {
                // The data's end: the last run, then what follows the data.
                if (m_pos > 0)
                    runs.append(m_buf.left(m_pos));
                m_buf.remove(0, m_pos);
                m_state = Suffix;
                return true;
            }
            m_pos = q + 1 - base;
            continue;
        }
        case StartTag: {
            for (q = from; q < end; ++q) {
                if (m_quote) {
                    q = static_cast<const char *>(memchr(q, m_quote, size_t(end - q)));
                    if (!q)
                        break;
                    m_quote = 0;
                } else if (*q == '"' || *q == '\'') {
                    m_quote = *q;
                } else if (*q == '>') {
                    break;
                }
            }
            if (!q || q >= end) {
                m_tokSearch = m_buf.size();
                return false;
            }
            m_tok = None;
            const bool empty = q[-1] == '/';
            if (m_state == Prolog) {
                // A run reads alone: a prefix declared around the data would not be known in it.
                if (m_depth < 2 && QByteArrayView(p, q - p).contains("xmlns")) {
                    m_state = Whole;
                    return false;
                }
                if (m_depth == 0)
                    m_rootName = tagName(p, end);
                if (m_depth == 1 && ++m_rootElements == 2) {
                    if (empty) {
                        m_state = Whole;
                        return false;
                    }
                    m_dataName = tagName(p, end);
                    ++m_depth;
                    prologDone(q + 1 - base);
                    if (m_state != Cutting)
                        return false;
                    continue;
                }
            } else if (m_depth == 2 && m_pos >= m_runBytes) {
                // A whole run of children: out it goes, the bytes from this child on stay.
                const qsizetype tagEnd = q + 1 - base;
                QByteArray run = std::move(m_buf);
                m_buf = run.mid(m_pos);
                run.truncate(m_pos);
                runs.append(std::move(run));
                if (!empty)
                    ++m_depth;
                m_pos = tagEnd - m_pos;
                continue;
            }
            if (!empty && ++m_depth > MaxDepth && m_state == Cutting) {
                // Too deep for any reading: refused now, not once the rest has piled up.
                fail();
                return false;
            }
            m_pos = q + 1 - base;
            continue;
        }
        case None:
            break;
        }
    }
}

bool hasStatus200(const Reply &reply)
{
    try {
        const std::optional<QString> status = textOf(child(reply.header ? &*reply.header : nullptr, 0));
        return status && *status == QLatin1String("200");
    } catch (const Malformed &) {
        return false;
    }
}

std::optional<QStringList> dataTexts(const Reply &reply, int n)
{
    if (!reply.data)
        return std::nullopt;
    QStringList out;
    for (int i = 0; i < n; ++i) {
        const std::optional<QString> t = textOf(child(&*reply.data, i));
        if (!t)
            return std::nullopt;
        out << *t;
    }
    return out;
}

std::optional<QString> status(const QByteArray &body, qint64 maxBytes)
{
    const std::optional<Reply> reply = read(body, maxBytes, [](Node &&) { return true; });
    if (!reply || !reply->header)
        return std::nullopt;
    if (reply->header->children.isEmpty())
        return QString();
    try {
        return textOf(child(&*reply->header, 0));
    } catch (const Malformed &) {
        return std::nullopt;
    }
}

} // namespace ReplyReader
