/*
 * Builds a strip of four hidden play toggles and a hidden download button; AddDemoFile keeps each
 * file under its lower-cased slot and shows that slot's button. Pressing a toggle releases the
 * others, replaces any stream with a new DemoStreamPlayer for that slot's file and starts a
 * half-second timer that copies the player's state into the status line. Releasing a toggle, or
 * Stop, stops the stream and the timer and hides the status line. The download button hands a
 * WorkThread for the stored download file to the Download Manager.
 */
#include "mainwindow/PlayDemoSounds.h"

#include "controls/CustomButton.h"
#include "controls/CustomToggleButton.h"
#include "controls/Pictures.h"
#include "controls/ProgressBarBVK.h"
#include "core/AppColors.h"
#include "downloads/WorkThread.h"
#include "downloads/winDownloadManager.h"
#include "mainwindow/DemoStreamPlayer.h"
#include "mainwindow/winMain.h"

#include <QPalette>
#include <QTimer>

namespace {
// Left edges of the four 120-wide toggles, 12 apart: 7 + 120 + 12 = 139, and so on to 403.
const int kToggleLeft[4] = {7, 139, 271, 403};
const char *const kToggleCaption[4] = {"Play Demo", "Play Demo 2", "Play Demo 3", "Play Demo 4"};
} // namespace

PlayDemoSounds::PlayDemoSounds(QWidget *parent) : QWidget(parent)
{
    resize(685, 38);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    const QPixmap normal[4] = {Pictures::play_1(), Pictures::play_2(), Pictures::play_3(), Pictures::play_4()};
    const QPixmap hit[4] = {Pictures::play_1_hit(), Pictures::play_2_hit(), Pictures::play_3_hit(),
                            Pictures::play_4_hit()};
    // Addresses of the four members, so one loop can create every toggle and store it in its own
    // field.
    CustomToggleButton **toggles[4] = {&b1, &b2, &b3, &b4};
    for (int i = 0; i < 4; ++i) {
        auto *t = new CustomToggleButton(this);
        t->setGeometry(kToggleLeft[i], 5, 120, 28);
        t->Text = QString::fromLatin1(kToggleCaption[i]);
        t->hitImage = hit[i];
        t->normalImage = normal[i];
        // Playing or not: spoken as on or off.
        t->setProperty("accessibleToggle", true);
        t->hide();
        *toggles[i] = t;
    }
    connect(b1, &CustomToggleButton::Action, this, &PlayDemoSounds::b1_Action);
    connect(b2, &CustomToggleButton::Action, this, &PlayDemoSounds::b2_Action);
    connect(b3, &CustomToggleButton::Action, this, &PlayDemoSounds::b3_Action);
    connect(b4, &CustomToggleButton::Action, this, &PlayDemoSounds::b4_Action);

    b5 = new CustomButton(this);
    b5->setGeometry(535, 5, 130, 28);
    b5->text = QStringLiteral("Download Demo");
    b5->hitImage = Pictures::download_demo_hit();
    b5->normalImage = Pictures::download_demo();
    b5->hide();
    connect(b5, &CustomButton::Action, this, &PlayDemoSounds::b5_Action);

    // Repeats every 500 ms while a stream plays; toggleAction starts it and stopStream stops it.
    audioResetTimer = new QTimer(this);
    audioResetTimer->setInterval(500);
    audioResetTimer->setSingleShot(false);
    connect(audioResetTimer, &QTimer::timeout, this, &PlayDemoSounds::audioResetTimer_Action);

    Event_Open();
}

PlayDemoSounds::~PlayDemoSounds() = default;

void PlayDemoSounds::Event_Open() { FileList.clear(); }

// With the download button at 130 wide this gives 535 + 130 + 7 = 672, within the strip's 685.
int PlayDemoSounds::rowWidth() const
{
    // The download button after the fourth toggle is the furthest a button goes.
    return 535 + b5->width() + kToggleLeft[0];
}

// A line set through setStatusLine wins; otherwise the main window's, or nullptr when there is no
// main window, so every caller checks the result.
ProgressBarBVK *PlayDemoSounds::statusLine() const
{
    if (mStatusLine)
        return mStatusLine;
    winMain *w = winMain::existing();
    return w ? w->ProgressBarBVK1 : nullptr;
}

void PlayDemoSounds::AddDemoFile(const QString &file, const QString &key)
{
    // Slots compare lower-cased, so "Demo2" and "demo2" fill the same slot, and a later file for a
    // slot replaces the earlier one.
    const QString slot = key.toLower();
    FileList.insert(slot, file);
    CustomToggleButton *toggles[4] = {b1, b2, b3, b4};
    for (int i = 0; i < 4; ++i) {
        if (slot == QStringLiteral("demo%1").arg(i + 1)) {
            // Each toggle goes to its own fixed place, so a slot without a file leaves a gap.
            toggles[i]->move(kToggleLeft[i], toggles[i]->y());
            toggles[i]->show();
        }
    }
    // The place is judged from the toggles shown so far, so the demo slots come first, as
    // FillDemoPlayer adds them. With demo1 and demo2 shown: b4 hidden gives 403, b3 hidden then
    // gives 271, so the button sits right after demo2.
    if (slot == QLatin1String("demodownload")) {
        // The place of the first hidden play toggle, or after the fourth.
        int left = b4->isHidden() ? 403 : 535;
        if (b3->isHidden())
            left = 271;
        if (b2->isHidden())
            left = 139;
        if (b1->isHidden())
            left = 7;
        b5->move(left, b5->y());
        b5->show();
    }
    // The strip itself appears with the first file it gets.
    if (isHidden())
        show();
}

void PlayDemoSounds::ResetDemo()
{
    FileList.clear();
    for (CustomToggleButton *t : {b1, b2, b3, b4}) {
        t->hide();
        t->setClicked(false);
    }
    b5->hide();
}

void PlayDemoSounds::stopStream()
{
    // Called only with a player present; the player is kept until the next press deletes and
    // replaces it.
    mLiveStreaming->Stop();
    audioResetTimer->stop();
    if (ProgressBarBVK *line = statusLine()) {
        line->setText(QString());
        line->hide();
    }
}

void PlayDemoSounds::Stop()
{
    if (mLiveStreaming)
        stopStream();
}

void PlayDemoSounds::UpdateStatus(const QString &state)
{
    // Every entry whose word appears in state, ignoring case, writes its message in table order,
    // so the last match stays: "stopped after error" ends showing the error message.
    static const struct {
        const char *word;
        const char *message;
    } table[] = {
        {"ready", "Ready for playing"},
        {"stopped", "Stopped Playing"},
        {"loading", "Loading Demo Sample from the Server"},
        {"playing", "Playing Demo Sample"},
        {"error", "An Error Occurs during the download."},
    };
    ProgressBarBVK *line = statusLine();
    if (!line)
        return;
    for (const auto &entry : table) {
        if (!state.contains(QLatin1String(entry.word), Qt::CaseInsensitive))
            continue;
        // Shown on each write, since stopStream hides the line.
        line->hasBorder = false;
        line->show();
        line->setText(QString::fromLatin1(entry.message));
    }
}

void PlayDemoSounds::toggleAction(int index, bool pressed)
{
    CustomToggleButton *toggles[4] = {b1, b2, b3, b4};
    // A release stops the stream whichever toggle it came from.
    if (!pressed) {
        if (mLiveStreaming)
            stopStream();
        return;
    }
    // Only the pressed toggle stays down.
    for (int i = 0; i < 4; ++i)
        if (i != index)
            toggles[i]->setClicked(false);
    if (mLiveStreaming)
        stopStream();
    // Deleting nullptr on the first press does nothing.
    delete mLiveStreaming;
    mLiveStreaming = new DemoStreamPlayer(AppColors::HTTP_STREAM_LINK + FileList.value(QStringLiteral("demo%1").arg(index + 1)), this);
    mLiveStreaming->Play();
    audioResetTimer->start();
    // Shows the state at once instead of waiting half a second for the first tick.
    UpdateStatus(mLiveStreaming->Status());
}

// Each toggle passes its slot number, counted from 0, to toggleAction.
void PlayDemoSounds::b1_Action(bool pressed) { toggleAction(0, pressed); }
void PlayDemoSounds::b2_Action(bool pressed) { toggleAction(1, pressed); }
void PlayDemoSounds::b3_Action(bool pressed) { toggleAction(2, pressed); }
void PlayDemoSounds::b4_Action(bool pressed) { toggleAction(3, pressed); }

void PlayDemoSounds::b5_Action()
{
    // The job's address, id and title all come from this one stored file name.
    const QString file = FileList.value(QStringLiteral("demodownload"));
    auto *job = new WorkThread;
    job->u = AppColors::HTTP_DOWNLOAD_LINK + file;
    job->fileID = file;
    job->title = file;
    job->productID = QStringLiteral("-1");
    // Reaching the Download Manager opens it when it is not open; the job runs from its list.
    winDownloadManager::shared()->startJob(job);
}

void PlayDemoSounds::audioResetTimer_Action()
{
    // The timer stops together with the stream, so ticks come only while a player is playing.
    if (mLiveStreaming)
        UpdateStatus(mLiveStreaming->Status());
}
