#pragma once

#include <QByteArray>
#include <QList>

// The desktop's proxy settings, read through libproxy in a process of the program's own
// (quillora-proxy-reader, beside the program or in its libexec folder): libproxy's modules, a
// script engine among them, and a PAC file's fetching and running stay out of this process.
namespace DesktopProxyReader {

// The proxies the desktop's settings name for address, in libproxy's form and order
// ("direct://" for none); empty where the settings cannot be read. Blocks until answered, for as
// long as libproxy takes (a PAC server may never answer): called from one thread only.
QList<QByteArray> proxiesFor(const QByteArray &address);

} // namespace DesktopProxyReader
