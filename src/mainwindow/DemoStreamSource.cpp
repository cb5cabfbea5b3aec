#include "mainwindow/DemoStreamSource.h"

#include "platform/CurlTransfer.h"
#include "platform/ProxyAnswer.h"
#include "platform/ProxyDecision.h"
#include "platform/ProxyLogin.h"

#include <cstring>

namespace {
bool isSuccess(int status)
{
    return status >= 200 && status < 300;
}
} // namespace

// The transfer: the body of a successful reply goes to the device; any other reply's body (a
// proxy's or server's error page) is no sound and is dropped.
class DemoStreamSource::Fetch : public CurlTransfer
{
public:
    explicit Fetch(DemoStreamSource *owner) : CurlTransfer(owner), m_owner(owner) {}

protected:
    void HeadersReceived(int status, qint64, qint64) override { m_status = status; }
    bool Write(const char *data, qint64 size) override
    {
        if (m_owner->m_stopped)
            return false;
        if (!isSuccess(m_status))
            return true;
        m_owner->m_buffer.append(data, size);
        emit m_owner->readyRead();
        return true;
    }

private:
    DemoStreamSource *m_owner;
    int m_status = 0;
};

DemoStreamSource::DemoStreamSource(const QUrl &address, QObject *parent) : QIODevice(parent), m_address(address) {}

DemoStreamSource::~DemoStreamSource() = default;

void DemoStreamSource::start()
{
    if (!isOpen())
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    m_fetch = new Fetch(this);
    m_fetch->setUrl(m_address.toString(QUrl::FullyEncoded));
    connect(m_fetch, &CurlTransfer::Finished, this, &DemoStreamSource::fetchEnded);
    m_fetch->start();
}

void DemoStreamSource::stop()
{
    m_stopped = true;
    if (m_fetch)
        m_fetch->cancel();
    endReads();
}

qint64 DemoStreamSource::bytesAvailable() const
{
    return pending() + QIODevice::bytesAvailable();
}

bool DemoStreamSource::atEnd() const
{
    return m_ending || (m_fetchEnded && pending() == 0);
}

qint64 DemoStreamSource::readData(char *data, qint64 maxSize)
{
    const qint64 n = qMin(maxSize, pending());
    if (n > 0) {
        std::memcpy(data, m_buffer.constData() + m_readPos, size_t(n));
        m_readPos += n;
        // Read bytes go now and then rather than with every read.
        if (m_readPos >= 256 * 1024 && m_readPos * 2 >= m_buffer.size()) {
            m_buffer.remove(0, m_readPos);
            m_readPos = 0;
        }
    }
    if (m_fetchEnded && pending() == 0)
        endReads();
    return n;
}

qint64 DemoStreamSource::writeData(const char *, qint64)
{
    return -1;
}

void DemoStreamSource::fetchEnded(int result)
{
    if (m_stopped || m_ending) {
        endReads();
        return;
    }
    const int status = m_fetch->httpStatus();
    // A proxy that wants a login it was not given: asked of the user (once a session, as on every
    // path), then fetched once more. Nothing of the refusal reached the player.
    if (!m_loginRetried && ProxyLogin::afterTransfer(*m_fetch, result, status, this, [this, result](bool again) {
            if (!m_awaitingLogin || m_stopped)
                return;
            m_awaitingLogin = false;
            if (again)
                m_fetch->start();
            else
                fetchEnded(result);
        })) {
        m_loginRetried = true;
        m_awaitingLogin = true;
        return;
    }
    if (result == CurlTransfer::Ok && isSuccess(status)) {
        m_fetchEnded = true;
        if (pending() == 0)
            endReads();
        else
            emit readyRead();
        return;
    }
    // Said as the store's requests and the downloads say it. A plain request's 403 is the proxy's
    // where the proxy made the reply.
    const QUrl asked(m_fetch->url());
    QString why = ProxyAnswer::socksRefusal(m_fetch->proxyUsed(), result, m_fetch->proxyError(), asked.host());
    if (why.isEmpty())
        why = ProxyDecision::proxyRefusal(m_fetch->proxyUsed(), result, status, m_fetch->errorText(),
                                          asked.scheme() == QLatin1String("http") && m_fetch->replyMadeByProxy());
    if (why.isEmpty() && status != 0 && !isSuccess(status))
        why = QStringLiteral("the server answered with HTTP status %1").arg(status);
    if (why.isEmpty())
        why = m_fetch->errorText().isEmpty() ? QStringLiteral("transfer error %1").arg(result) : m_fetch->errorText();
    emit failed(why);
    endReads();
}

void DemoStreamSource::endReads()
{
    if (m_ending)
        return;
    m_ending = true;
    m_buffer.clear();
    m_readPos = 0;
    deleteLater();
}
