#pragma once
// A product's details page in the main window, reached as a user reaches it: by its catalogue row.
#include "mainwindow/HTMLViewer.h"
#include "mainwindow/ProductList.h"
#include "mainwindow/winMain.h"
#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>

#include <memory>
#include <optional>

// Clicks the catalogue row that shows the product; false when no row shows it.
inline bool clickProductRow(winMain *w, const QString &id)
{
    ProductList *list = w->lbProductList;
    int row = 0;
    while (row < list->RowCount() && list->returnProductID(row) != id)
        ++row;
    if (row >= list->RowCount())
        return false;
    const QRect cell = list->visualRect(list->model()->index(row, 0));
    if (!list->viewport()->rect().contains(cell.center()))
        return false;
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    return list->selectedRow == row;
}

// Whether the product's page comes to show its name, the product selected by a click (or, with
// click false, already selected by the list's filling). A page has 2 s from its request to its
// first answer, which a busy machine can miss: the view then gives it up for the empty page, and
// the product is clicked again, as a user would, until the one bound for a slow step is up.
inline bool showsProductPage(winMain *w, const QString &id, const QString &name, bool click = true)
{
    HTMLViewer *view = w->HTMLInfo;
    QDeadlineTimer deadline(kSlowStepMs);
    QSignalSpy givenUp(view, &HTMLViewer::Error);
    if (click && !clickProductRow(w, id))
        return false;
    for (;;) {
        auto text = std::make_shared<std::optional<QString>>();
        view->page()->toPlainText([text](const QString &t) { *text = t; });
        if (QTest::qWaitFor([text] { return text->has_value(); }, int(deadline.remainingTime()))
            && (*text)->contains(name))
            return true;
        if (deadline.hasExpired())
            return false;
        // Given up before anything here watched it: the list's own selection's page.
        const bool givenUpUnseen = !click && view->url() == QUrl(QStringLiteral("about:blank")) && !view->isLoading();
        if (!givenUp.isEmpty() || givenUpUnseen) {
            givenUp.clear();
            click = true;
            if (!clickProductRow(w, id))
                return false;
        }
        QTest::qWait(50);
    }
}
