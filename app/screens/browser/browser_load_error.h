#pragma once
// What a failed load of a tab means for its banner. The engine reports an
// HTTP 4xx or 5xx answer as a failed load, yet that answer is a page the
// server sent and the view shows it: no banner. Any other failure gets a
// banner whose text is plain, whatever markup the engine's description holds.
#include <QString>
#include <QUrl>

class QWebEngineLoadingInfo;

namespace quenvex::screens {

// The load ended in an HTTP answer (any status): the server's page is shown.
bool isServerAnswer(const QWebEngineLoadingInfo& info);
// The load of a data: page ended without it becoming the page's current
// entry (`current`): the engine refused it (a page may not send a window to
// one), and the tab would stay blank.
bool isRefusedDataPage(const QWebEngineLoadingInfo& info, const QUrl& current);
// `description` without markup: tags dropped, entities read, white space
// folded to single spaces.
QString plainLoadErrorText(const QString& description);

}  // namespace quenvex::screens
