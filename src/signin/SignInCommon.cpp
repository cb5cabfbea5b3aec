/*
 * Helpers shared by the sign-in windows. They build labels and picture canvases placed through
 * Locks, fix window and label colours against white through FixedPalette, and move windows to
 * fractional positions. They also reach the main window, the application's preferences and the
 * shared notifier. The preference and main-window helpers do nothing, or answer an empty string,
 * when the application, its preferences or the main window are absent.
 */
#include "signin/SignInCommon.h"

#include "core/App.h"
#include "core/AppPreferences.h"
#include "mainwindow/winMain.h"
#include "platform/FixedPalette.h"
#include "platform/Locks.h"
#include "platform/Notifier.h"
#include "platform/SystemFont.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <cmath>

namespace SignInCommon {

QFont textFont(int size, bool bold)
{
    return SystemFont::font(size, bold);
}

QLabel *label(QWidget *parent, const QString &text, int left, int top, int width, int height, int size, bool bold,
              Qt::Alignment align)
{
    auto *l = new QLabel(parent);
    // The text is shown exactly as given: it is never read as markup and cannot be selected.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    l->setText(text);
    Locks::place(l, left, top, width, height);
    l->setFont(textFont(size, bold));
    l->setAlignment(align | Qt::AlignTop);
    // Sets the text again with black made readable on white, so the label's active and inactive
    // colours are fixed from the start.
    setLabelText(l, text, Qt::black);
    return l;
}

QLabel *pictureCanvas(QWidget *parent, const QPixmap &picture, int left, int top, int width, int height)
{
    auto *c = new QLabel(parent);
    Locks::place(c, left, top, width, height);
    c->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    c->setFocusPolicy(Qt::NoFocus);
    if (!picture.isNull())
        c->setPixmap(picture);
    return c;
}

void dress(QWidget *window)
{
    FixedPalette::apply(window, Qt::white);
}

void setLabelText(QLabel *label, const QString &text, const QColor &color)
{
    QPalette pal = label->palette();
    const QColor readable = FixedPalette::readableOn(color, Qt::white);
    // A disabled label keeps the greyed colour of the disabled group.
    pal.setColor(QPalette::Active, QPalette::WindowText, readable);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, readable);
    label->setPalette(pal);
    label->setText(text);
}

void placeWindow(QWidget *window, double left, double top)
{
    // Truncation goes toward zero, so left 10.7 and top -3.5 become 10 and -3 (flooring would give
    // -4); the size is kept.
    window->setGeometry(int(std::trunc(left)), int(std::trunc(top)), window->width(), window->height());
}

void centreOnMainWindow(QWidget *window)
{
    const QRect m = winMain::placementFrame();
    // A null frame leaves the window where it is.
    if (m.isNull())
        return;
    // Example: a 400x300 frame at (100, 50) and a 200x100 window give (200, 150).
    placeWindow(window, m.x() + (m.width() - window->width()) / 2.0, m.y() + (m.height() - window->height()) / 2.0);
}

void showSignedInUser(const QString &name)
{
    if (winMain *main = winMain::existing())
        main->changeSignInLabel(name);
}

QString pref(const QString &key)
{
    App *app = App::instance();
    return app && app->prefs ? app->prefs->getPrefItem(key) : QString();
}

void setPref(const QString &key, const QString &value)
{
    App *app = App::instance();
    if (app && app->prefs)
        app->prefs->updatePrefItem(key, value);
}

void postNotice(const QString &title, const QString &description, const QString &context)
{
    Notifier::shared()->notify(title, description, context);
}

} // namespace SignInCommon
