/*
 * Delivers a message in pieces and converts its line ends on the way, whatever its source. read()
 * pulls raw chunks through fill(), which serves them from memory, a file or the pipe. For a
 * producer, open() starts a thread that writes into the ring while read() drains it; a mutex
 * guards the ring's state and two condition variables wake the side that waits. The destructor
 * tells the producer that reading is over and joins its thread before the pipe goes away.
 */
#include "platform/transport/SmtpMessageReader.h"

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

namespace platform {

namespace {
constexpr qsizetype fileChunkSize = qsizetype{256} * 1024;
}

// A ring buffer that the producer's thread writes into as a QIODevice, blocking while it is
// full, and that the reader takes from, blocking while it is empty.
class MessagePipe final : public QIODevice {
public:
    explicit MessagePipe(qsizetype capacity)
        : ring_(static_cast<size_t>(capacity)) {
        QIODevice::open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    // Waits for bytes, the end of the message or the producer's failure.
    Result<qsizetype> take(char* buffer, qsizetype capacity) {
        std::unique_lock lock(mutex_);
        filled_.wait(lock, [this] { return size_ > 0 || finished_; });
        // Bytes already in the ring go out before the result is looked at, so a producer's failure
        // surfaces only after everything it wrote.
        if (size_ == 0) {
            if (!result_)
                return result_.error();
            return qsizetype{0};
        }
        const qsizetype taken = std::min(capacity, size_);
        // The bytes may wrap past the ring's end. With a ring of 10, head_ at 8 and 5 bytes taken,
        // 2 come from the end and 3 from the start, and head_ becomes 13 % 10 = 3.
        const qsizetype first = std::min(taken, ringSize() - head_);
        std::memcpy(buffer, ring_.data() + head_, static_cast<size_t>(first));
        std::memcpy(buffer + first, ring_.data(), static_cast<size_t>(taken - first));
        head_ = (head_ + taken) % ringSize();
        size_ -= taken;
        lock.unlock();
        drained_.notify_one();
        return taken;
    }

    void finish(Status result) {
        {
            std::lock_guard lock(mutex_);
            // Flag and result change under one lock, so take() never sees finished_ with an old
            // result_.
            finished_ = true;
            result_ = std::move(result);
        }
        filled_.notify_one();
    }

    void stopReading() {
        {
            std::lock_guard lock(mutex_);
            readerGone_ = true;
        }
        drained_.notify_one();
    }

protected:
    qint64 readData(char*, qint64) override { return -1; }

    qint64 writeData(const char* data, qint64 length) override {
        qint64 written = 0;
        while (written < length) {
            std::unique_lock lock(mutex_);
            // readerGone_ must end the wait too, or a producer facing a full ring would sleep
            // forever, and the destructor's join() with it.
            drained_.wait(lock, [this] { return size_ < ringSize() || readerGone_; });
            if (readerGone_) {
                lock.unlock();
                setErrorString(QStringLiteral("送信が途中で終わりました。"));
                return -1;
            }
            const qsizetype tail = (head_ + size_) % ringSize();
            const qsizetype room = ringSize() - size_;
            const auto piece = static_cast<qsizetype>(std::min<qint64>(length - written, room));
            const qsizetype first = std::min(piece, ringSize() - tail);
            std::memcpy(ring_.data() + tail, data + written, static_cast<size_t>(first));
            std::memcpy(ring_.data(), data + written + first, static_cast<size_t>(piece - first));
            size_ += piece;
            written += piece;
            lock.unlock();
            filled_.notify_one();
        }
        return written;
    }

private:
    qsizetype ringSize() const { return static_cast<qsizetype>(ring_.size()); }

    std::vector<char> ring_;
    std::mutex mutex_;
    std::condition_variable filled_;
    std::condition_variable drained_;
    // Index of the oldest unread byte; the next write goes to (head_ + size_) % ringSize(). size_
    // tells a full ring from an empty one, since the two positions agree in both cases.
    qsizetype head_ = 0;
    qsizetype size_ = 0;
    bool finished_ = false;
    bool readerGone_ = false;
    Status result_ = success();
};

SmtpMessageReader::SmtpMessageReader(const MailMessageSource& source)
    : memory_(source.bytes())
    , file_(source.filePath())
    , fromFile_(source.isFile()) {}

SmtpMessageReader::~SmtpMessageReader() {
    if (producer_.joinable()) {
        pipe_->stopReading();
        // The thread uses the pipe through a raw pointer, so it must have ended before pipe_ is
        // destroyed; destroying a joinable std::thread would also terminate the process.
        producer_.join();
    }
}

Result<std::unique_ptr<SmtpMessageReader>>
SmtpMessageReader::open(const MailMessageSource& source) {
    std::unique_ptr<SmtpMessageReader> reader(new SmtpMessageReader(source));
    if (reader->fromFile_ && !reader->file_.open(QIODevice::ReadOnly))
        return Error{0, QStringLiteral("送信するメッセージのファイル %1 を開けません: %2")
                            .arg(source.filePath(), reader->file_.errorString())};
    if (source.isProducer()) {
        // The producer starts at once, so the message is being written while the connection
        // is made; the pipe's bound keeps it from running far ahead.
        reader->pipe_ = std::make_unique<MessagePipe>(PipeCapacity);
        // The callable is copied into the thread, since the source may be gone before the thread
        // ends.
        reader->producer_ = std::thread([pipe = reader->pipe_.get(), produce = source.producer()] {
            pipe->finish(produce(*pipe));
        });
    }
    return reader;
}

// Makes the unread part of the message available in chunk_ from chunkPosition_ on.
Result<qsizetype> SmtpMessageReader::fill() {
    if (chunkPosition_ < chunk_.size())
        return chunk_.size() - chunkPosition_;
    if (pipe_) {
        chunk_.resize(fileChunkSize);
        auto got = pipe_->take(chunk_.data(), fileChunkSize);
        if (!got)
            return got.error();
        chunk_.resize(got.value());
        chunkPosition_ = 0;
        return got.value();
    }
    if (!fromFile_) {
        // The whole message is already in memory: hand it over as one chunk, shared, not copied.
        if (memoryPosition_ == 0 && !memory_.isEmpty()) {
            chunk_ = memory_;
            chunkPosition_ = 0;
            // Marks the message as handed out, so the next refill returns 0 instead of sending it
            // again.
            memoryPosition_ = memory_.size();
            return chunk_.size();
        }
        return 0;
    }
    chunk_.resize(fileChunkSize);
    const qint64 got = file_.read(chunk_.data(), fileChunkSize);
    if (got < 0)
        return Error{0, QStringLiteral("送信するメッセージのファイル %1 を読めません: %2")
                            .arg(file_.fileName(), file_.errorString())};
    chunk_.resize(got);
    chunkPosition_ = 0;
    return got;
}

Result<qsizetype> SmtpMessageReader::read(char* buffer, qsizetype capacity) {
    if (failure_)
        return *failure_;
    qsizetype written = 0;
    while (written < capacity) {
        if (pendingLf_) {
            buffer[written++] = '\n';
            pendingLf_ = false;
            previousWasCr_ = false;
            continue;
        }
        auto available = fill();
        if (!available) {
            // The bytes before the failure go out first; the failure comes with the next call.
            if (written == 0)
                return available.error();
            failure_ = available.error();
            break;
        }
        if (available.value() == 0)
            break;
        // Copy line by line up to and excluding each LF, then handle the LF on its own.
        const char* data = chunk_.constData();
        const qsizetype end = chunk_.size();
        while (written < capacity && chunkPosition_ < end) {
            const char* start = data + chunkPosition_;
            const qsizetype span = std::min(end - chunkPosition_, capacity - written);
            const void* lf = std::memchr(start, '\n', static_cast<size_t>(span));
            const qsizetype plain = lf ? static_cast<const char*>(lf) - start : span;
            if (plain > 0) {
                std::memcpy(buffer + written, start, static_cast<size_t>(plain));
                // Kept in a member so that a CR at the end of one chunk or call still pairs with
                // an LF at the start of the next, and no second CR is added.
                previousWasCr_ = start[plain - 1] == '\r';
                written += plain;
                chunkPosition_ += plain;
            }
            if (!lf || written == capacity)
                continue;
            ++chunkPosition_;
            if (!previousWasCr_) {
                buffer[written++] = '\r';
                // No room is left for the LF: with capacity 2, "a", LF, "b" gives "a" and CR now,
                // and the next call starts with the LF, then "b".
                if (written == capacity) {
                    pendingLf_ = true;
                    break;
                }
            }
            buffer[written++] = '\n';
            // Cleared so that the LF of an empty line gets its own CR: two LFs in a row become CR
            // LF CR LF.
            previousWasCr_ = false;
        }
    }
    return written;
}

} // namespace platform
