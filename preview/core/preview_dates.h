// The date of an information card: the medium date style and the short time
// style of the user's locale ("15 Dec 2026, 16:46"), through ICU.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace tarnix::preview {

// One formatter, made on first use and kept; main thread only.
QString mediumDateShortTime(const QDateTime& when);
// The same with the relative day names ("Today, 16:46", "Yesterday, 09:12").
QString relativeMediumDateShortTime(const QDateTime& when);

}  // namespace tarnix::preview
