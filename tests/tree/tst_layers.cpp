// Layers read downward: platform, then core, then controls, then the window folders. The check
// reads every file of src/ and fails on an include that points up or into an unknown folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The rank of a folder of src/; -1 for one that nobody has placed yet.
int rankOf(const QString &folder)
{
    static const QHash<QString, int> ranks = {
        // The desktop's proxy reader is a program of its own that includes nothing of the rest.
        {QStringLiteral("proxyreader"), 0}, {QStringLiteral("platform"), 0}, {QStringLiteral("core"), 1},
        {QStringLiteral("controls"), 2},   {QStringLiteral("mainwindow"), 3},
        {QStringLiteral("signin"), 3},     {QStringLiteral("account"), 3},
        {QStringLiteral("downloads"), 3},  {QStringLiteral("updater"), 3},
        {QStringLiteral("bugreporter"), 3}, {QString(), 4}, // src/main.cpp
    };
    return ranks.value(folder, -1);
}

// The folder of src/ that a path (relative to src/) lies in; empty for src/ itself.
QString folderOf(const QString &relativePath)
{
    const qsizetype slash = relativePath.indexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : relativePath.left(slash);
}

// "file:line: includes target" for every include of a project file that points up.
QStringList upwardIncludes(const QString &srcRoot)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*[\"<]([^\">]+)[\">]"));
    const QDir root(srcRoot);
    QStringList found;
    QDirIterator it(srcRoot, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString file = root.relativeFilePath(path);
        const QString folder = folderOf(file);
        const int rank = rankOf(folder);
        if (rank < 0) {
            found << file + QStringLiteral(": lies in a folder without a layer");
            continue;
        }
        QFile source(path);
        if (!source.open(QIODevice::ReadOnly | QIODevice::Text)) {
            found << file + QStringLiteral(": unreadable");
            continue;
        }
        int line = 0;
        while (!source.atEnd()) {
            ++line;
            const QRegularExpressionMatch m = include.match(QString::fromUtf8(source.readLine()));
            if (!m.hasMatch())
                continue;
            // A project include names a file of src/, from src/ or from the including file's folder.
            QString target = QDir::cleanPath(m.captured(1));
            if (!QFileInfo::exists(root.filePath(target))) {
                const QString local = QDir::cleanPath(QFileInfo(file).path() + QLatin1Char('/') + target);
                if (!QFileInfo::exists(root.filePath(local)))
                    continue; // Qt, the C++ library, curl, SQLite, moc output
                target = local;
            }
            const QString targetFolder = folderOf(target);
            const int targetRank = rankOf(targetFolder);
            // Within a folder anything goes; between window folders too.
            if (targetFolder == folder || (targetRank == rank && rank == 3))
                continue;
            if (targetRank < 0 || targetRank >= rank)
                found << QStringLiteral("%1:%2: includes %3").arg(file).arg(line).arg(target);
        }
    }
    found.sort();
    return found;
}

void writeFile(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

class tst_layers : public QObject
{
    Q_OBJECT
private slots:
    void theTreeReadsDownward()
    {
        const QString src = QDir::cleanPath(QStringLiteral(QUILLORA_SOURCE_RESOURCES "/../src"));
        QVERIFY(QFileInfo::exists(src + QStringLiteral("/core/App.h")));
        QCOMPARE(upwardIncludes(src), QStringList());
    }

    void theCheckCatches_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("found");
        const QByteArray header = "#pragma once\n";
        QTest::newRow("core includes a window") << "core/Parser.cpp"
            << QByteArray("#include \"core/Parser.h\"\n#include \"mainwindow/winMain.h\"\n")
            << QStringList{"core/Parser.cpp:2: includes mainwindow/winMain.h"};
        QTest::newRow("platform includes core") << "platform/HttpSocket.h"
            << QByteArray("#pragma once\n  #  include <core/App.h>\n")
            << QStringList{"platform/HttpSocket.h:2: includes core/App.h"};
        QTest::newRow("core includes controls") << "core/App.cpp"
            << QByteArray("#include \"../controls/Pictures.h\"\n")
            << QStringList{"core/App.cpp:1: includes controls/Pictures.h"};
        QTest::newRow("controls includes a window") << "controls/ColorLabel.cpp"
            << QByteArray("#include \"downloads/HistoryList.h\"\n")
            << QStringList{"controls/ColorLabel.cpp:1: includes downloads/HistoryList.h"};
        QTest::newRow("a folder without a layer") << "widgets/Knob.h" << header
            << QStringList{"widgets/Knob.h: lies in a folder without a layer"};
        QTest::newRow("downward, sideways among windows, outside src") << "account/winAccount.cpp"
            << QByteArray("#include \"account/winAccount.h\"\n#include \"winAccount.h\"\n"
                          "#include \"mainwindow/winMain.h\"\n#include \"controls/Pictures.h\"\n"
                          "#include \"core/App.h\"\n#include \"platform/HttpSocket.h\"\n#include <QWidget>\n"
                          "#include \"moc_winAccount.cpp\"\n")
            << QStringList{};
    }

    void theCheckCatches()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, text);
        QFETCH(QStringList, found);
        QTemporaryDir src;
        QVERIFY(src.isValid());
        // The files the fixtures include.
        for (const char *existing : {"core/Parser.h", "core/App.h", "platform/HttpSocket.h", "controls/Pictures.h",
                                     "mainwindow/winMain.h", "downloads/HistoryList.h", "account/winAccount.h"})
            writeFile(src.filePath(QString::fromLatin1(existing)), "#pragma once\n");
        writeFile(src.filePath(file), text);
        QCOMPARE(upwardIncludes(src.path()), found);
    }
};

QTEST_GUILESS_MAIN(tst_layers)
#include "tst_layers.moc"
