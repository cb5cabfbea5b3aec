#pragma once

#include "support/TestSupport.h"

#include <QDeadlineTimer>
#include <QString>
#include <QTest>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

// Whether the page comes to show a wanted text within the one bound for a slow step. The page's
// text arrives asynchronously, so it is asked again until it fits or the bound runs out.
inline bool pageShowsText(QWebEnginePage *page, const std::function<bool(const QString &)> &wanted)
{
    QDeadlineTimer deadline(kSlowStepMs);
    while (!deadline.hasExpired()) {
        auto text = std::make_shared<std::optional<QString>>();
        page->toPlainText([text](const QString &t) { *text = t; });
        if (QTest::qWaitFor([text] { return text->has_value(); }, int(deadline.remainingTime())) && wanted(**text))
            return true;
        QTest::qWait(50);
    }
    return false;
}
