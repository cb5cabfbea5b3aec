// System details for reports: real readings, fixture files, and missing sources that fall back.
#include "platform/SystemInfo.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

// Every fixture is written into the one temporary folder this object holds, so the files stay
// until the test object goes.
class tst_SystemInfo : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    // Writes content to a file called name in dir, truncating any earlier fixture of that name,
    // and returns its path; the QFile closes on return, so the bytes are on disk before the caller
    // reads them.
    QString fixture(const char *name, const QByteArray &content)
    {
        QFile f(dir.filePath(QLatin1String(name)));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    }

private slots:
    void namesOfUserAndMachine()
    {
        const passwd *pw = getpwuid(getuid());
        QVERIFY(pw);
        // The expected user name is the first comma-separated field of the GECOS entry, trimmed;
        // only when that is empty does the login name stand in.
        const QString full = QString::fromLocal8Bit(pw->pw_gecos).section(',', 0, 0).trimmed();
        QCOMPARE(SystemInfo::userName(), full.isEmpty() ? QString::fromLocal8Bit(pw->pw_name) : full);
        QCOMPARE(SystemInfo::computerName(), QHostInfo::localHostName());
        QCOMPARE(SystemInfo::osName(), QString("Linux"));
        QVERIFY(!SystemInfo::osVersion().isEmpty());
        QVERIFY(SystemInfo::processorCount() >= 1);
    }

    void processFigures()
    {
        // The RAM check asks only for more than 64 MiB, a lower bound rather than an exact figure.
        QVERIFY(SystemInfo::physicalRam() > 64.0 * 1024 * 1024);
        const SystemInfo::ProcessMemory m = SystemInfo::processMemory();
        QVERIFY(m.residentBytes > 0);
        QVERIFY(m.virtualBytes >= m.residentBytes);
        // getrusage counts KiB; the figure is bytes, so it is at least the resident size seen so far.
        QVERIFY(SystemInfo::maxResidentBytes() >= m.residentBytes * 0.9);
        QVERIFY(SystemInfo::heapInUse() > 0);
        QVERIFY(SystemInfo::liveObjectCount() >= 2); // the application object and this test
        QVERIFY(SystemInfo::commandLine().endsWith(QStringLiteral("tst_SystemInfo")) ||
                SystemInfo::commandLine().contains(QStringLiteral("tst_SystemInfo ")));
    }

    void fixtureFiles()
    {
        // Each meminfo figure is written as a page count times the page size in KiB, so with
        // 4096-byte pages 10 free pages become 40 kB and must come back as 10; the Active(anon),
        // broken and non-numeric lines must leave those counts alone.
        const long page = sysconf(_SC_PAGESIZE);
        const SystemInfo::VmStatistics vm = SystemInfo::vmStatistics(
            fixture("meminfo", "MemTotal:  16384000 kB\nMemFree:   " + QByteArray::number(page * 10 / 1024)
                                   + " kB\nActive:    " + QByteArray::number(page * 30 / 1024)
                                   + " kB\nInactive:  " + QByteArray::number(page * 20 / 1024)
                                   + " kB\nUnevictable: " + QByteArray::number(page * 40 / 1024)
                                   + " kB\nActive(anon): 9 kB\nbroken line\nMlocked: x kB\n"));
        QCOMPARE(vm.pageSize, qint32(page));
        QCOMPARE(vm.freePages, 10);
        QCOMPARE(vm.activePages, 30);
        QCOMPARE(vm.inactivePages, 20);
        // Unevictable is what ends up as wired pages.
        QCOMPARE(vm.wiredPages, 40);

        // statm's first two fields are pages: 300 becomes the virtual size and 100 the resident
        // size, each multiplied by the page size.
        const SystemInfo::ProcessMemory m = SystemInfo::processMemory(fixture("statm", "300 100 5 1 0 50 0\n"));
        QCOMPARE(m.virtualBytes, 300.0 * page);
        QCOMPARE(m.residentBytes, 100.0 * page);

        // The 26 bytes keep the NUL separators of a /proc cmdline, trailing one included; the
        // arguments come back joined by single spaces, with the space inside "a b" left unquoted.
        QCOMPARE(SystemInfo::commandLine(fixture("cmdline", QByteArray("/usr/bin/Quillora\0--x\0a b\0", 26))),
                 QString("/usr/bin/Quillora --x a b"));
    }

    void missingSourcesFallBack_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("missing") << "/nonexistent/proc/file";
        // This row stands for an existing file with no content, which the test below writes, not
        // for an empty path.
        QTest::newRow("empty") << "";
    }
    void missingSourcesFallBack()
    {
        QFETCH(QString, file);
        const QString path = file.isEmpty() ? fixture("empty", QByteArray()) : file;
        const SystemInfo::VmStatistics vm = SystemInfo::vmStatistics(path);
        // Without data every page count and byte figure comes back as zero rather than failing.
        QCOMPARE(vm.freePages + vm.activePages + vm.inactivePages + vm.wiredPages, 0);
        const SystemInfo::ProcessMemory m = SystemInfo::processMemory(path);
        QCOMPARE(m.residentBytes + m.virtualBytes, 0.0);
        // Without /proc the command line comes from the program's own arguments.
        QCOMPARE(SystemInfo::commandLine(path), QCoreApplication::arguments().join(' '));
    }

    void interfacesHaveTheirThreeValues()
    {
        const QList<SystemInfo::Interface> list = SystemInfo::networkInterfaces();
        QVERIFY(!list.isEmpty()); // loopback at least
        for (const SystemInfo::Interface &i : list) {
            QVERIFY(!i.ipAddress.isEmpty());
            QVERIFY(!i.macAddress.isEmpty());
            QVERIFY(!i.subnetMask.isEmpty());
        }
    }
};

// The test runs without a GUI, on a QCoreApplication, whose object is one of the live objects
// counted above.
QTEST_GUILESS_MAIN(tst_SystemInfo)
#include "tst_SystemInfo.moc"
