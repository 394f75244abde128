#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringList>

namespace pinlet::test {

// The regular files that hold `text`, among those written since `since` below the folders where a
// program may leave what it was handed: /tmp, XDG_RUNTIME_DIR and HOME. The folders in `skipped`
// are left out with all they hold.
QStringList filesHolding(const QByteArray& text, const QDateTime& since, const QStringList& skipped = {});

// Eight random digits: a code that no file holds by chance, not even one that a test running
// beside this one leaves.
QByteArray randomCode();

} // namespace pinlet::test
