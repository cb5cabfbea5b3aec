#pragma once
// The About window: logo, name, running version, a link to the program's web site, copyright.
// At most one exists; closing it destroys it.
#include <QLabel>
#include <QWidget>

class aboutWindow : public QWidget
{
    Q_OBJECT
public:
    // The open About window, or a new one (not yet shown).
    static aboutWindow *shared();
    // The open About window, or nullptr.
    static aboutWindow *existing();

    // "Current Version: 1.2.0 (Build 5 Final)"; stage 1 Alpha, 2 Beta, 3 Final, else no stage.
    static QString versionLine(int major, int minor, int bug, int nonRelease, int stageCode);

    QLabel *Canvas1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *lbVersion = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *Label3 = nullptr;

    ~aboutWindow() override;

public slots:
    void lbVersion_Open();
    bool Label4_MouseDown(int x, int y);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit aboutWindow(QWidget *parent = nullptr);
};
