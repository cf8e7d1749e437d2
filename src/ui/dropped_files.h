// What a drag onto the window or the Survey view carries that they take: local files.
#pragma once

#include <QMimeData>
#include <QStringList>
#include <QUrl>

namespace orvane::ui {

// The local files a drag carries; links to anything else are none of the window's business.
inline QStringList LocalFiles(const QMimeData* mime) {
  QStringList files;
  if (!mime || !mime->hasUrls()) return files;
  for (const QUrl& url : mime->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  return files;
}

}  // namespace orvane::ui
