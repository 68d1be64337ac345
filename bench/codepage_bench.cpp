// GB18030 and UTF-8 conversions of a few MB of mixed Chinese and ASCII text,
// through the code-page layer and, in the same run, through iconv called
// directly with a descriptor opened once. The layer's conversions write into
// storage sized by its bounds (one pass), as the text classes do; the
// "SizeThenConvert" runs add the size query first.
#include "platform/win32/text/CodePage.h"

#include <benchmark/benchmark.h>

#include <iconv.h>

#include <cstdint>
#include <string>

namespace {

// About 4 MB of GB18030: log-like lines of common Chinese characters (the
// GB2312 first level, B0A1-D7F9), ASCII words and numbers, with an
// occasional four-byte code. With fixups, about every 4 KB holds one of the
// codes the layer converts itself (A8BC), far more often than real text does.
std::string MakeGb18030Text(bool withFixups)
{
    std::string s;
    uint32_t seed = 12345;
    // A 32-bit linear congruential generator from a fixed seed, so both texts come out the same on
    // every run; it returns the top 24 bits because the low bits of this kind of generator repeat
    // with short periods.
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const char* words[] = {"host=", "status ", "OK ", "2024-05-01 ", "12:30:45 ", "id=", "path ", "GET "};
    // 4u << 20 is 4,194,304 bytes; the check comes once per line, so the text ends with the first
    // line that crosses it, a little over that size.
    while (s.size() < 4u << 20) {
        for (int i = 0; i < 12; ++i) {
            // Lead bytes run from 0xB0 to 0xD7 (0xB0 plus 0 to 39) and, on the next line, trail
            // bytes from 0xA1 to 0xFE (0xA1 plus 0 to 93).
            s.push_back(static_cast<char>(0xB0 + next() % 40));
            s.push_back(static_cast<char>(0xA1 + next() % 94));
        }
        s += words[next() % 8];
        s += std::to_string(next() % 100000);
        s += ' ';
        // About one line in 16 gets the four-byte code.
        if (next() % 16 == 0) {
            s += "\x81\x30\x81\x30";  // U+0080, a four-byte code
        }
        // When withFixups is false, && skips this next() call, so from here on the two texts draw
        // different numbers and differ in more than the added A8BC codes.
        if (withFixups && next() % 64 == 0) {
            s += "\xA8\xBC";
        }
        s += "\r\n";
    }
    return s;
}

const std::string& Gb18030Text()
{
    // A function-local static, built on the first call and reused after that, so the text is
    // generated before any timed loop starts.
    static const std::string text = MakeGb18030Text(false);
    return text;
}

const std::string& Gb18030TextWithFixups()
{
    static const std::string text = MakeGb18030Text(true);
    return text;
}

std::string IconvOnce(const char* to, const char* from, const std::string& input)
{
    iconv_t cd = iconv_open(to, from);
    // Four output bytes per input byte; iconv moves o forward and lowers outLeft as it writes, so
    // the size minus outLeft is the byte count the resize keeps.
    std::string out(input.size() * 4, '\0');
    char* in = const_cast<char*>(input.data());
    size_t inLeft = input.size();
    char* o = out.data();
    size_t outLeft = out.size();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

std::u16string ToWide(const std::string& gb)
{
    // One UTF-16 unit per input byte is enough: one- and two-byte GB18030 codes each give one
    // unit, and four-byte codes give at most two; the resize keeps the n units written.
    std::u16string w(gb.size(), u'\0');
    int n = MultiByteToWideChar(
        CP_GB18030, 0, gb.data(), static_cast<int>(gb.size()), w.data(), static_cast<int>(w.size()));
    w.resize(static_cast<size_t>(n));
    return w;
}

const std::u16string& WideText()
{
    static const std::u16string text = ToWide(Gb18030Text());
    return text;
}

const std::u16string& WideTextWithFixups()
{
    static const std::u16string text = ToWide(Gb18030TextWithFixups());
    return text;
}

const std::string& Utf8Text()
{
    static const std::string text = IconvOnce(
        "UTF-8", "UTF-16LE", std::string(reinterpret_cast<const char*>(WideText().data()), WideText().size() * 2));
    return text;
}

// iconv with one descriptor for the whole run, reset before each conversion.
void RunIconv(benchmark::State& state, const char* to, const char* from, const char* src, size_t srcBytes,
              size_t dstBytes)
{
    iconv_t cd = iconv_open(to, from);
    std::string out(dstBytes, '\0');
    for (auto _ : state) {
        // Null arguments reset the descriptor's conversion state, so each iteration starts the
        // same way whatever state the last one left.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* in = const_cast<char*>(src);
        size_t inLeft = srcBytes;
        char* o = out.data();
        size_t outLeft = out.size();
        size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
        benchmark::DoNotOptimize(r);
        benchmark::DoNotOptimize(out.data());
    }
    iconv_close(cd);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * srcBytes));
}

void RunToWide(benchmark::State& state, UINT codePage, const std::string& src, bool sizeFirst)
{
    // Sized once for the whole source by the layer's bound, so the plain runs convert in one pass
    // with no size query.
    std::u16string out(win32::MaxWideCharCount(codePage, src.size()), u'\0');
    int length = static_cast<int>(src.size());
    for (auto _ : state) {
        int capacity = static_cast<int>(out.size());
        if (sizeFirst) {
            // A null output with zero size asks for the exact count; the conversion then gets that
            // count as its capacity, so these runs pay for two passes.
            capacity = MultiByteToWideChar(codePage, 0, src.data(), length, nullptr, 0);
        }
        int n = MultiByteToWideChar(codePage, 0, src.data(), length, out.data(), capacity);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size()));
}

void RunToNarrow(benchmark::State& state, UINT codePage, const std::u16string& src, bool sizeFirst)
{
    std::string out(win32::MaxMultiByteCount(codePage, src.size()), '\0');
    int length = static_cast<int>(src.size());
    for (auto _ : state) {
        int capacity = static_cast<int>(out.size());
        if (sizeFirst) {
            capacity = WideCharToMultiByte(codePage, 0, src.data(), length, nullptr, 0, nullptr, nullptr);
        }
        int n = WideCharToMultiByte(codePage, 0, src.data(), length, out.data(), capacity, nullptr, nullptr);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(out.data());
    }
    // Counted in source bytes, two per UTF-16 unit, the same way RunToWide counts its narrow
    // source.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * src.size() * 2));
}

const char* WideBytes() { return reinterpret_cast<const char*>(WideText().data()); }
size_t WideByteCount() { return WideText().size() * 2; }

void BM_Gb18030ToUtf16_Layer(benchmark::State& s) { RunToWide(s, CP_GB18030, Gb18030Text(), false); }
void BM_Gb18030ToUtf16_LayerSizeThenConvert(benchmark::State& s) { RunToWide(s, CP_GB18030, Gb18030Text(), true); }
void BM_Gb18030ToUtf16_LayerWithFixups(benchmark::State& s)
{
    RunToWide(s, CP_GB18030, Gb18030TextWithFixups(), false);
}
void BM_Gb18030ToUtf16_Iconv(benchmark::State& s)
{
    // Two output bytes per GB18030 byte: each byte yields at most one UTF-16 unit, since a
    // four-byte code gives at most two units.
    RunIconv(s, "UTF-16LE", "GB18030", Gb18030Text().data(), Gb18030Text().size(), Gb18030Text().size() * 2);
}

void BM_Utf16ToGb18030_Layer(benchmark::State& s) { RunToNarrow(s, CP_GB18030, WideText(), false); }
void BM_Utf16ToGb18030_LayerSizeThenConvert(benchmark::State& s) { RunToNarrow(s, CP_GB18030, WideText(), true); }
void BM_Utf16ToGb18030_LayerWithFixups(benchmark::State& s) { RunToNarrow(s, CP_GB18030, WideTextWithFixups(), false); }
void BM_Utf16ToGb18030_Iconv(benchmark::State& s)
{
    // Four bytes per unit: a single unit may need a four-byte GB18030 code, and a surrogate pair
    // needs four bytes for its two units.
    RunIconv(s, "GB18030", "UTF-16LE", WideBytes(), WideByteCount(), WideText().size() * 4);
}

void BM_Utf8ToUtf16_Layer(benchmark::State& s) { RunToWide(s, CP_UTF8, Utf8Text(), false); }
void BM_Utf8ToUtf16_LayerSizeThenConvert(benchmark::State& s) { RunToWide(s, CP_UTF8, Utf8Text(), true); }
void BM_Utf8ToUtf16_Iconv(benchmark::State& s)
{
    // A UTF-8 byte yields at most one UTF-16 unit, so two output bytes per input byte.
    RunIconv(s, "UTF-16LE", "UTF-8", Utf8Text().data(), Utf8Text().size(), Utf8Text().size() * 2);
}

void BM_Utf16ToUtf8_Layer(benchmark::State& s) { RunToNarrow(s, CP_UTF8, WideText(), false); }
void BM_Utf16ToUtf8_LayerSizeThenConvert(benchmark::State& s) { RunToNarrow(s, CP_UTF8, WideText(), true); }
void BM_Utf16ToUtf8_Iconv(benchmark::State& s)
{
    // At most three UTF-8 bytes per unit; a surrogate pair needs four bytes for its two units.
    RunIconv(s, "UTF-8", "UTF-16LE", WideBytes(), WideByteCount(), WideText().size() * 3);
}

// Short texts, as most of the system's conversions are: one log-line-sized
// text per call, where the cost per call counts more than the throughput.
const std::string& ShortText()
{
    // Everything up to and including the first '\n', so the line keeps its CRLF.
    static const std::string text = Gb18030Text().substr(0, Gb18030Text().find('\n') + 1);
    return text;
}

void BM_Gb18030ToUtf16Short_Layer(benchmark::State& s) { RunToWide(s, CP_GB18030, ShortText(), false); }
void BM_Gb18030ToUtf16Short_LayerSizeThenConvert(benchmark::State& s) { RunToWide(s, CP_GB18030, ShortText(), true); }
void BM_Gb18030ToUtf16Short_Iconv(benchmark::State& s)
{
    RunIconv(s, "UTF-16LE", "GB18030", ShortText().data(), ShortText().size(), ShortText().size() * 2);
}

}  // namespace

// The multi-megabyte runs report in milliseconds; the short ones below keep the library's default
// of nanoseconds, where the cost per call shows.
BENCHMARK(BM_Gb18030ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb18030ToUtf16_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb18030ToUtf16_LayerSizeThenConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Gb18030ToUtf16_LayerWithFixups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToGb18030_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToGb18030_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToGb18030_LayerSizeThenConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToGb18030_LayerWithFixups)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUtf16_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUtf16_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf8ToUtf16_LayerSizeThenConvert)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8_Layer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Utf16ToUtf8_LayerSizeThenConvert)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Gb18030ToUtf16Short_Iconv);
BENCHMARK(BM_Gb18030ToUtf16Short_Layer);
BENCHMARK(BM_Gb18030ToUtf16Short_LayerSizeThenConvert);

BENCHMARK_MAIN();
