/*
 * Reads a legacy table through a child process and turns its stream of frames into facts, rows and
 * one final status. Opening checks the file's format, starts the process and waits for the first
 * frame, which must be the facts. Reading then pulls frames one by one and passes the rows to the
 * callback until an end frame, a failure or a refusal by the callback. Both steps share one state
 * object holding the process, the partly received bytes and a flag that permits a single pass over
 * the rows.
 */
#include "platform/legacy/LegacyTableReader.h"

#include "platform/legacy/LegacyFrames.h"
#include "platform/legacy/ReadingProcess.h"

#include <QFileInfo>

namespace platform {

namespace {

Error failure(LegacyReadFailure kind, const QString& text) {
    return Error{static_cast<int>(kind), text};
}

Error damaged(const QString& text) {
    return failure(LegacyReadFailure::Damaged, text);
}

} // namespace

// libmdb reads the file in a process of its own (kwib-legacy-reader, MdbTableReader), which
// hands the facts and the rows back as frames (LegacyFrames.h); whatever it does with a damaged
// file ends there, and here in an Error.
struct LegacyTableReader::State {
    ReadingProcess process;
    LegacyFrameReader frames;
    Facts facts;
    // Set on each way out of readRows; a second call then gets an error instead of waiting on a
    // finished stream.
    bool ended = false;

    State(ReadingProcess started, std::size_t columns)
        : process(std::move(started))
        , frames(columns) {}

    Result<LegacyFrame> nextFrame();
};

// Buffered frames are used up before the pipe is read again, since one read can bring several
// frames or just a piece of one.
Result<LegacyFrame> LegacyTableReader::State::nextFrame() {
    for (;;) {
        auto frame = frames.next();
        if (!frame) {
            process.stop();
            return frame.error();
        }
        if (frame.value())
            return std::move(*frame.value());
        auto more = process.readMore();
        if (!more)
            return more.error();
        // An empty read means the output ended. Callers stop asking after an end frame, so getting
        // here means none came, and the reading fails even if the rows so far were whole.
        if (more->isEmpty()) {
            const QString ending = process.finish();
            return damaged(ending.isEmpty()
                               ? QStringLiteral("ファイルの読み取りが途中で終わりました"
                                                "（ファイルが壊れています）")
                               : QStringLiteral("ファイルの読み取りが異常終了しました（%1、"
                                                "ファイルが壊れています）")
                                     .arg(ending));
        }
        frames.append(more.value());
    }
}

LegacyTableReader::LegacyTableReader(std::unique_ptr<State> state)
    : state_(std::move(state)) {}
// The moves and the destructor are defined here, where State is complete, as unique_ptr needs that
// to delete it. A moved-from reader has no state, so facts() and readRows() must not be called on
// it.
LegacyTableReader::LegacyTableReader(LegacyTableReader&&) noexcept = default;
LegacyTableReader& LegacyTableReader::operator=(LegacyTableReader&&) noexcept = default;
LegacyTableReader::~LegacyTableReader() = default;

const LegacyTableReader::Facts& LegacyTableReader::facts() const {
    return state_->facts;
}

Result<LegacyTableReader> LegacyTableReader::open(const QString& path, const QString& table,
                                                  const QStringList& columns) {
    // Decided from the header alone, so an unsupported file is refused before a process is
    // started.
    switch (legacyFormatOfFile(path)) {
    case LegacyFormat::None:
        return failure(LegacyReadFailure::CannotOpen,
                       QStringLiteral("%1 はAccessのファイルではありません").arg(path));
    case LegacyFormat::Jet3:
        return failure(LegacyReadFailure::UnsupportedFormat,
                       QStringLiteral("Access 97 (Jet 3) 形式のファイルは読めません"));
    case LegacyFormat::Ace:
        return failure(LegacyReadFailure::UnsupportedFormat,
                       QStringLiteral("Access 2007 以降 (ACE) 形式のファイルは読めません"));
    case LegacyFormat::Jet4:
        break;
    }

    QStringList arguments{path, table};
    arguments += columns;
    // A sound reading goes at hundreds of megabytes a second; a second for each one leaves room
    // for a slow machine, while a small damaged file is refused in a few seconds.
    ReadingProcess::Limits limits;
    // The shift by 20 counts whole mebibytes: a 300 MiB file adds 300 seconds, one under 1 MiB
    // adds none.
    limits.total += std::chrono::seconds(QFileInfo(path).size() >> 20);
    auto process = ReadingProcess::start(arguments, limits);
    if (!process)
        return process.error();
    auto state = std::make_unique<State>(std::move(process).value(),
                                         static_cast<std::size_t>(columns.size()));
    // Waits for the first frame, so a missing table or column is reported by open() and not later
    // by readRows().
    auto first = state->nextFrame();
    if (!first)
        return first.error();
    switch (first->kind) {
    case LegacyFrame::Kind::Facts:
        state->facts = first->facts;
        return LegacyTableReader(std::move(state));
    case LegacyFrame::Kind::End:
        if (!first->end)
            return first->end.error();
        // An end frame reporting success without facts before it breaks the protocol, so it falls
        // through to the damaged error, as a leading row does.
        break;
    case LegacyFrame::Kind::Row:
        break;
    }
    return damaged(
        QStringLiteral("読み取り用のプログラムの応答が壊れています（表の情報がありません）"));
}

Status LegacyTableReader::readRows(const std::function<bool(const LegacyRow&)>& onRow) {
    State& s = *state_;
    if (s.ended)
        return damaged(QStringLiteral("表はもう読み終えています"));
    for (;;) {
        auto frame = s.nextFrame();
        if (!frame) {
            s.ended = true;
            return frame.error();
        }
        if (frame->kind == LegacyFrame::Kind::End) {
            s.ended = true;
            // The outcome is taken from the end frame; what finish() says about the process's
            // ending is not used here.
            s.process.finish();
            return frame->end;
        }
        if (frame->kind != LegacyFrame::Kind::Row) {
            s.ended = true;
            s.process.stop();
            return damaged(QStringLiteral(
                "読み取り用のプログラムの応答が壊れています（表の情報が二度あります）"));
        }
        // The row belongs to this iteration's frame, so a callback that wants to keep it must copy
        // it.
        if (!onRow(frame->row)) {
            s.ended = true;
            s.process.stop();
            return failure(LegacyReadFailure::Cancelled, QStringLiteral("中止しました"));
        }
    }
}

} // namespace platform
