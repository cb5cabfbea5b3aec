#pragma once
// Small pieces shared by the sign-in windows: fonts, labels, picture canvases, placement,
// settings and notices.
#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

class QLabel;
class QWidget;

namespace SignInCommon {

// The window layouts are in pixels and their text sizes in points of a 72-dpi screen, so a
// text size N is drawn N pixels high; 0 is the system text size of those layouts (13).
QFont textFont(int size, bool bold = false);

// A one-line plain-text label at content coordinates.
QLabel *label(QWidget *parent, const QString &text, int left, int top, int width, int height, int size = 0,
              bool bold = false, Qt::Alignment align = Qt::AlignLeft);

// A canvas showing a picture unscaled from its top-left corner; a null picture leaves it empty.
QLabel *pictureCanvas(QWidget *parent, const QPixmap &picture, int left, int top, int width, int height);

// The sign-in windows' own colours: their labels are drawn in fixed colours, so the window's
// background and the rest of its texts are fixed too (white, and colours that read on it).
void dress(QWidget *window);

// Sets a label's text and colour (made just dark enough to read on the windows' white).
void setLabelText(QLabel *label, const QString &text, const QColor &color);

// Moves a window's content area to (left, top), halves dropped, not clamped to a screen.
void placeWindow(QWidget *window, double left, double top);

// Places a window centred over the main window's content area.
void centreOnMainWindow(QWidget *window);

// Shows the signed-in user's name in the main window's sign-in label.
void showSignedInUser(const QString &name);

QString pref(const QString &key);
void setPref(const QString &key, const QString &value);

// Posts a sign-in notice under "Quillora Notification" with its click context.
void postNotice(const QString &title, const QString &description, const QString &context);

} // namespace SignInCommon
