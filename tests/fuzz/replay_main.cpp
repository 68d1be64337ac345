// The replay driver of the fuzz targets in the normal build: a plain main
// linked with one target's LLVMFuzzerTestOneInput (scripts/fuzz.sh links the
// same sources with libFuzzer instead).
//
//   fuzz_<what> <corpus folder> [--mutations N] [--seed S]
//
// Feeds every file of the folder (in name order) to the target, then N
// mutations (5000 unless told) made from a fixed seed: bit flips, bytes set
// to random or boundary values, inserted and erased runs, repeated runs and
// splices of two corpus files. Each input lies in a block of exactly its
// size, so the sanitizers see a read one past its end. Nothing is printed
// while inputs pass; when the sanitizers (or a failed check of the target,
// or an uncaught exception) end the process, the input that was running is
// printed as hex on standard error first, so that it can become a corpus
// file of its own.
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));
// Present in sanitizer builds only.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

using Bytes = std::vector<uint8_t>;

// The input being run and what it is, for the failure report.
const uint8_t* g_data = nullptr;
size_t g_size = 0;
char g_what[512] = "";
std::atomic<bool> g_reported{false};

void WriteAll(const char* text, size_t length)
{
    while (length > 0) {
        const ssize_t n = write(STDERR_FILENO, text, length);
        if (n <= 0)
            return;
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// Async-signal-safe: write(2) only.
void ReportCurrentInput()
{
    if (g_reported.exchange(true))
        return;
    static const char kHex[] = "0123456789abcdef";
    static const char kHead[] = "\n==== fuzz replay: the failing input (";
    WriteAll(kHead, sizeof kHead - 1);
    WriteAll(g_what, std::strlen(g_what));
    char size[32];
    int n = 0;
    size_t s = g_size;
    char digits[24];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + s % 10);
        s /= 10;
    } while (s != 0);
    size[n++] = ',';
    size[n++] = ' ';
    while (d > 0)
        size[n++] = digits[--d];
    static const char kBytes[] = " bytes) as hex:\n";
    WriteAll(size, static_cast<size_t>(n));
    WriteAll(kBytes, sizeof kBytes - 1);
    char line[128];
    for (size_t i = 0; i < g_size;) {
        int k = 0;
        for (int j = 0; j < 32 && i < g_size; ++j, ++i) {
            line[k++] = kHex[g_data[i] >> 4];
            line[k++] = kHex[g_data[i] & 15];
        }
        line[k++] = '\n';
        WriteAll(line, static_cast<size_t>(k));
    }
    static const char kEnd[] = "==== end of the failing input\n";
    WriteAll(kEnd, sizeof kEnd - 1);
}

void OnFatalSignal(int signal)
{
    ReportCurrentInput();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void OnTerminate()
{
    WriteAll("uncaught exception or std::terminate\n", 37);
    ReportCurrentInput();
    std::signal(SIGABRT, SIG_DFL);
    std::abort();
}

void Run(const Bytes& input, const std::string& what)
{
    // A block of exactly the input's size.
    std::unique_ptr<uint8_t[]> block(new uint8_t[input.size()]);
    if (!input.empty())
        std::memcpy(block.get(), input.data(), input.size());
    std::snprintf(g_what, sizeof g_what, "%s", what.c_str());
    g_data = block.get();
    g_size = input.size();
    LLVMFuzzerTestOneInput(block.get(), input.size());
    g_data = nullptr;
    g_size = 0;
}

// Values at the edges of the integer widths, for the boundary mutation.
constexpr uint32_t kInteresting[] = {0,
                                     1,
                                     0x7F,
                                     0x80,
                                     0xFF,
                                     0x100,
                                     0x7FFF,
                                     0x8000,
                                     0xFFFF,
                                     0x10000,
                                     0x7FFFFFFF,
                                     0x80000000u,
                                     0xFFFFFFFFu,
                                     16383,
                                     16384,
                                     8192};

class Mutator {
public:
    Mutator(const std::vector<Bytes>& corpus, uint64_t seed, size_t maxSize)
        : m_corpus(corpus), m_rng(seed), m_maxSize(maxSize)
    {}

    Bytes Next()
    {
        Bytes out = m_corpus.empty() ? Bytes{} : m_corpus[Below(m_corpus.size())];
        const size_t steps = 1 + Below(4);
        for (size_t k = 0; k < steps; ++k)
            Step(out);
        if (out.size() > m_maxSize)
            out.resize(m_maxSize);
        return out;
    }

private:
    size_t Below(size_t n) { return n == 0 ? 0 : static_cast<size_t>(m_rng() % n); }

    void Step(Bytes& out)
    {
        switch (Below(8)) {
        case 0:  // flip one bit
            if (!out.empty())
                out[Below(out.size())] ^= static_cast<uint8_t>(1u << Below(8));
            break;
        case 1:  // set a byte at random
            if (!out.empty())
                out[Below(out.size())] = static_cast<uint8_t>(m_rng());
            break;
        case 2: {  // insert random bytes
            const size_t at = Below(out.size() + 1);
            const size_t n = 1 + Below(8);
            Bytes bytes(n);
            for (uint8_t& b : bytes)
                b = static_cast<uint8_t>(m_rng());
            out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
            break;
        }
        case 3: {  // erase a run
            if (out.empty())
                break;
            const size_t at = Below(out.size());
            const size_t n = 1 + Below(std::min<size_t>(out.size() - at, 16));
            out.erase(out.begin() + static_cast<std::ptrdiff_t>(at), out.begin() + static_cast<std::ptrdiff_t>(at + n));
            break;
        }
        case 4: {  // repeat a run
            if (out.empty())
                break;
            const size_t at = Below(out.size());
            const size_t n = 1 + Below(std::min<size_t>(out.size() - at, 32));
            const Bytes run(out.begin() + static_cast<std::ptrdiff_t>(at),
                            out.begin() + static_cast<std::ptrdiff_t>(at + n));
            const size_t times = 1 + Below(8);
            for (size_t t = 0; t < times; ++t)
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
            break;
        }
        case 5: {  // splice: a prefix of this, the rest of another corpus file
            if (m_corpus.empty())
                break;
            const Bytes& other = m_corpus[Below(m_corpus.size())];
            const size_t keep = Below(out.size() + 1);
            const size_t from = Below(other.size() + 1);
            out.resize(keep);
            out.insert(out.end(), other.begin() + static_cast<std::ptrdiff_t>(from), other.end());
            break;
        }
        case 6: {  // a boundary value, 1, 2 or 4 bytes little-endian
            if (out.empty())
                break;
            const uint32_t value = kInteresting[Below(std::size(kInteresting))];
            const size_t width = size_t{1} << Below(3);
            const size_t at = Below(out.size());
            for (size_t i = 0; i < width && at + i < out.size(); ++i)
                out[at + i] = static_cast<uint8_t>(value >> (8 * i));
            break;
        }
        default:  // cut the end
            out.resize(Below(out.size() + 1));
            break;
        }
    }

    const std::vector<Bytes>& m_corpus;
    std::mt19937_64 m_rng;
    size_t m_maxSize;
};

int Usage(const char* program)
{
    std::fprintf(stderr, "usage: %s <corpus folder> [--mutations N] [--seed S]\n", program);
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return Usage(argv[0]);
    const std::filesystem::path folder = argv[1];
    unsigned long mutations = 5000;
    unsigned long long seed = 1;
    for (int i = 2; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc)
            return Usage(argv[0]);
        if (option == "--mutations")
            mutations = std::strtoul(argv[++i], nullptr, 10);
        else if (option == "--seed")
            seed = std::strtoull(argv[++i], nullptr, 10);
        else
            return Usage(argv[0]);
    }

    if (__sanitizer_set_death_callback != nullptr)
        __sanitizer_set_death_callback(ReportCurrentInput);
    std::set_terminate(OnTerminate);
    for (const int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL})
        std::signal(signal, OnFatalSignal);
    if (LLVMFuzzerInitialize != nullptr)
        LLVMFuzzerInitialize(&argc, &argv);

    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    if (error) {
        std::fprintf(stderr, "cannot read the corpus folder %s: %s\n", folder.c_str(), error.message().c_str());
        return 2;
    }
    std::sort(files.begin(), files.end());

    std::vector<Bytes> corpus;
    size_t largest = 0;
    for (const auto& path : files) {
        std::ifstream in(path, std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        largest = std::max(largest, bytes.size());
        Run(bytes, "corpus file " + path.filename().string());
        corpus.push_back(std::move(bytes));
    }

    // Mutations stay within twice the largest corpus file (at least 4 KiB).
    Mutator mutator(corpus, seed, std::max<size_t>(4096, 2 * largest));
    for (unsigned long i = 0; i < mutations; ++i)
        Run(mutator.Next(), "mutation " + std::to_string(i) + " of seed " + std::to_string(seed));

    std::printf("%zu corpus files and %lu mutations passed\n", corpus.size(), mutations);
    return 0;
}
