#pragma once
// The demo player strip under the catalogue: up to four demo streams and a demo download.
#include <QHash>
#include <QString>
#include <QWidget>

class QTimer;
class CustomToggleButton;
class CustomButton;
class ProgressBarBVK;
class DemoStreamPlayer;

class PlayDemoSounds : public QWidget
{
    Q_OBJECT
public:
    explicit PlayDemoSounds(QWidget *parent = nullptr);
    ~PlayDemoSounds() override;

    // Stores the file under the slot ("demo1".."demo4", "demodownload"), shows its button
    // and the panel.
    void AddDemoFile(const QString &file, const QString &key);
    // Forgets the files, hides the buttons and releases the toggles; a stream plays on.
    void ResetDemo();
    // Stops the stream and clears the status line; toggles stay as they are.
    void Stop();
    // Turns a player state text into the status line's message.
    void UpdateStatus(const QString &state);

    CustomToggleButton *b1 = nullptr;
    CustomToggleButton *b2 = nullptr;
    CustomToggleButton *b3 = nullptr;
    CustomToggleButton *b4 = nullptr;
    CustomButton *b5 = nullptr;
    QTimer *audioResetTimer = nullptr;

    // The current stream, or nullptr before the first play.
    DemoStreamPlayer *mLiveStreaming = nullptr;

    // The status line written by the panel: the main window's ProgressBarBVK1 unless one is set.
    ProgressBarBVK *statusLine() const;
    void setStatusLine(ProgressBarBVK *line) { mStatusLine = line; }

    // The width the strip needs for all its buttons in one row, with the margin of the first on
    // either side.
    int rowWidth() const;

    // The file stored under a slot, empty when none.
    QString demoFile(const QString &slot) const { return FileList.value(slot.toLower()); }

public slots:
    void b1_Action(bool pressed);
    void b2_Action(bool pressed);
    void b3_Action(bool pressed);
    void b4_Action(bool pressed);
    void b5_Action();
    void audioResetTimer_Action();

private:
    void Event_Open();
    void toggleAction(int index, bool pressed);
    void stopStream();

    // Slot name (lower case) -> demo file name.
    QHash<QString, QString> FileList;
    ProgressBarBVK *mStatusLine = nullptr;
};
