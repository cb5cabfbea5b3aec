#include "support/TestSupport.h"

#include "core/App.h"
#include "core/AppColors.h"
#include "core/AppPreferences.h"
#include "devstore/DevStore.h"
#include "platform/CurlLoop.h"
#include "platform/Dialogs.h"
#include "platform/NetworkInfo.h"
#include "signin/winSignIn.h"

#include <QCoreApplication>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>

#include <QHostAddress>
#include <QMutex>

namespace {
QMutex mutex;
QStringList asked;
} // namespace

void useTestResolver()
{
    NetworkInfo::setResolverForTests([](const QByteArray &host) {
        {
            QMutexLocker lock(&mutex);
            asked << QString::fromLatin1(host);
        }
        return host == "localhost" || !QHostAddress(QString::fromLatin1(host)).isNull();
    });
}

QStringList namesLookedUp()
{
    QMutexLocker lock(&mutex);
    return asked;
}

QStringList shownTexts(const QString &leaveOut)
{
    QStringList out;
    for (const Dialogs::Shown &s : Dialogs::recorded())
        if (leaveOut.isEmpty() || s.text != leaveOut)
            out << s.text;
    return out;
}

bool requestsSettle()
{
    return QTest::qWaitFor([] {
        // Posted events are delivered on each poll so that queued requests start and finished
        // replies are handled before the active transfers are counted.
        QCoreApplication::sendPostedEvents();
        return CurlLoop::instance()->activeCount() == 0;
    }, kSlowStepMs);
}

bool pointProgramAtStore(DevStore *store)
{
    if (!store->start(0))
        return false;
    // The variables are set before AppColors::init so that init, and the authPhp copied from it,
    // see the store's address.
    qputenv("QUILLORA_STORE", store->baseUrl().toUtf8());
    qputenv("QUILLORA_STORE_DOMAIN", "127.0.0.1");
    AppColors::init();
    App::instance()->authPhp = AppColors::HTTP_API_LINK;
    App::instance()->prefs->updatePrefItem("first_run", "no");
    Dialogs::setTestResponder([](const Dialogs::Shown &) { return int(Dialogs::ActionButton); });
    return true;
}

QProcessEnvironment programEnvironment(const QString &home, const QString &storeUrl)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
    env.insert(QStringLiteral("QUILLORA_STORE"), storeUrl);
    env.insert(QStringLiteral("QUILLORA_STORE_DOMAIN"), QStringLiteral("127.0.0.1"));
    return env;
}

ChildRun runChild(const QProcessEnvironment &env)
{
    ChildRun run;
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    // On timeout, after three slow steps, the child is killed and reaped, so exitStatus reports a
    // crash and ok stays false.
    if (!child.waitForFinished(3 * kSlowStepMs)) {
        child.kill();
        child.waitForFinished();
    }
    run.ok = child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    run.out = child.readAllStandardOutput().trimmed();
    // The report joins trimmed stdout and raw stderr with a newline, so a failure message shows
    // both.
    run.report = run.out + "\n" + child.readAllStandardError();
    return run;
}

bool rowPassesInChild(const char *variable, const QByteArray &name, QByteArray *out)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(variable), QString::fromLatin1(name));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {});
    // A child that fails to start is not waited for further. Otherwise the whole run is bounded by
    // one slow step to start plus four to finish.
    const bool ended = child.waitForStarted(kSlowStepMs) && child.waitForFinished(4 * kSlowStepMs);
    if (!ended) {
        child.kill();
        child.waitForFinished();
    }
    *out = child.readAll();
    if (!ended)
        *out += "\n(did not end)";
    return ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

namespace {

class RowsInChildren : public QObject
{
    Q_OBJECT
public:
    RowsInChildren(const char *variable, const QByteArrayList &names) : m_variable(variable), m_names(names) {}

private slots:
    void eachRow_data()
    {
        QTest::addColumn<QByteArray>("name");
        for (const QByteArray &name : m_names)
            QTest::newRow(name.constData()) << name;
    }
    void eachRow()
    {
        QFETCH(QByteArray, name);
        QByteArray out;
        QVERIFY2(rowPassesInChild(m_variable, name, &out), out.constData());
    }

private:
    const char *m_variable;
    QByteArrayList m_names;
};

} // namespace

int runRowsInChildren(int argc, char **argv, const char *variable, const QByteArrayList &names)
{
    QCoreApplication app(argc, argv);
    RowsInChildren rows(variable, names);
    return QTest::qExec(&rows, argc, argv);
}

winSignIn *clickSignIn(const QString &username, const QString &password)
{
    winSignIn *s = winSignIn::shared();
    s->show();
    s->tfUsername->setText(username);
    s->tfPassword->setText(password);
    // The field check runs at once instead of waiting for its timer, so the button's enabled state
    // matches the text just typed.
    s->TimerCheckLogInFields_Action();
    if (!s->pbSignIn->isEnabled())
        return nullptr;
    QTest::mouseClick(s->pbSignIn, Qt::LeftButton);
    return s;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int most = 0;
    // Only a's size is walked and alpha is ignored. For example, p=(10,200,30) and q=(12,190,30)
    // give a result of 10.
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            most = std::max({most, qAbs(qRed(p) - qRed(q)), qAbs(qGreen(p) - qGreen(q)), qAbs(qBlue(p) - qBlue(q))});
        }
    return most;
}

#include "TestSupport.moc"
