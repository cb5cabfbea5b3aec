/*
 * Keeps the About window as a single instance in openWindow. shared creates it on demand, existing
 * only reports it, and the destructor clears the pointer. Together with WA_DeleteOnClose, closing
 * the window frees it, and the next shared call builds a new one. The constructor lays out labels
 * at fixed geometry and fills the version line from App's version values. It wires the link label
 * two ways: its Activated signal and a mouse-press event filter both call Label4_MouseDown. Escape
 * closes the window.
 */
#include "mainwindow/aboutWindow.h"

#include "controls/ActionLabel.h"
#include "controls/Pictures.h"
#include "core/App.h"
#include "core/AppColors.h"
#include "platform/FixedPalette.h"

#include <QDesktopServices>
#include <QMouseEvent>
#include <QShortcut>
#include <QUrl>

namespace {

// nullptr whenever no About window exists.
aboutWindow *openWindow = nullptr;

// Plain-text format keeps any markup in text from being interpreted. Size is set in pixels, and
// colour goes through the palette's WindowText role.
QLabel *styled(QLabel *l, int left, int top, int width, int height, const QString &text, int pixelSize,
               const QColor &colour, bool bold = false, bool underline = false)
{
    l->setGeometry(left, top, width, height);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    l->setWordWrap(false);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    QFont f = l->font();
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    f.setUnderline(underline);
    l->setFont(f);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

QLabel *label(QWidget *parent, int left, int top, int width, int height, const QString &text, int pixelSize,
              const QColor &colour, bool bold = false)
{
    return styled(new QLabel(parent), left, top, width, height, text, pixelSize, colour, bold);
}

} // namespace

aboutWindow *aboutWindow::shared()
{
    if (!openWindow)
        openWindow = new aboutWindow;
    return openWindow;
}

aboutWindow *aboutWindow::existing()
{
    return openWindow;
}

aboutWindow::aboutWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Quillora"));
    // This replaces the default window flags, so only minimize and close buttons are offered.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint
                   | Qt::WindowCloseButtonHint);
    resize(270, 276);
    setMinimumSize(64, 64);
    setMaximumSize(32000, 32000);
    // Its labels have colours of their own: the background and the other colours go with them.
    FixedPalette::apply(this, Qt::white);

    // Every control keeps its place from the top left: a narrower window cuts them off.
    Canvas1 = new QLabel(this);
    Canvas1->setGeometry(71, 14, 128, 128);
    Canvas1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Canvas1->setFocusPolicy(Qt::NoFocus);
    Canvas1->setPixmap(Pictures::Qlra_126());

    Label1 = label(this, 20, 154, 230, 31, QStringLiteral("Quillora"), 22, Qt::black, true);
    lbVersion = label(this, 20, 179, 230, 20, QStringLiteral("Current Version:"), 11, QColor(0x70, 0x70, 0x70));
    // The link takes Tab and Space or Return too, and is spoken as a link.
    auto *link = new ActionLabel(QString(), this);
    link->setProperty("accessibleLink", true);
    connect(link, &ActionLabel::Activated, this, [this] { Label4_MouseDown(0, 0); });
    Label4 = styled(link, 20, 203, 230, 20, QStringLiteral("More Info about Quillora"), 11, QColor(0x00, 0x00, 0xFF),
                    false, true);
    Label4->setFocusPolicy(Qt::TabFocus);
    Label4->setCursor(Qt::PointingHandCursor);
    Label4->installEventFilter(this);
    Label3 = label(this, 20, 235, 230, 20, QStringLiteral("\u00A9 Zandrovex. All rights reserved."), 11,
                   Qt::black);

    lbVersion_Open();
    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);
}

aboutWindow::~aboutWindow()
{
    // Clears the shared pointer only when it still names this window.
    if (openWindow == this)
        openWindow = nullptr;
}

void aboutWindow::lbVersion_Open()
{
    lbVersion->setText(versionLine(App::MajorVersion, App::MinorVersion, App::BugVersion, App::NonReleaseVersion,
                                   App::StageCode));
}

QString aboutWindow::versionLine(int major, int minor, int bug, int nonRelease, int stageCode)
{
    // Example: 1, 2, 0, 5, 3 gives "Current Version: 1.2.0 (Build 5 Final)". Every switch case
    // closes the parenthesis opened here.
    QString line = QStringLiteral("Current Version: %1.%2.%3 (Build %4").arg(major).arg(minor).arg(bug).arg(nonRelease);
    switch (stageCode) {
    case 1: line += QStringLiteral(" Alpha)"); break;
    case 2: line += QStringLiteral(" Beta)"); break;
    case 3: line += QStringLiteral(" Final)"); break;
    default: line += QStringLiteral(")"); break;
    }
    return line;
}

bool aboutWindow::Label4_MouseDown(int, int)
{
    const QUrl site(AppColors::HTTP_MAIN_LINK);
    // Any other scheme, including an empty or unparsable address, opens nothing.
    if (site.scheme() == QLatin1String("http") || site.scheme() == QLatin1String("https"))
        QDesktopServices::openUrl(site);
    // Answers false whether or not the site was opened.
    return false;
}

bool aboutWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Label4 && event->type() == QEvent::MouseButtonPress) {
        const QPoint p = static_cast<QMouseEvent *>(event)->position().toPoint();
        Label4_MouseDown(p.x(), p.y());
        // Returning true consumes the press, so the label does not also handle it.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
