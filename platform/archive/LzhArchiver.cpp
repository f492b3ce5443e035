#include "platform/archive/LzhArchiver.h"

#include "platform/archive/Crc16.h"
#include "platform/archive/LzhEncoder.h"
#include "platform/archive/LzhHeader.h"
#include "platform/archive/LzhSourceTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

namespace platform {

namespace {

// Files are compressed in pieces of this size, each on whichever thread is free, with the 8 KiB
// before it as history; the pieces are fixed by position in the file, never by the number of
// threads, so the archive is the same however many threads share the work.
constexpr qint64 kPieceSize = 1 << 19;
// Small files travel to the threads in batches of about this many bytes: one hand-over per file
// would cost more in waking threads than coding a file of a few hundred bytes takes. Batches are
// cut by file sizes alone, so they too are the same for any number of threads.
constexpr qint64 kBatchSize = 1 << 17;
constexpr qint64 kCopyBlock = 1 << 20;
constexpr auto kProgressInterval = std::chrono::milliseconds(100);

Error failure(LzhPackFailure kind, const QString& message) {
    return Error{static_cast<int>(kind), message};
}

QString native(const QString& path) {
    return QDir::toNativeSeparators(path);
}

qint64 codedBytes(const LzhBitString& bits) {
    return static_cast<qint64>((bits.bitCount + 7) / 8);
}

struct Piece {
    std::size_t file;
    qint64 index;
};

struct PieceResult {
    LzhBitString bits;
    std::uint16_t crc = 0;
    qint64 length = 0;
    // The bytes of a file that is one piece long and does not shrink, to be stored as they are
    // without reading the file again.
    QByteArray stored;
    std::optional<Error> error;
};

// Pieces [first, last), compressed one after another by one thread.
struct Task {
    std::size_t first;
    std::size_t last;
};

// What the new archive holds, in order: members copied from the old archive, or files to pack.
struct Entry {
    std::optional<LzhStoredMember> kept;
    std::size_t file = 0;
};

class Packer {
public:
    Packer(const QString& archivePath, std::vector<LzhSourceFile> files,
           const LzhPackOptions& options)
        : archivePath_(archivePath)
        , files_(std::move(files))
        , options_(options) {}

    Status run(const std::vector<Entry>& entries, QFile* oldArchive) {
        for (const Entry& e : entries)
            if (!e.kept)
                for (qint64 i = 0; i * kPieceSize < files_[e.file].size; ++i)
                    pieces_.push_back({e.file, i});
        makeTasks();
        results_.resize(pieces_.size());
        for (const LzhSourceFile& f : files_) {
            progress_.bytesTotal += f.size;
            progress_.filesTotal += f.isFolder ? 0 : 1;
        }

        QSaveFile out(archivePath_);
        if (auto opened = onArchive(out, [&] { return out.open(QIODevice::WriteOnly); }); !opened)
            return opened;

        startWorkers();
        Status written = writeEntries(out, entries, oldArchive);
        stopWorkers();
        // Closed before the new archive takes its place: some systems refuse to replace a file
        // that is open.
        if (oldArchive)
            oldArchive->close();
        if (!written)
            return written;
        if (auto done = writeAll(out, QByteArray(1, '\0')); !done) // end mark
            return done;
        // A member stored after all leaves the longer compressed attempt behind it on disk.
        if (out.size() > out.pos())
            if (auto cut = onArchive(out, [&] { return out.resize(out.pos()); }); !cut)
                return cut;
        if (auto committed = onArchive(out, [&] { return out.commit(); }); !committed)
            return committed;
        report(true);
        return success();
    }

private:
    bool cancelled() const { return options_.cancel && options_.cancel->load(); }

    // Runs one call on the new archive. Qt words a write that stopped part way (a full disk, a
    // size limit) as "Unknown error"; the system's reason is in errno, taken right after the call.
    template <typename Call> Status onArchive(const QFileDevice& out, Call call) const {
        errno = 0;
        if (call())
            return success();
        const int reason = errno;
        const QString why =
            reason != 0 ? QString::fromLocal8Bit(std::strerror(reason)) : out.errorString();
        return failure(LzhPackFailure::WriteFailed,
                       QStringLiteral("書庫「%1」を書き込めません。ディスクの空きが足りないか、"
                                      "書き込みが許されていない可能性があります（%2）。")
                           .arg(native(archivePath_), why));
    }

    Status writeAll(QFileDevice& out, const char* data, qint64 length) {
        if (length <= 0)
            return success();
        return onArchive(out, [&] { return out.write(data, length) == length; });
    }

    Status seekArchive(QFileDevice& out, qint64 at) const {
        return onArchive(out, [&] { return out.seek(at); });
    }
    Status writeAll(QFileDevice& out, const QByteArray& bytes) {
        return writeAll(out, bytes.constData(), bytes.size());
    }

    void report(bool force) {
        if (!options_.progress)
            return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - lastReport_ < kProgressInterval)
            return;
        lastReport_ = now;
        LzhPackProgress p = progress_;
        p.bytesDone = std::min(bytesDone_.load(), p.bytesTotal);
        options_.progress(p);
    }

    // --- compressing threads

    // A piece of a large file is a task of its own; consecutive small files share one.
    void makeTasks() {
        qint64 batched = 0;
        for (std::size_t i = 0; i < pieces_.size(); ++i) {
            const qint64 size = files_[pieces_[i].file].size;
            const bool small = size <= kPieceSize;
            if (small && !tasks_.empty() && batched > 0 && batched + size <= kBatchSize) {
                ++tasks_.back().last;
                batched += size;
            } else {
                tasks_.push_back({i, i + 1});
                batched = small ? size : 0;
            }
            taskOf_.push_back(tasks_.size() - 1);
        }
    }

    void startWorkers() {
        int threads = options_.threads > 0 ? options_.threads
                                           : static_cast<int>(std::thread::hardware_concurrency());
        threads = std::clamp(threads, 1, std::max<int>(1, static_cast<int>(tasks_.size())));
        window_ = static_cast<std::size_t>(threads) * 2 + 2;
        for (int i = 0; i < threads; ++i)
            workers_.emplace_back([this] { work(); });
    }

    void stopWorkers() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : workers_)
            t.join();
        workers_.clear();
    }

    void work() {
        std::vector<PieceResult> done;
        for (;;) {
            std::size_t taken = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] {
                    return stop_ || next_ >= tasks_.size() || next_ < consumed_ + window_;
                });
                if (stop_ || next_ >= tasks_.size())
                    return;
                taken = next_++;
            }
            const Task task = tasks_[taken];
            done.clear();
            for (std::size_t i = task.first; i < task.last; ++i) {
                PieceResult& result = done.emplace_back();
                if (cancelled())
                    result.error = cancelledFailure();
                else
                    result = compress(pieces_[i]);
            }
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = task.first; i < task.last; ++i)
                    results_[i] = std::move(done[i - task.first]);
            }
            changed_.notify_all();
        }
    }

    PieceResult compress(const Piece& piece) const {
        const LzhSourceFile& file = files_[piece.file];
        const qint64 start = piece.index * kPieceSize;
        const qint64 length = std::min(kPieceSize, file.size - start);
        const qint64 history = std::min<qint64>(start, static_cast<qint64>(kLzhDictionarySize));
        PieceResult result;
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly)) {
            result.error = readFailure(file, in.errorString());
            return result;
        }
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(history + length) +
                                         kLzhInputSlack);
        const qint64 wanted = history + length;
        if (!in.seek(start - history)) {
            result.error = readFailure(file, in.errorString());
            return result;
        }
        qint64 got = 0;
        while (got < wanted) {
            const qint64 n = in.read(reinterpret_cast<char*>(buffer.data()) + got, wanted - got);
            if (n < 0) {
                result.error = readFailure(file, in.errorString());
                return result;
            }
            if (n == 0) {
                result.error = shrankFailure(file);
                return result;
            }
            got += n;
        }
        const std::uint8_t* data = buffer.data();
        result.crc = crc16(data + history, static_cast<std::size_t>(length));
        result.length = length;
        result.bits =
            lzhEncode(data, static_cast<std::size_t>(history), static_cast<std::size_t>(length));
        if (length == file.size && codedBytes(result.bits) >= length)
            result.stored = QByteArray(reinterpret_cast<const char*>(data), length);
        bytesDone_ += length;
        return result;
    }

    static Error cancelledFailure() {
        return failure(LzhPackFailure::Cancelled, QStringLiteral("書庫の作成を中止しました。"));
    }

    static Error readFailure(const LzhSourceFile& file, const QString& why) {
        return failure(
            LzhPackFailure::SourceUnreadable,
            QStringLiteral("「%1」を読み込めません（%2）。").arg(file.relativePath, why));
    }

    static Error shrankFailure(const LzhSourceFile& file) {
        return failure(
            LzhPackFailure::SourceUnreadable,
            QStringLiteral("「%1」は読み込み中に短くなりました。"
                           "ファイルを使っているプログラムを閉じてからやり直してください。")
                .arg(file.relativePath));
    }

    // Waits for piece `i`, reporting progress meanwhile, and hands it over.
    Result<PieceResult> take(std::size_t i) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (cancelled())
                return cancelledFailure();
            if (results_[i])
                break;
            changed_.wait_for(lock, kProgressInterval);
            lock.unlock();
            report(false);
            lock.lock();
        }
        PieceResult r = std::move(*results_[i]);
        results_[i].reset();
        if (tasks_[taskOf_[i]].last == i + 1)
            ++consumed_;
        lock.unlock();
        changed_.notify_all();
        if (r.error)
            return *r.error;
        return r;
    }

    // --- the archive, written in order on the calling thread

    Status writeEntries(QFileDevice& out, const std::vector<Entry>& entries, QFile* oldArchive) {
        std::size_t piece = 0;
        for (const Entry& e : entries) {
            if (cancelled())
                return cancelledFailure();
            Status done = e.kept                    ? copyMember(out, *e.kept, *oldArchive)
                          : files_[e.file].isFolder ? writeFolder(out, files_[e.file])
                                                    : writeMember(out, files_[e.file], piece);
            if (!done)
                return done;
            report(false);
        }
        return success();
    }

    Status copyMember(QFileDevice& out, const LzhStoredMember& member, QFile& oldArchive) {
        if (!oldArchive.seek(member.offset))
            return oldReadFailure(oldArchive);
        for (qint64 left = member.size; left > 0;) {
            const QByteArray block = oldArchive.read(std::min(left, kCopyBlock));
            if (block.isEmpty())
                return oldReadFailure(oldArchive);
            if (auto done = writeAll(out, block); !done)
                return done;
            left -= block.size();
        }
        return success();
    }

    Error oldReadFailure(const QFile& oldArchive) const {
        return failure(LzhPackFailure::ArchiveUnreadable,
                       QStringLiteral("書庫「%1」を読み込めません（%2）。")
                           .arg(native(archivePath_), oldArchive.errorString()));
    }

    // A folder entry holds no data: the method says it is a folder, the header its path and time.
    Status writeFolder(QFileDevice& out, const LzhSourceFile& folder) {
        LzhMemberHeader header;
        header.method = "-lhd-";
        header.modifiedTime = folder.modifiedTime;
        header.folders = folder.folders;
        auto bytes = lzhLevel2Header(header);
        if (!bytes)
            return nameTooLong(folder);
        return writeAll(out, bytes.value());
    }

    static Error nameTooLong(const LzhSourceFile& file) {
        return failure(LzhPackFailure::NameNotShiftJis,
                       QStringLiteral("「%1」の名前が長すぎるため、書庫に入れられません。")
                           .arg(file.relativePath));
    }

    static LzhMemberHeader fileHeader(const LzhSourceFile& file) {
        LzhMemberHeader header;
        header.method = "-lh5-";
        header.originalSize = static_cast<std::uint32_t>(file.size);
        header.modifiedTime = file.modifiedTime;
        header.fileName = file.fileName;
        header.folders = file.folders;
        return header;
    }

    // A file of at most one piece is known whole before it is written: header and data go out
    // at once, with no going back to fill the header in.
    Status writeSmallMember(QFileDevice& out, const LzhSourceFile& file, std::size_t& piece) {
        LzhMemberHeader header = fileHeader(file);
        std::vector<std::uint8_t> coded;
        QByteArray stored;
        if (file.size > 0) {
            auto result = take(piece++);
            if (!result)
                return result.error();
            header.dataCrc = result->crc;
            stored = std::move(result->stored);
            if (stored.isEmpty()) {
                LzhBitJoiner joiner;
                joiner.append(result->bits, coded);
                joiner.finish(coded);
            }
        }
        if (file.size == 0 || !stored.isEmpty()) {
            header.method = "-lh0-";
            header.compressedSize = static_cast<std::uint32_t>(file.size);
        } else {
            header.compressedSize = static_cast<std::uint32_t>(coded.size());
        }
        ++progress_.filesDone;
        auto bytes = lzhLevel2Header(header);
        if (!bytes)
            return nameTooLong(file);
        if (auto done = writeAll(out, bytes.value()); !done)
            return done;
        if (!stored.isEmpty())
            return writeAll(out, stored);
        return writeAll(out, reinterpret_cast<const char*>(coded.data()),
                        static_cast<qint64>(coded.size()));
    }

    Status writeMember(QFileDevice& out, const LzhSourceFile& file, std::size_t& piece) {
        if (file.size <= kPieceSize)
            return writeSmallMember(out, file, piece);
        LzhMemberHeader header = fileHeader(file);
        auto placeholder = lzhLevel2Header(header);
        if (!placeholder)
            return nameTooLong(file);
        const qint64 headerAt = out.pos();
        if (auto done = writeAll(out, placeholder.value()); !done)
            return done;
        const qint64 dataAt = out.pos();

        LzhBitJoiner joiner;
        std::vector<std::uint8_t> bytes;
        std::uint16_t crc = 0;
        qint64 compressed = 0;
        for (qint64 done = 0; done < file.size; ++piece) {
            auto result = take(piece);
            if (!result)
                return result.error();
            crc = crc16Combine(crc, result->crc, static_cast<std::uint64_t>(result->length));
            done += result->length;
            joiner.append(result->bits, bytes);
            if (piece + 1 == pieces_.size() || pieces_[piece + 1].file != pieces_[piece].file)
                joiner.finish(bytes);
            // Past the original size the member is stored instead; no need to write more.
            if (compressed < file.size) {
                if (auto w = writeAll(out, reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qint64>(bytes.size()));
                    !w)
                    return w;
            }
            compressed += static_cast<qint64>(bytes.size());
            bytes.clear();
        }

        if (compressed < file.size) {
            header.compressedSize = static_cast<std::uint32_t>(compressed);
        } else {
            // Stored (-lh0-): copy the file as it is in place of the compressed attempt.
            if (auto moved = seekArchive(out, dataAt); !moved)
                return moved;
            auto stored = storeFile(out, file);
            if (!stored)
                return stored.error();
            crc = stored.value();
            header.method = "-lh0-";
            header.compressedSize = static_cast<std::uint32_t>(file.size);
        }
        header.dataCrc = crc;
        ++progress_.filesDone;

        const qint64 endAt = out.pos();
        auto final = lzhLevel2Header(header);
        if (!final || final->size() != placeholder->size())
            return failure(LzhPackFailure::WriteFailed,
                           QStringLiteral("「%1」の見出しを作れません。").arg(file.relativePath));
        if (auto moved = seekArchive(out, headerAt); !moved)
            return moved;
        if (auto done = writeAll(out, final.value()); !done)
            return done;
        if (auto moved = seekArchive(out, endAt); !moved)
            return moved;
        return success();
    }

    // Copies the file unchanged and returns the CRC of what was copied.
    Result<std::uint16_t> storeFile(QFileDevice& out, const LzhSourceFile& file) {
        QFile in(file.path);
        if (!in.open(QIODevice::ReadOnly))
            return readFailure(file, in.errorString());
        std::uint16_t crc = 0;
        for (qint64 left = file.size; left > 0;) {
            const QByteArray block = in.read(std::min(left, kCopyBlock));
            if (block.isEmpty())
                return in.error() != QFileDevice::NoError ? readFailure(file, in.errorString())
                                                          : shrankFailure(file);
            crc = crc16Update(crc, block.constData(), static_cast<std::size_t>(block.size()));
            if (auto done = writeAll(out, block); !done)
                return done.error();
            left -= block.size();
        }
        return crc;
    }

    QString archivePath_;
    std::vector<LzhSourceFile> files_;
    const LzhPackOptions& options_;
    std::vector<Piece> pieces_;
    std::vector<Task> tasks_;
    std::vector<std::size_t> taskOf_; // the task of each piece

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<PieceResult>> results_;
    std::size_t next_ = 0;     // the next task to hand out
    std::size_t consumed_ = 0; // tasks whose pieces the writer has taken
    std::size_t window_ = 1;
    bool stop_ = false;
    std::vector<std::thread> workers_;

    mutable std::atomic<qint64> bytesDone_ = 0;
    LzhPackProgress progress_;
    std::chrono::steady_clock::time_point lastReport_{};
};

QByteArray memberKey(const LzhSourceFile& file) {
    QByteArray path;
    for (const QByteArray& folder : file.folders)
        path.append(folder).append('/');
    path.append(file.fileName);
    return lzhNormalisePath(path);
}

} // namespace

Status packFolderIntoLzh(const QString& archivePath, const QString& sourceFolder,
                         const LzhPackOptions& options) {
    const QFileInfo archiveInfo(archivePath);
    if (archiveInfo.isDir())
        return failure(
            LzhPackFailure::WriteFailed,
            QStringLiteral("書庫の名前「%1」はフォルダの名前です。").arg(native(archivePath)));
    if (!archiveInfo.absoluteDir().exists())
        return failure(LzhPackFailure::WriteFailed,
                       QStringLiteral("書庫を置くフォルダ「%1」が見つかりません。")
                           .arg(native(archiveInfo.absolutePath())));
    auto listed = lzhListSourceFiles(sourceFolder, archivePath);
    if (!listed)
        return listed.error();
    std::vector<LzhSourceFile> files = std::move(listed.value());

    // Members of the old archive keep their places; a file with the same name takes over the
    // place of its old member, and the remaining files follow in the order they were found.
    std::unordered_map<QByteArray, std::size_t> byName;
    for (std::size_t i = 0; i < files.size(); ++i)
        byName.emplace(memberKey(files[i]), i);
    std::vector<Entry> entries;
    std::vector<bool> placed(files.size(), false);
    QFile oldArchive(archivePath);
    if (archiveInfo.exists()) {
        if (!oldArchive.open(QIODevice::ReadOnly))
            return failure(LzhPackFailure::ArchiveUnreadable,
                           QStringLiteral("書庫「%1」を読み込めません（%2）。")
                               .arg(native(archivePath), oldArchive.errorString()));
        auto members = lzhReadMembers(oldArchive);
        if (!members)
            return failure(
                LzhPackFailure::ArchiveUnreadable,
                QStringLiteral("書庫「%1」は壊れているか LZH 書庫ではないため、更新できません"
                               "（%2）。この書庫を別の場所へ移すか削除してからやり直してください。")
                    .arg(native(archivePath), members.error().message));
        for (const LzhStoredMember& m : members.value()) {
            const auto found = byName.find(m.path);
            if (found == byName.end()) {
                entries.push_back({m, 0});
            } else if (!placed[found->second]) {
                placed[found->second] = true;
                entries.push_back({std::nullopt, found->second});
            }
            // a second old member of a replaced name goes: one name, one member
        }
    }
    for (std::size_t i = 0; i < files.size(); ++i)
        if (!placed[i])
            entries.push_back({std::nullopt, i});

    Packer packer(archivePath, std::move(files), options);
    return packer.run(entries, oldArchive.isOpen() ? &oldArchive : nullptr);
}

} // namespace platform
