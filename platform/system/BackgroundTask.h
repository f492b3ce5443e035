#pragma once

#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <utility>

namespace platform {

// Runs `work` on `pool` and then `done(result)` on the thread of `context` (the window's), so a
// long statement never freezes the window. When `context` is gone the continuation is dropped.
template <typename Work, typename Done>
void runInBackground(QThreadPool& pool, QObject* context, Work work, Done done) {
    QtConcurrent::run(&pool, std::move(work)).then(context, std::move(done));
}

} // namespace platform
