// The progress text a transfer writes into its job's row for given byte counts and samples.
#include "downloads/DownloadCURL.h"
#include "downloads/WorkThread.h"

#include <QtTest>

namespace {
// A binary megabyte; the progress text's MB figures are byte counts divided by this.
constexpr qint64 MB = 1024 * 1024;
// The arguments of one progressReport call: the transfer's total, the bytes so far and the elapsed
// time in microseconds.
struct Sample
{
    qint64 total, now;
    double micros;
};
} // namespace
// Needed so QList<Sample> can be a data column.
Q_DECLARE_METATYPE(QList<Sample>)

class tst_DownloadProgress : public QObject
{
    Q_OBJECT
private slots:
    void text_data();
    void text();
    void cancelFlagIsTheAnswer();
};

void tst_DownloadProgress::text_data()
{
    QTest::addColumn<qint64>("offset");
    QTest::addColumn<QList<Sample>>("samples");
    QTest::addColumn<QString>("expected");
    // How many samples the transfer keeps in positions and times. A sample of unknown size (total
    // 0) is not kept, so "size unknown after known samples" expects 1.
    QTest::addColumn<int>("sampleCount");

    QTest::newRow("size unknown") << qint64(0) << QList<Sample>{{0, 5 * MB, 0}} << "Downloading..." << 0;
    QTest::newRow("size unknown after known samples")
        << qint64(0) << QList<Sample>{{100 * MB, MB, 0}, {0, 2 * MB, 1e6}} << "Downloading..." << 1;
    QTest::newRow("fresh, 12.4 of 100")
        << qint64(0) << QList<Sample>{{100 * MB, qint64(12.4 * MB), 0}} << "12MB of 100 MB" << 1;
    QTest::newRow("rounds to nearest") << qint64(0) << QList<Sample>{{100 * MB, qint64(12.6 * MB), 0}}
                                       << "13MB of 100 MB" << 1;
    // The offset is added to both figures: 40 + 10 = 50 MB of 40 + 60 = 100 MB.
    QTest::newRow("resumed: 40 on disk, 10 of 60")
        << 40 * MB << QList<Sample>{{60 * MB, 10 * MB, 0}} << "50MB of 100 MB" << 1;
    // Three samples still give no speed; the speed and the file name appear only from the fourth
    // sample on.
    QTest::newRow("third sample still short")
        << qint64(0) << QList<Sample>{{100 * MB, MB, 0}, {100 * MB, 2 * MB, 1e6}, {100 * MB, 3 * MB, 2e6}}
        << "3MB of 100 MB" << 3;
    // 3 seconds for 3000 KB past the first sample: 1000.0 KB/s.
    QTest::newRow("fourth sample adds speed and name")
        << qint64(0)
        << QList<Sample>{{100 * MB, 10 * MB, 5e6},
                         {100 * MB, 10 * MB + 1024000, 6e6},
                         {100 * MB, 10 * MB + 2048000, 7e6},
                         {100 * MB, 10 * MB + 3072000, 8e6}}
        << "13MB of 100 MB (1000.0 KB/s) - Pack.zip" << 4;
    // The offset cancels out of the speed: 1600 KB in 2 s.
    QTest::newRow("resumed, with speed")
        << 40 * MB
        << QList<Sample>{{60 * MB, 0, 0}, {60 * MB, 512 * 1024, 5e5}, {60 * MB, 1024 * 1024, 1e6},
                         {60 * MB, 1600 * 1024, 2e6}}
        << "42MB of 100 MB (800.0 KB/s) - Pack.zip" << 4;
    // 8319 bytes in 10 s past the first sample: 8319 / 1024 ≈ 8.12 KB, divided by 10 ≈ 0.81, shown
    // to one decimal as 0.8 KB/s.
    QTest::newRow("one decimal")
        << qint64(0)
        << QList<Sample>{{10 * MB, 0, 0}, {10 * MB, 1, 1}, {10 * MB, 2, 2}, {10 * MB, 8319, 1e7}}
        << "0MB of 10 MB (0.8 KB/s) - Pack.zip" << 4;
    // Every sample has the same time, so no time passes; the text shows 0.0 KB/s instead of
    // dividing by zero.
    QTest::newRow("samples in one clock tick")
        << qint64(0)
        << QList<Sample>{{10 * MB, 0, 7}, {10 * MB, 1, 7}, {10 * MB, 2, 7}, {10 * MB, 3, 7}}
        << "0MB of 10 MB (0.0 KB/s) - Pack.zip" << 4;
}

void tst_DownloadProgress::text()
{
    QFETCH(qint64, offset);
    QFETCH(QList<Sample>, samples);
    QFETCH(QString, expected);
    QFETCH(int, sampleCount);

    WorkThread job;
    job.DiskFileName = "Pack.zip";
    DownloadCURL t;
    t.parentThread = &job;
    t.offset = offset;
    for (const Sample &s : samples)
        QVERIFY(!t.progressReport(s.total, s.now, s.micros));
    QCOMPARE(job.DownloadStatus, expected);
    QCOMPARE(t.positions.size(), sampleCount);
    QCOMPARE(t.times.size(), sampleCount);
}

void tst_DownloadProgress::cancelFlagIsTheAnswer()
{
    WorkThread job;
    DownloadCURL t;
    t.parentThread = &job;
    // With cancel set, progressReport returns true whether or not the size is known yet.
    t.cancel = true;
    QVERIFY(t.progressReport(0, 0, 0));          // size still unknown
    QVERIFY(t.progressReport(10 * MB, MB, 1e6));
    t.cancel = false;
    QVERIFY(!t.progressReport(10 * MB, 2 * MB, 2e6));
}

QTEST_GUILESS_MAIN(tst_DownloadProgress)
#include "tst_downloadprogress.moc"
