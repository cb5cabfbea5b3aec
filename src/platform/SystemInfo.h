#pragma once
// What the machine and this process say about themselves, for reports. Every reader answers
// "n/a" or 0 when its source is missing or unreadable; none throws.
#include <QList>
#include <QString>
#include <QtGlobal>

namespace SystemInfo {

// The account's full name (the first field of its GECOS entry), else its login name.
QString userName();
// The host name.
QString computerName();
// uname: the system's name ("Linux") and its release.
QString osName();
QString osVersion();
int processorCount();
// The process's arguments, joined by blanks.
QString commandLine(const QString &cmdlineFile = QStringLiteral("/proc/self/cmdline"));
double physicalRam(); // bytes

// Bytes the allocator has handed out and not got back.
double heapInUse();
// QObjects alive below the application object and the top-level widgets.
int liveObjectCount();

struct ProcessMemory {
    double residentBytes = 0;
    double virtualBytes = 0;
};
ProcessMemory processMemory(const QString &statmFile = QStringLiteral("/proc/self/statm"));
// getrusage: the peak resident size (bytes; the kernel counts KiB) and the page-ins (major faults).
double maxResidentBytes();
qint64 pageIns();

// /proc/meminfo as pages of pageSize.
struct VmStatistics {
    qint32 pageSize = 0;
    qint32 freePages = 0;
    qint32 inactivePages = 0;
    qint32 activePages = 0;
    qint32 wiredPages = 0; // what cannot be paged out: Unevictable
};
VmStatistics vmStatistics(const QString &meminfoFile = QStringLiteral("/proc/meminfo"));

struct Interface {
    QString ipAddress;
    QString macAddress;
    QString subnetMask;
};
QList<Interface> networkInterfaces();

} // namespace SystemInfo
