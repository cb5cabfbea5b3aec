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

    void AddDemoFile(const QString &file, const QString &key);
    void ResetDemo();
    void Stop();
    void UpdateStatus(const QString &state);

    CustomToggleButton *b1 = nullptr;
    CustomToggleButton *b2 = nullptr;
    CustomToggleButton *b3 = nullptr;
    CustomToggleButton *b4 = nullptr;
    CustomButton *b5 = nullptr;
    QTimer *audioResetTimer = nullptr;

    // The current stream, or nullptr before the first play.
    DemoStreamPlayer *mLiveStreaming = nullptr;

public slots:
    void b1_Action(bool pressed);
    void b2_Action(bool pressed);
    void b3_Action(bool pressed);
    void b4_Action(bool pressed);
    void b5_Action();
    void audioResetTimer_Action();

private:
    void Event_Open();

    // Slot name (lower case) -> demo file name.
    QHash<QString, QString> FileList;
};
