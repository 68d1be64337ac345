// Where a code-page conversion writes: the caller's buffer, or nowhere at all
// when the caller only asks for the size. The codecs share it so that one
// conversion loop serves both the size query and the conversion itself.
#pragma once

#include <array>
#include <cstddef>
#include <memory>

namespace win32 {

enum class ConversionStatus {
    ok,              // count units were written (or would be)
    outputTooSmall,  // the destination filled up before the input ended
    unavailable,     // the code page cannot be converted here
};

struct ConversionResult {
    ConversionStatus status = ConversionStatus::ok;
    size_t count = 0;
};

template <typename Unit>
class ConversionOutput {
public:
    // Writes into dst[0, capacity). A null dst only counts: the window then is
    // a scratch area that is reused whenever it fills up (a small one on the
    // stack, then a larger one on the heap: iconv redoes part of its work each
    // time its output fills, so long texts want few refills).
    ConversionOutput(Unit* dst, size_t capacity)
        : begin_(dst), pos_(dst), end_(dst != nullptr ? dst + capacity : nullptr), counting_(dst == nullptr)
    {}

    ConversionOutput(const ConversionOutput&) = delete;
    ConversionOutput& operator=(const ConversionOutput&) = delete;

    // Appends n units; false when they do not fit (the output is then too small).
    bool Put(const Unit* units, size_t n)
    {
        if (counting_) {
            counted_ += n;
            return true;
        }
        if (static_cast<size_t>(end_ - pos_) < n) {
            tooSmall_ = true;
            return false;
        }
        for (size_t i = 0; i < n; ++i) {
            pos_[i] = units[i];
        }
        pos_ += n;
        return true;
    }

    bool Put(Unit unit) { return Put(&unit, 1); }

    // The free space a converter may write into directly, in bytes.
    char* Window() { return reinterpret_cast<char*>(counting_ ? scratch_ : pos_); }
    size_t WindowBytes() const { return (counting_ ? scratchUnits_ : static_cast<size_t>(end_ - pos_)) * sizeof(Unit); }

    // Takes the bytes the converter wrote at the start of the window.
    void Commit(size_t bytes)
    {
        size_t units = bytes / sizeof(Unit);
        if (counting_) {
            counted_ += units;
        } else {
            pos_ += units;
        }
    }

    // Called when the window is full: true when a fresh window is ready
    // (counting), false when the destination is too small.
    bool MakeRoom()
    {
        if (counting_) {
            if (!heapScratch_) {
                heapScratch_ = std::make_unique_for_overwrite<Unit[]>(kHeapScratchBytes / sizeof(Unit));
                scratch_ = heapScratch_.get();
                scratchUnits_ = kHeapScratchBytes / sizeof(Unit);
            }
            return true;
        }
        tooSmall_ = true;
        return false;
    }

    // Units written (or counted) so far.
    size_t Count() const { return counting_ ? counted_ : static_cast<size_t>(pos_ - begin_); }

    // Drops what was written after the first count units, so that a part of
    // the conversion can be done again; also forgets that the output filled up.
    void Rewind(size_t count)
    {
        if (counting_) {
            counted_ = count;
        } else {
            pos_ = begin_ + count;
        }
        tooSmall_ = false;
    }

    ConversionResult Result() const
    {
        if (tooSmall_) {
            return {ConversionStatus::outputTooSmall, 0};
        }
        return {ConversionStatus::ok, Count()};
    }

private:
    static constexpr size_t kStackScratchBytes = 2048;
    static constexpr size_t kHeapScratchBytes = size_t{256} * 1024;

    Unit* begin_;
    Unit* pos_;
    Unit* end_;
    bool counting_;
    bool tooSmall_ = false;
    size_t counted_ = 0;
    std::array<Unit, kStackScratchBytes / sizeof(Unit)> stackScratch_;
    std::unique_ptr<Unit[]> heapScratch_;
    Unit* scratch_ = stackScratch_.data();
    size_t scratchUnits_ = stackScratch_.size();
};

}  // namespace win32
