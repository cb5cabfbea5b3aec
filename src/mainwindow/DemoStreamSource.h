#pragma once
// The bytes of one demo stream as they arrive, for the media player to read: fetched by the
// program's own transfer, so the demo takes the same proxy, proxy login and certificate trust as
// every other request. Read-only and not seekable. The device deletes itself once its reads are
// over (everything read after the transfer ended, or the transfer failed or was stopped): the
// player's reader takes a device that goes away as the end of the stream.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QUrl>

class CurlTransfer;

class DemoStreamSource : public QIODevice
{
    Q_OBJECT
public:
    explicit DemoStreamSource(const QUrl &address, QObject *parent = nullptr);
    ~DemoStreamSource() override;

    // Opens the device and starts fetching; returns at once.
    void start();
    // Stops fetching; what is not read yet is dropped and the reads end.
    void stop();

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

signals:
    // The fetch failed; why, in the words the program uses on its other paths.
    void failed(const QString &why);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    class Fetch;
    void fetchEnded(int result);
    void endReads();
    qint64 pending() const { return m_buffer.size() - m_readPos; }

    QUrl m_address;
    Fetch *m_fetch = nullptr;
    QByteArray m_buffer; // received, read from m_readPos on
    qsizetype m_readPos = 0;
    bool m_fetchEnded = false;
    bool m_stopped = false;
    bool m_ending = false;
    bool m_loginRetried = false;
    bool m_awaitingLogin = false;
};
