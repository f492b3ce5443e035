#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

// A bit string as -lh5- writes it: most significant bit first, the last byte padded with zero
// bits. `bitCount` says how many bits are real, so strings can be joined without gaps.
struct LzhBitString {
    std::vector<std::uint8_t> bytes;
    std::uint64_t bitCount = 0;
};

class LzhBitWriter {
public:
    // Appends the `count` low bits of `value`, highest first; count is at most 32.
    void put(std::uint32_t value, int count) {
        // Bits gather in the accumulator and leave it four bytes at a time.
        accumulator_ = (accumulator_ << count) | (value & ((std::uint64_t{1} << count) - 1));
        pending_ += count;
        total_ += static_cast<std::uint64_t>(count);
        if (pending_ >= 32) {
            pending_ -= 32;
            const auto word = static_cast<std::uint32_t>(accumulator_ >> pending_);
            const std::uint8_t bytes[4] = {
                static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
            bytes_.insert(bytes_.end(), bytes, bytes + 4);
            accumulator_ &= (std::uint64_t{1} << pending_) - 1;
        }
    }

    std::uint64_t bitCount() const { return total_; }

    LzhBitString finish() {
        for (; pending_ >= 8; pending_ -= 8)
            bytes_.push_back(static_cast<std::uint8_t>(accumulator_ >> (pending_ - 8)));
        if (pending_ > 0)
            bytes_.push_back(static_cast<std::uint8_t>(accumulator_ << (8 - pending_)));
        LzhBitString result{std::move(bytes_), total_};
        bytes_.clear();
        accumulator_ = 0;
        pending_ = 0;
        total_ = 0;
        return result;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint64_t accumulator_ = 0;
    int pending_ = 0;
    std::uint64_t total_ = 0;
};

// Counts what a writer would write, for comparing encodings without producing them.
class LzhBitCounter {
public:
    void put(std::uint32_t, int count) { total_ += static_cast<std::uint64_t>(count); }
    std::uint64_t bitCount() const { return total_; }

private:
    std::uint64_t total_ = 0;
};

// Joins bit strings end to end into bytes: each string starts at the bit where the previous
// one ended, as consecutive -lh5- blocks do.
class LzhBitJoiner {
public:
    // Appends `bits` and moves every completed byte to `out`.
    void append(const LzhBitString& bits, std::vector<std::uint8_t>& out);
    // The last, partly filled byte (zero padded), if any.
    void finish(std::vector<std::uint8_t>& out);

private:
    std::uint8_t carry_ = 0;
    int carryBits_ = 0;
};

} // namespace platform
