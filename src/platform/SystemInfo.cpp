/*
 * Reads facts about the machine and the process from libc, files in /proc, rusage, the allocator
 * and Qt. Each reader stands alone, with no shared state. File readers take their path as a
 * parameter and read at most 1 MiB through readSmallFile. Readers fall back to "n/a" through orNa,
 * or to 0, when their source fails.
 */
#include "platform/SystemInfo.h"

#include <QApplication>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QWidget>

#include <malloc.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <limits>
#include <vector>

namespace SystemInfo {

namespace {

const QString kNa = QStringLiteral("n/a");

QString orNa(const QString &s)
{
    return s.isEmpty() ? kNa : s;
}

QByteArray readSmallFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Capped at 1 MiB; a missing or unreadable file gives an empty array, which callers treat as
    // no data.
    return f.read(1024 * 1024);
}

qint32 clampPages(qint64 v)
{
    // Negative counts become 0, and counts past the qint32 range are capped at its maximum to fit
    // the struct's fields.
    return qint32(qBound(qint64(0), v, qint64(std::numeric_limits<qint32>::max())));
}

int countObjects(const QObject *o)
{
    // Counts o itself and, recursively, every descendant.
    int n = 1;
    for (const QObject *child : o->children())
        n += countObjects(child);
    return n;
}

} // namespace

QString userName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it sets no limit; 16384 bytes are used then.
    std::vector<char> buf(size > 0 ? size_t(size) : 16384);
    passwd pw{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found) {
        // Only the part before the first comma, trimmed, counts as the full name; a null field
        // reads as empty.
        const QString full = QString::fromLocal8Bit(found->pw_gecos ? found->pw_gecos : "").section(QLatin1Char(','), 0, 0).trimmed();
        if (!full.isEmpty())
            return full;
        if (found->pw_name && *found->pw_name)
            return QString::fromLocal8Bit(found->pw_name);
    }
    // No passwd entry, or no name in it: $USER, else n/a.
    return orNa(qEnvironmentVariable("USER"));
}

QString computerName()
{
    return orNa(QSysInfo::machineHostName());
}

QString osName()
{
    utsname u{};
    return uname(&u) == 0 ? orNa(QString::fromLocal8Bit(u.sysname)) : kNa;
}

QString osVersion()
{
    utsname u{};
    return uname(&u) == 0 ? orNa(QString::fromLocal8Bit(u.release)) : kNa;
}

int processorCount()
{
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? int(n) : 0;
}

QString commandLine(const QString &cmdlineFile)
{
    QByteArray raw = readSmallFile(cmdlineFile);
    // The file ends each argument with a NUL; the last one is dropped so no trailing blank
    // appears: "a\0b\0" becomes "a b".
    if (raw.endsWith('\0'))
        raw.chop(1);
    if (!raw.isEmpty())
        return QString::fromLocal8Bit(raw.replace('\0', ' '));
    // An empty file falls back to Qt's argument list, which needs an application object.
    if (QCoreApplication::instance())
        return orNa(QCoreApplication::arguments().join(QLatin1Char(' ')));
    return kNa;
}

double physicalRam()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    // Multiplied as doubles, so no integer product can overflow.
    return pages > 0 && pageSize > 0 ? double(pages) * double(pageSize) : 0;
}

double heapInUse()
{
    const struct mallinfo2 info = mallinfo2();
    // uordblks counts bytes in use in the heap, hblkhd bytes in separately mapped blocks; their
    // sum is the allocator's live total.
    return double(info.uordblks) + double(info.hblkhd);
}

int liveObjectCount()
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return 0;
    int n = countObjects(app);
    // Widgets are not below the application object; parentless top-level ones are counted apart,
    // and only a widget application has them.
    if (qobject_cast<QApplication *>(app)) {
        for (const QWidget *w : QApplication::topLevelWidgets())
            if (!w->parent())
                n += countObjects(w);
    }
    return n;
}

ProcessMemory processMemory(const QString &statmFile)
{
    ProcessMemory m;
    // statm gives sizes in pages: total size first, resident second. "2500 600 ..." with 4096-byte
    // pages gives 10 240 000 and 2 457 600 bytes.
    const QList<QByteArray> fields = readSmallFile(statmFile).simplified().split(' ');
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (fields.size() < 2 || pageSize <= 0)
        return m;
    m.virtualBytes = fields.at(0).toDouble() * double(pageSize);
    m.residentBytes = fields.at(1).toDouble() * double(pageSize);
    return m;
}

double maxResidentBytes()
{
    rusage u{};
    return getrusage(RUSAGE_SELF, &u) == 0 ? double(u.ru_maxrss) * 1024.0 : 0;
}

qint64 pageIns()
{
    rusage u{};
    return getrusage(RUSAGE_SELF, &u) == 0 ? qint64(u.ru_majflt) : 0;
}

VmStatistics vmStatistics(const QString &meminfoFile)
{
    VmStatistics s;
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pageSize <= 0)
        return s;
    s.pageSize = qint32(pageSize);
    // Lines read "Name:   1234 kB".
    for (const QByteArray &line : readSmallFile(meminfoFile).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0)
            continue;
        const QByteArray name = line.left(colon);
        const QList<QByteArray> value = line.mid(colon + 1).simplified().split(' ');
        bool ok = false;
        const qint64 kib = value.value(0).toLongLong(&ok);
        if (!ok || kib < 0)
            continue;
        // kB to pages: "MemFree: 16384 kB" with 4096-byte pages gives 4096 pages.
        const qint32 pages = clampPages(kib * 1024 / pageSize);
        // Names must match exactly, so lines such as "Active(anon)" are skipped.
        if (name == "MemFree")
            s.freePages = pages;
        else if (name == "Inactive")
            s.inactivePages = pages;
        else if (name == "Active")
            s.activePages = pages;
        else if (name == "Unevictable")
            s.wiredPages = pages;
    }
    return s;
}

QList<Interface> networkInterfaces()
{
    QList<Interface> list;
    for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces()) {
        Interface i;
        const QList<QNetworkAddressEntry> entries = ni.addressEntries();
        // Only the first address entry of each interface is reported; an interface without one
        // gets n/a for both.
        if (!entries.isEmpty()) {
            i.ipAddress = entries.first().ip().toString();
            i.subnetMask = entries.first().netmask().toString();
        }
        i.ipAddress = orNa(i.ipAddress);
        i.subnetMask = orNa(i.subnetMask);
        i.macAddress = orNa(ni.hardwareAddress());
        list.append(i);
    }
    return list;
}

} // namespace SystemInfo
