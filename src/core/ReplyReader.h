#pragma once
// Reads a store reply as a stream, keeping the positions the reply rules count: every child node
// of an element counts (text, CDATA, comments and processing instructions too), except text that
// is white space only. Only the parts that are read are kept: the header (root child 0) whole,
// the data (root child 1) whole or handed child by child to a sink and dropped, anything after
// it checked and skipped. A reply larger than its size cap, nested deeper than MaxDepth, not
// well-formed, or refused by the sink is malformed: read() answers nothing.
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ReplyReader {

// Deeper than any reply of the store (root, data, item, field) with room to spare.
constexpr int MaxDepth = 32;
// Cap of every reply but the catalogue: far above the largest account, code or history reply.
constexpr qint64 MaxReplyBytes = 8 * 1024 * 1024;
// Cap of the catalogue reply: QUILLORA_CATALOGUE_MAX_MIB (MiB), default 512 MiB.
qint64 maxCatalogueBytes();

struct Node {
    enum Type { Element, Text, CData, Comment, Instruction, Other };
    Type type = Element;
    QString name;  // the element's name; "#text", "#cdata-section", "#comment", or the instruction's target
    QString value; // a non-element node's value (text, comment, instruction data)
    QList<Node> children;
};

// An element's text: the value of its first child node; nullopt for a missing node or one
// without children. Throws Malformed when the first child is an element (it holds no text).
struct Malformed {};
std::optional<QString> textOf(const Node *node);
// The i-th child node, or nullptr.
inline const Node *child(const Node *node, int i)
{
    return node && i >= 0 && i < node->children.size() ? &node->children.at(i) : nullptr;
}

struct Reply {
    std::optional<Node> header; // root child 0
    std::optional<Node> data;   // root child 1; without children when they went to a sink
};

// Called for each child node of the data, in document order, once it is read whole; answers
// false (or throws Malformed) to make the reply malformed.
using DataChildSink = std::function<bool(Node &&child)>;

// The body's own encoding declaration decodes it.
std::optional<Reply> read(const QByteArray &body, qint64 maxBytes, const DataChildSink &sink = {});

// Whether the reply's status (the header's first child's text) is a readable "200".
bool hasStatus200(const Reply &reply);
// Texts of the data's children 0..n-1; nullopt when one is missing or has no text. Throws
// Malformed when one holds an element where its text belongs.
std::optional<QStringList> dataTexts(const Reply &reply, int n);

// The status text (the header's first child's text) of a reply that reads whole within maxBytes;
// empty when the header has no child at all; nullopt when the reply cannot be read, has no
// header, or its status element holds no text. The data is read and dropped.
std::optional<QString> status(const QByteArray &body, qint64 maxBytes);

// A big list reply read on several threads: the data's children are cut into runs at child
// boundaries, each run read on a thread of its own. Before any child, begin(parts) says how many
// runs there are; part i's sink is called from one thread in document order, while other parts'
// sinks run at the same time, and run i precedes run i+1 in the reply. When the reply cannot be
// cut (small, not UTF-8, a document type, the data not the root's second node) or a run does not
// read alone, begin(1) comes again: drop what the parts took, the reply is read as read() reads it.
// Either way the outcome is read()'s: the same header, the same children in the same order, and
// malformed exactly when read() finds it malformed.
struct Split {
    std::function<void(int parts)> begin;
    std::function<bool(int part, Node &&child)> sink;
};
std::optional<Reply> readSplit(const QByteArray &body, qint64 maxBytes, int parts, const Split &to,
                               qint64 minRunBytes = 1024 * 1024);

// A big list reply cut into runs as its bytes arrive, so that it is never held whole: the same
// cuts as readSplit's, found by the same scan, carried on from one piece to the next. The bytes
// before the data's content are checked as soon as they are in (the header can be read then); the
// runs are read by readRun, and finish() checks what follows the data. A reply the scan cannot cut
// (not UTF-8, a document type, the data not the root's second node, an empty data) is kept whole
// instead, to be read by readSplit. Past maxBytes, or when the bytes cannot be the reply that
// read() reads, the reply is malformed.
class Cutter
{
public:
    enum State { Prolog, Cutting, Suffix, Whole, Bad };
    explicit Cutter(qint64 maxBytes, qint64 runBytes = 1024 * 1024);
    ~Cutter();
    Cutter(const Cutter &) = delete;
    Cutter &operator=(const Cutter &) = delete;
    // Takes the reply's next bytes, cut anywhere; appends the runs they complete.
    State add(QByteArrayView bytes, QList<QByteArray> &runs);
    // The reply is over: Suffix when what surrounds the data reads as read() reads it, else Bad,
    // or Whole.
    State finish();
    State state() const { return m_state; }
    // While cutting and after: the header (root child 0), read from the bytes before the data.
    const Node *header() const;
    // Whole: the reply's bytes, handed over once.
    QByteArray takeWhole();

private:
    bool scan(QList<QByteArray> &runs);
    void prologDone(qsizetype dataStart);
    void fail();

    qint64 m_max, m_runBytes, m_total = 0;
    State m_state = Prolog;
    QByteArray m_buf; // the prolog, the run being gathered, or what follows the data
    qsizetype m_pos = 0;
    int m_depth = 0, m_rootElements = 0;
    QByteArray m_rootName, m_dataName, m_prefix, m_marker;
    std::optional<Reply> m_skeleton;
    enum Token { None, Instruction, Comment, CData, EndTag, StartTag };
    Token m_tok = None;
    qsizetype m_tokSearch = 0; // where the search for the token's end goes on
    char m_quote = 0;
};

// Reads a run that Cutter handed out, as readSplit reads its runs: its data children, in order,
// to the sink. False when the run does not read alone (then the reply is malformed).
bool readRun(const QByteArray &run, const DataChildSink &sink);

} // namespace ReplyReader
