// The installed program: cmake --install into a temporary DESTDIR, the files a Linux desktop
// reads, their validators, the Debian package, and the installed program coming up against the
// local store with the pictures of its installed tree.
#include "core/App.h"
#include "devstore/DevStore.h"
#include "support/SettingsFile.h"

#include <QDate>
#include <QDirIterator>
#include <QDomDocument>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString kId = QStringLiteral(QUILLORA_APP_ID);
// Not the default prefix: nothing may depend on being installed in /usr or /usr/local.
const QString kPrefix = QStringLiteral("/opt/quillora-check");

struct Run {
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
        int timeoutMs = 600000)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Run r;
    if (!p.waitForStarted()) {
        r.output = program + QStringLiteral(": ") + p.errorString();
        return r;
    }
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.output = program + QStringLiteral(" did not finish\n");
    }
    r.output += QString::fromLocal8Bit(p.readAll());
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Relative paths of every file below folder, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

// The value of a key in the [Desktop Entry] group, as written.
QString desktopValue(const QByteArray &entry, const QString &key)
{
    const QRegularExpression re(QStringLiteral("^%1=(.*)$").arg(QRegularExpression::escape(key)),
                                QRegularExpression::MultilineOption);
    const auto m = re.match(QString::fromUtf8(entry));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

} // namespace

class tst_install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void installedTree();
    void icons_data();
    void icons();
    void scalableIcon();
    void desktopEntry();
    void appStreamMetadata();
    void startsFromItsEntryWithItsPictures();
    void debianPackage();

private:
    QString share(const QString &rel) const { return root + QStringLiteral("/share/") + rel; }

    QTemporaryDir tmp;
    QString root; // the installed prefix inside DESTDIR
};

void tst_install::initTestCase()
{
    QVERIFY(tmp.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DESTDIR"), tmp.filePath(QStringLiteral("dest")));
    const Run r = run(QStringLiteral(CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(QUILLORA_BUILD_DIR), QStringLiteral("--prefix"), kPrefix}, env);
    QVERIFY2(r.exitCode == 0, qPrintable(r.output));
    root = tmp.filePath(QStringLiteral("dest")) + kPrefix;
}

void tst_install::installedTree()
{
    const QFileInfo exe(root + QStringLiteral("/bin/Quillora"));
    QVERIFY(exe.isFile());
    QVERIFY(exe.isExecutable());
    // The reader of the desktop's proxy settings, where the installed program looks for it.
    const QFileInfo reader(root + QStringLiteral("/libexec/quillora/quillora-proxy-reader"));
    QVERIFY(reader.isFile());
    QVERIFY(reader.isExecutable());

    // The resources arrive whole and unchanged, file names with blanks included.
    const QString source = QStringLiteral(QUILLORA_SOURCE_RESOURCES);
    const QString installed = share(QStringLiteral("quillora/resources"));
    const QStringList files = filesBelow(source);
    QVERIFY(files.contains(QStringLiteral("Download Now Pressed.png")));
    QCOMPARE(filesBelow(installed), files);
    for (const QString &f : files)
        QVERIFY2(readAll(installed + QLatin1Char('/') + f) == readAll(source + QLatin1Char('/') + f), qPrintable(f));

    // Only what a user needs: no local store, no tests, no libraries or headers of the build.
    QStringList expected = {QStringLiteral("bin/Quillora"), QStringLiteral("libexec/quillora/quillora-proxy-reader"),
                            QStringLiteral("share/applications/%1.desktop").arg(kId),
                            QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kId),
                            QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(kId),
                            QStringLiteral("share/doc/quillora/copyright"), QStringLiteral("share/doc/quillora/changelog.gz")};
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        expected << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kId);
    for (const QString &f : files)
        expected << QStringLiteral("share/quillora/resources/") + f;
    expected.sort();
    QCOMPARE(filesBelow(root), expected);
}

void tst_install::icons_data()
{
    QTest::addColumn<int>("size");
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512})
        QTest::addRow("%dx%d", size, size) << size;
}

void tst_install::icons()
{
    QFETCH(int, size);
    const QImage icon(share(QStringLiteral("icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kId)));
    QVERIFY(!icon.isNull());
    QCOMPARE(icon.size(), QSize(size, size));
    QVERIFY(icon.hasAlphaChannel());
    // A drawn mark on a transparent ground: the corners are clear, the middle is covered.
    const QImage argb = icon.convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(qAlpha(argb.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(argb.pixel(size - 1, size - 1)), 0);
    QCOMPARE(qAlpha(argb.pixel(size / 2, size / 2)), 255);
}

void tst_install::scalableIcon()
{
    // The scalable icon is the same drawing as the fixed sizes: rendered at 256 pixels it matches
    // the 256 pixel icon but for edge smoothing.
    QSvgRenderer svg(share(QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(kId)));
    QVERIFY(svg.isValid());
    QImage rendered(256, 256, QImage::Format_ARGB32);
    rendered.fill(Qt::transparent);
    {
        QPainter p(&rendered);
        svg.render(&p);
    }
    const QImage png = QImage(share(QStringLiteral("icons/hicolor/256x256/apps/%1.png").arg(kId)))
                           .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(png.size(), rendered.size());
    qint64 off = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const QRgb a = rendered.pixel(x, y), b = png.pixel(x, y);
            const int d = qMax(qMax(qAbs(qRed(a) - qRed(b)), qAbs(qGreen(a) - qGreen(b))),
                               qMax(qAbs(qBlue(a) - qBlue(b)), qAbs(qAlpha(a) - qAlpha(b))));
            off += d > 48;
        }
    QVERIFY2(off < 256 * 256 / 50, qPrintable(QStringLiteral("%1 pixels differ").arg(off)));
}

void tst_install::desktopEntry()
{
    const QString file = share(QStringLiteral("applications/%1.desktop").arg(kId));
    const Run v = run(QStringLiteral("desktop-file-validate"), {file});
    QVERIFY2(v.exitCode == 0, qPrintable(v.output));
    QVERIFY2(!v.output.contains(QStringLiteral("error")), qPrintable(v.output));

    const QByteArray entry = readAll(file);
    QVERIFY(entry.startsWith("[Desktop Entry]\n"));
    QCOMPARE(desktopValue(entry, QStringLiteral("Type")), QStringLiteral("Application"));
    QCOMPARE(desktopValue(entry, QStringLiteral("Name")), QStringLiteral("Quillora"));
    QVERIFY(!desktopValue(entry, QStringLiteral("Comment")).isEmpty());
    // The program takes no files or addresses, so the command carries no field codes (it is
    // started from it below).
    QCOMPARE(desktopValue(entry, QStringLiteral("Exec")), QStringLiteral("Quillora"));
    QCOMPARE(desktopValue(entry, QStringLiteral("Terminal")), QStringLiteral("false"));
    QCOMPARE(desktopValue(entry, QStringLiteral("Icon")), kId);
    const QStringList categories = desktopValue(entry, QStringLiteral("Categories")).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY(categories.contains(QStringLiteral("Network")));
    // The dock groups the window with its entry by the window class, which Qt takes from the
    // application name (checked against the running program below).
    QCOMPARE(desktopValue(entry, QStringLiteral("StartupWMClass")), QStringLiteral("Quillora"));
}

void tst_install::appStreamMetadata()
{
    const QString file = share(QStringLiteral("metainfo/%1.metainfo.xml").arg(kId));
    const Run v = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"), file});
    QVERIFY2(v.exitCode == 0, qPrintable(v.output));

    QDomDocument doc;
    QVERIFY(doc.setContent(readAll(file)));
    const QDomElement c = doc.documentElement();
    QCOMPARE(c.attribute(QStringLiteral("type")), QStringLiteral("desktop-application"));
    QCOMPARE(c.firstChildElement(QStringLiteral("id")).text(), kId);
    QCOMPARE(c.firstChildElement(QStringLiteral("name")).text(), QStringLiteral("Quillora"));
    QVERIFY(!c.firstChildElement(QStringLiteral("summary")).text().isEmpty());
    QVERIFY(!c.firstChildElement(QStringLiteral("description")).text().isEmpty());
    QVERIFY(!c.firstChildElement(QStringLiteral("metadata_license")).text().isEmpty());
    QVERIFY(!c.firstChildElement(QStringLiteral("project_license")).text().isEmpty());
    QCOMPARE(c.firstChildElement(QStringLiteral("launchable")).text(), kId + QStringLiteral(".desktop"));
    QCOMPARE(c.firstChildElement(QStringLiteral("url")).attribute(QStringLiteral("type")), QStringLiteral("homepage"));
    QCOMPARE(c.firstChildElement(QStringLiteral("url")).text(), QStringLiteral(QUILLORA_SITE));
    const QString shot = c.firstChildElement(QStringLiteral("screenshots")).firstChildElement().firstChildElement(QStringLiteral("image")).text();
    QVERIFY2(shot.startsWith(QStringLiteral(QUILLORA_SITE "/")), qPrintable(shot));
    // The release entry is the version the program reports.
    const QDomElement release = c.firstChildElement(QStringLiteral("releases")).firstChildElement(QStringLiteral("release"));
    QCOMPARE(release.attribute(QStringLiteral("version")), App::ShortVersion());
    QVERIFY(QDate::fromString(release.attribute(QStringLiteral("date")), Qt::ISODate).isValid());
}

void tst_install::startsFromItsEntryWithItsPictures()
{
    DevStore store;
    QVERIFY(store.start());
    QTemporaryDir home;
    QVERIFY(home.isValid());
    SettingsFile::pointHomeAt(home.path());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Nothing may point the program at the source tree's pictures.
    env.remove(QStringLiteral("QUILLORA_RESOURCES"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QUILLORA_STORE"), store.baseUrl());
    env.insert(QStringLiteral("QUILLORA_STORE_DOMAIN"), QStringLiteral("127.0.0.1"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUILLORA_PROBE));
    // A GNOME session whose proxy setting exempts the store: the installed program reads it through
    // its installed reader.
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("GNOME"));
    env.insert(QStringLiteral("DESKTOP_SESSION"), QStringLiteral("gnome"));
    env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
    QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("config/glib-2.0/settings"))));
    QFile gnome(home.filePath(QStringLiteral("config/glib-2.0/settings/keyfile")));
    QVERIFY(gnome.open(QIODevice::WriteOnly));
    gnome.write("[system/proxy]\nmode='manual'\nignore-hosts=['127.0.0.1']\n\n[system/proxy/http]\nhost='127.0.0.1'\nport=9\n");
    gnome.close();
    const QString report = home.filePath(QStringLiteral("probe.txt"));
    env.insert(QStringLiteral("QUILLORA_PROBE_REPORT"), report);
    // Started the way a desktop starts it: the entry's command, found on the search path.
    const QString command = desktopValue(readAll(share(QStringLiteral("applications/%1.desktop").arg(kId))), QStringLiteral("Exec"));
    const QString program = QStandardPaths::findExecutable(command, {root + QStringLiteral("/bin")});
    QCOMPARE(program, root + QStringLiteral("/bin/Quillora"));
    const Run r = run(program, {}, env, 150000);
    QVERIFY2(r.exitCode == 0, qPrintable(QStringLiteral("exit %1: %2\n%3").arg(r.exitCode).arg(QString::fromUtf8(readAll(report)), r.output)));
    QVERIFY2(!r.output.contains(QStringLiteral("proxy settings")), qPrintable(r.output));

    const QStringList lines = QString::fromUtf8(readAll(report)).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY2(lines.size() >= 2, qPrintable(lines.join(QLatin1Char('\n'))));
    QCOMPARE(lines.at(0), QStringLiteral("app Quillora"));
    QVERIFY2(QRegularExpression(QStringLiteral("^window winMain 1 \\d+x\\d+ ")).match(lines.at(1)).hasMatch(),
             qPrintable(lines.at(1)));

    // Every picture came from the installed tree, and the main window's own ones were read.
    const QString installed = QDir(share(QStringLiteral("quillora/resources"))).canonicalPath() + QLatin1Char('/');
    QSet<QString> read;
    for (const QString &line : lines.mid(2)) {
        QVERIFY2(line.startsWith(QStringLiteral("png ")), qPrintable(line));
        const QString path = QFileInfo(line.mid(4)).canonicalFilePath();
        QVERIFY2(path.startsWith(installed), qPrintable(line));
        read << path.mid(installed.size());
    }
    for (const char *picture : {"HOME.png", "CATALOG.png", "Verify.png", "ZandrovexLogo34x34.png"})
        QVERIFY2(read.contains(QLatin1String(picture)), picture);
}

void tst_install::debianPackage()
{
    const QString out = tmp.filePath(QStringLiteral("deb"));
    // The package is made from what the build made: the Ninja generator has no pre-install build
    // step, so CPack only runs the install rules, whichever generator made the tree. A build here
    // would take minutes and relink programs that other tests are running.
    const Run pack = run(QStringLiteral(CPACK_COMMAND),
                         {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("-B"), out, QStringLiteral("-D"),
                          QStringLiteral("CPACK_CMAKE_GENERATOR=Ninja"), QStringLiteral("--config"),
                          QStringLiteral(QUILLORA_BUILD_DIR "/CPackConfig.cmake")});
    QVERIFY2(pack.exitCode == 0, qPrintable(pack.output));
    QVERIFY2(!pack.output.contains(QStringLiteral("preinstall")), qPrintable(pack.output));
    const QStringList debs = QDir(out).entryList({QStringLiteral("quillora_*.deb")}, QDir::Files);
    QCOMPARE(debs.size(), 1);
    QCOMPARE(debs.first(), QStringLiteral("quillora_%1_amd64.deb").arg(App::ShortVersion()));
    const QString deb = QDir(out).filePath(debs.first());

    const Run info = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), deb, QStringLiteral("Package"),
                                                     QStringLiteral("Version"), QStringLiteral("Depends"),
                                                     QStringLiteral("Recommends")});
    QCOMPARE(info.exitCode, 0);
    QVERIFY2(info.output.contains(QStringLiteral("Package: quillora\n")), qPrintable(info.output));
    // The run-time libraries come from the executable itself, each with its version floor.
    for (const char *lib : {"libqt6webenginewidgets6 (>=", "libqt6multimedia6 (>=", "libcurl4 (>=", "libsqlite3-0 (>=",
                            "libqt6keychain1 (>=", "libisal2 (>=", "libc6 (>=", "gstreamer1.0-plugins-good"})
        QVERIFY2(info.output.contains(QLatin1String(lib)), qPrintable(QStringLiteral("%1 missing in\n%2").arg(QLatin1String(lib), info.output)));
    // The desktop's proxy settings need libproxy, loaded at run time, and its plugins; the program
    // goes direct without them, so they are recommended, not required.
    QString depends;
    QString recommends;
    for (const QString &line : info.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("Depends: ")))
            depends = line;
        else if (line.startsWith(QLatin1String("Recommends: ")))
            recommends = line;
    }
    QVERIFY2(!depends.isEmpty() && !depends.contains(QLatin1String("libproxy")), qPrintable(info.output));
    for (const char *package : {"libproxy1v5", "libproxy1-plugin-gsettings", "libproxy1-plugin-kconfig", "libproxy1-plugin-webkit"})
        QVERIFY2(recommends.contains(QRegularExpression(QStringLiteral("[ ,]%1(,|$)").arg(QLatin1String(package)))),
                 qPrintable(QStringLiteral("%1 not recommended in\n%2").arg(QLatin1String(package), info.output)));

    // The package holds the installed tree under /usr.
    const Run contents = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-c"), deb});
    QCOMPARE(contents.exitCode, 0);
    for (const QString &path : {QStringLiteral("./usr/bin/Quillora"), QStringLiteral("./usr/libexec/quillora/quillora-proxy-reader"),
                                QStringLiteral("./usr/share/applications/%1.desktop").arg(kId),
                                QStringLiteral("./usr/share/metainfo/%1.metainfo.xml").arg(kId),
                                QStringLiteral("./usr/share/icons/hicolor/48x48/apps/%1.png").arg(kId),
                                QStringLiteral("./usr/share/quillora/resources/Download Now Pressed.png"),
                                QStringLiteral("./usr/share/doc/quillora/copyright"), QStringLiteral("./usr/share/doc/quillora/changelog.gz")})
        QVERIFY2(contents.output.contains(path), qPrintable(path));

    // Debian's own checker finds nothing it calls an error (warnings stay allowed).
    const Run lint = run(QStringLiteral("lintian"), {QStringLiteral("--fail-on"), QStringLiteral("error"), deb});
    QVERIFY2(lint.exitCode == 0, qPrintable(lint.output));
    QVERIFY2(!lint.output.contains(QRegularExpression(QStringLiteral("^E: "), QRegularExpression::MultilineOption)), qPrintable(lint.output));
}

QTEST_MAIN(tst_install)
#include "tst_install.moc"
