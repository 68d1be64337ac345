#include "platform/win32/text/IconvConverter.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <mutex>
#include <string>
#include <vector>

namespace win32 {

namespace {

const char* WideCharset() { return std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE"; }

// The thread's open descriptors. It closes them when the thread ends; a
// conversion that runs after that (from another thread-exit handler) opens
// its own descriptor and closes it again.
class IconvCache {
public:
    ~IconvCache()
    {
        for (const Entry& entry : entries_) {
            if (entry.cd != reinterpret_cast<iconv_t>(-1)) {
                iconv_close(entry.cd);
            }
        }
        gone_ = true;
    }

    static bool Gone() { return gone_; }

    // Failures are cached too, so a missing character set is asked for once.
    iconv_t Get(UINT codePage, const char* charset, IconvDirection direction)
    {
        for (const Entry& entry : entries_) {
            if (entry.codePage == codePage && entry.direction == direction) {
                return entry.cd;
            }
        }
        iconv_t cd = Open(charset, direction);
        entries_.push_back({codePage, direction, cd});
        return cd;
    }

    static iconv_t Open(const char* charset, IconvDirection direction)
    {
        iconv_t cd = OpenUnpinned(charset, direction);
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            Pin(charset, direction);
        }
        return cd;
    }

private:
    static iconv_t OpenUnpinned(const char* charset, IconvDirection direction)
    {
        return direction == IconvDirection::toWide ? iconv_open(WideCharset(), charset)
                                                   : iconv_open(charset, WideCharset());
    }

    // glibc unloads a character set's module when its last descriptor closes,
    // so every thread that ends would unload what the next one loads again.
    // One descriptor per character set and direction stays open for the
    // process's life and keeps the module loaded.
    static void Pin(const char* charset, IconvDirection direction)
    {
        struct Pinned {
            std::string charset;
            IconvDirection direction;
            iconv_t cd;
        };
        static std::mutex mutex;
        static auto* pinned = new std::vector<Pinned>();  // never destroyed: it outlives every thread
        std::lock_guard<std::mutex> lock(mutex);
        for (const Pinned& p : *pinned) {
            if (p.direction == direction && p.charset == charset) {
                return;
            }
        }
        iconv_t cd = OpenUnpinned(charset, direction);
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            pinned->push_back({charset, direction, cd});
        }
    }

    struct Entry {
        UINT codePage;
        IconvDirection direction;
        iconv_t cd;
    };

    std::vector<Entry> entries_;
    static thread_local bool gone_;
};

thread_local bool IconvCache::gone_ = false;
thread_local IconvCache t_cache;

bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

template <typename Unit>
bool Flush(iconv_t cd, ConversionOutput<Unit>& out)
{
    for (;;) {
        char* window = out.Window();
        char* o = window;
        size_t left = out.WindowBytes();
        size_t r = iconv(cd, nullptr, nullptr, &o, &left);
        int err = errno;
        out.Commit(static_cast<size_t>(o - window));
        if (r != static_cast<size_t>(-1) || err != E2BIG) {
            return true;
        }
        if (!out.MakeRoom()) {
            return false;
        }
    }
}

// Runs iconv over src[0, length) into out. At each invalid or incomplete
// sequence, replace(at, left) writes the replacement and says how many bytes
// to skip (0 when out is too small). False when out is too small.
template <typename Unit, typename Replace>
bool Run(iconv_t cd, const char* src, size_t length, ConversionOutput<Unit>& out, Replace&& replace)
{
    char* in = const_cast<char*>(src);
    size_t inLeft = length;
    while (inLeft > 0) {
        char* window = out.Window();
        char* o = window;
        size_t outLeft = out.WindowBytes();
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        int err = errno;
        out.Commit(static_cast<size_t>(o - window));
        if (r != static_cast<size_t>(-1)) {
            break;
        }
        if (err == E2BIG) {
            if (!out.MakeRoom()) {
                return false;
            }
            continue;
        }
        // EILSEQ or EINVAL at `in`. What a stateful converter holds back (a
        // character waiting for a combining mark) comes out first.
        if (!Flush(cd, out)) {
            return false;
        }
        size_t skip = replace(in, inLeft);
        if (skip == 0) {
            return false;
        }
        in += skip;
        inLeft -= skip;
    }
    return true;
}

}  // namespace

IconvLease::IconvLease(UINT codePage, const char* charset, IconvDirection direction)
{
    if (IconvCache::Gone()) {
        cd_ = IconvCache::Open(charset, direction);
        owned_ = true;
    } else {
        cd_ = t_cache.Get(codePage, charset, direction);
    }
    Reset();
}

void IconvLease::Reset()
{
    if (cd_ != kNone) {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
}

IconvLease::~IconvLease()
{
    if (owned_ && cd_ != kNone) {
        iconv_close(cd_);
    }
}

bool PutCodePoint(ConversionOutput<char16_t>& out, char32_t codePoint)
{
    if (codePoint < 0x10000) {
        return out.Put(static_cast<char16_t>(codePoint));
    }
    char32_t v = codePoint - 0x10000;
    const char16_t pair[2] = {static_cast<char16_t>(0xD800 + (v >> 10)), static_cast<char16_t>(0xDC00 + (v & 0x3FF))};
    return out.Put(pair, 2);
}

bool IconvToWide(iconv_t cd, const char* src, const char* runEnd, const char* inputEnd,
                 InvalidSequenceHandler onInvalid, const void* context, ConversionOutput<char16_t>& out)
{
    return Run(cd, src, static_cast<size_t>(runEnd - src), out, [&](const char* at, size_t left) -> size_t {
        InvalidSequence invalid = onInvalid(
            reinterpret_cast<const unsigned char*>(at), reinterpret_cast<const unsigned char*>(inputEnd), context);
        if (!PutCodePoint(out, invalid.replacement)) {
            return 0;
        }
        return std::clamp<size_t>(invalid.length, 1, left);
    });
}

bool IconvFromWide(iconv_t cd, const char16_t* src, const char16_t* runEnd, const char16_t* inputEnd,
                   NarrowReplacement& replacement, ConversionOutput<char>& out)
{
    const char* bytes = reinterpret_cast<const char*>(src);
    size_t length = static_cast<size_t>(runEnd - src) * sizeof(char16_t);
    return Run(cd, bytes, length, out, [&](const char* at, size_t left) -> size_t {
        // Nothing to encode the character with, an unpaired low surrogate, or
        // a high surrogate at the end of the run.
        if (!out.Put(replacement.byte)) {
            return 0;
        }
        replacement.used = true;
        const char16_t* p = src + (at - bytes) / 2;
        size_t units = IsHighSurrogate(p[0]) && p + 1 < inputEnd && IsLowSurrogate(p[1]) ? 2 : 1;
        return std::min(units * sizeof(char16_t), left);
    });
}

bool IconvFlush(iconv_t cd, ConversionOutput<char16_t>& out) { return Flush(cd, out); }

bool IconvFlush(iconv_t cd, ConversionOutput<char>& out) { return Flush(cd, out); }

}  // namespace win32
