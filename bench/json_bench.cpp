// Parsing and compact printing of a few megabytes of JSON: the system's
// engine (directly and through LJSON) beside two general JSON libraries, in
// one run, and a SIMD parser's DOM as a reference line for parsing. The
// comparison libraries are used here only. The file builds twice: json_bench
// takes mimalloc as the process allocator, json_bench_libc the C library's,
// so that every library is measured under both.
//
// Two generated shapes: one document of a few megabytes, an array of records
// like the page events and controller messages the host carries (numbers,
// coordinates, flags, nested objects and arrays, Chinese and ASCII texts, a
// few escapes); and many small controller commands of about 200 bytes, each
// parsed and printed on its own, as the host meets them. At the end the
// times are printed as ratios of LJSON to each library, over interleaved
// rounds (rounds.h).
#include "bench/rounds.h"
#include "lib/core/json/JSONNode.h"
#include "lib/core/json/LJSON.h"

#include <benchmark/benchmark.h>

#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#endif
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kRecords = 12000;

// Xorshift step on a 64-bit state, returning the low 32 bits. The fixed starting state makes every
// run, and both builds, generate exactly the same texts.
class Random {
public:
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state);
    }
    // n must not be zero. The result is the remainder of Next(), so it lies in 0..n-1.
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

// Ten entries, so that Below(10) reaches each one: five multi-byte UTF-8 words and five ASCII
// ones. None of them contains a quote or a backslash, so any of them can go into a JSON string
// without escaping.
const char* const kWords[] = {
    "\xE5\xBC\xA0\xE4\xB8\x89",                                                              // 张三
    "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82",                                                  // 北京市
    "\xE4\xB8\x8A\xE6\xB5\xB7\xE5\xB8\x82\xE6\xB5\xA6\xE4\xB8\x9C\xE6\x96\xB0\xE5\x8C\xBA",  // 上海市浦东新区
    "\xE5\xBD\xB1\xE5\x83\x8F",                                                              // 影像
    "\xE6\xA3\x80\xE6\x9F\xA5\xE6\x8A\xA5\xE5\x91\x8A",                                      // 检查报告
    "patient",
    "study",
    "series",
    "http://example.com/view?id=",
    "OK",
};

// Joins the given number of words. In about one gap in four the separator is the two-character
// escape backslash-n rather than a space, so the result is already escaped JSON string content.
// Zero words give an empty string.
std::string Text(Random& random, int words)
{
    std::string text;
    for (int k = 0; k < words; ++k) {
        if (k != 0)
            text += random.Below(4) == 0 ? "\\n" : " ";
        text += kWords[random.Below(10)];
    }
    return text;
}

// Appends each piece to out (plain appends: the text is made once).
template <typename... Pieces>
void Add(std::string& out, const Pieces&... pieces)
{
    (out.append(pieces), ...);
}

// Formats the two integers with the given format, for example "%u.%02u" with 1234 and 5 gives
// "1234.05". The zero padding keeps the fraction to a fixed number of digits. Two 32-bit values
// fit well within the 64-byte buffer.
std::string Number(const char* format, uint32_t whole, uint32_t fraction)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, whole, fraction);
    return text;
}

// Builds a top-level array of kRecords objects. Each record draws from the generator in the same
// order, so the text is identical on every run.
std::string MakeDocument()
{
    Random random;
    std::string json = "[";
    for (int r = 0; r < kRecords; ++r) {
        if (r != 0)
            json += ',';
        // The ids run from 100000 upward, so they are distinct and all have six digits.
        Add(json, "{\"command\":206,\"id\":", std::to_string(100000 + r));
        Add(json, ",\"objectid\":\"A", std::to_string(random.Below(100000)), "\"");
        Add(json, ",\"name\":\"", Text(random, 2), "\"");
        const uint32_t price = random.Below(10000);
        Add(json, ",\"price\":", Number("%u.%02u", price, random.Below(100)));
        // The latitude is 20..39 with seven decimals and the longitude is 100..129 with six, so
        // the parsers meet long fractions.
        const uint32_t lat = 20 + random.Below(20);
        Add(json, ",\"location\":{\"lat\":", Number("%u.%07u", lat, random.Below(10000000)));
        const uint32_t lng = 100 + random.Below(30);
        Add(json, ",\"lng\":", Number("%u.%06u", lng, random.Below(1000000)), "}");
        Add(json, ",\"active\":", random.Below(2) != 0 ? "true" : "false");
        // The value is widened to 64 bits before the multiplication, so it cannot wrap. It reaches
        // about 4.29e12, beyond the 32-bit range.
        Add(json, ",\"parent\":null,\"size\":", std::to_string(static_cast<uint64_t>(random.Next()) * 1000));
        json += ",\"tags\":[";
        // Between one and four tags. A comma is placed before every tag except the first.
        for (uint32_t t = 0, n = 1 + random.Below(4); t < n; ++t)
            Add(json, t != 0 ? "," : "", "\"", kWords[random.Below(10)], "\"");
        json += "],\"samples\":[";
        // Between three and ten samples. The cast to int comes before the subtraction, so the
        // values span -10000..9999 instead of wrapping as unsigned.
        for (uint32_t k = 0, n = 3 + random.Below(8); k < n; ++k)
            Add(json, k != 0 ? "," : "", std::to_string(static_cast<int>(random.Below(20000)) - 10000));
        Add(json, "],\"comment\":\"", Text(random, 4 + static_cast<int>(random.Below(12))), "\"}");
    }
    json += ']';
    return json;
}

// Built on the first call and kept for the life of the process. Each benchmark reaches it through
// Texts before its timed loop, so building the document is never timed.
const std::string& Document()
{
    static const std::string document = MakeDocument();
    return document;
}

constexpr int kCommands = 20000;

// The commands of the controller protocol, about 200 bytes each: open,
// address, script, heartbeat and page event.
std::vector<std::string> MakeCommands()
{
    // A fresh generator with the same starting state, so the commands do not depend on whether the
    // document was built first.
    Random random;
    std::vector<std::string> commands;
    commands.reserve(kCommands);
    for (int c = 0; c < kCommands; ++c) {
        const std::string id = "A" + std::to_string(random.Below(100000));
        std::string json;
        // One of five kinds is chosen per command; their command numbers are 201, 203, 204, 205
        // and 206.
        switch (random.Below(5)) {
        case 0:
            Add(json,
                "{\"command\":201,\"objectid\":\"",
                id,
                "\",\"HWND\":",
                std::to_string(random.Next()),
                ",\"processid\":",
                std::to_string(1000 + random.Below(30000)),
                ",\"name\":\"",
                Text(random, 6),
                "\"}");
            break;
        case 1:
            Add(json,
                "{\"command\":203,\"objectid\":\"",
                id,
                "\",\"url\":\"http://127.0.0.1:8080/view.html?study=",
                std::to_string(random.Next()),
                "&series=",
                std::to_string(random.Next()),
                "&user=",
                kWords[random.Below(10)],
                "&lang=zh-CN&mode=report&token=",
                std::to_string(random.Next()),
                std::to_string(random.Next()),
                "\"}");
            break;
        case 2:
            // The script value holds quotes written as escaped quotes, so a parser has to unescape
            // them inside the string.
            Add(json,
                "{\"command\":204,\"objectid\":\"",
                id,
                "\",\"jsCode\":\"window.hostMessage({\\\"kind\\\":3,\\\"text\\\":\\\"",
                Text(random, 4),
                "\\\",\\\"value\\\":",
                std::to_string(random.Below(1000)),
                "})\"}");
            break;
        case 3:
            Add(json,
                "{\"command\":205,\"processid\":",
                std::to_string(1000 + random.Below(30000)),
                ",\"time\":",
                std::to_string(random.Next()),
                ",\"objectid\":\"",
                id,
                "\"}");
            break;
        default:
            // The data value is a whole JSON object escaped into a string. Parsers read it as one
            // string, not as a nested object.
            Add(json,
                "{\"command\":206,\"objectid\":\"",
                id,
                "\",\"data\":\"{\\\"command\\\":",
                std::to_string(1 + random.Below(20)),
                ",\\\"x\\\":",
                std::to_string(random.Below(2000)),
                ",\\\"y\\\":",
                std::to_string(random.Below(2000)),
                ",\\\"text\\\":\\\"",
                Text(random, 5),
                "\\\"}\"}");
            break;
        }
        commands.push_back(std::move(json));
    }
    return commands;
}

const std::vector<std::string>& Commands()
{
    static const std::vector<std::string> commands = MakeCommands();
    return commands;
}

// Recomputed on each call. It is only called from Bytes, after the timing has finished.
size_t CommandBytes()
{
    size_t bytes = 0;
    for (const std::string& command : Commands())
        bytes += command.size();
    return bytes;
}

// The texts of a shape: the one document, or every command.
enum Shape { kDocument, kCommandList };

// The document is wrapped in a one-element vector, copied once, so that every benchmark loops over
// texts in the same way for both shapes.
const std::vector<std::string>& Texts(Shape shape)
{
    static const std::vector<std::string> document{Document()};
    return shape == kDocument ? document : Commands();
}

// One iteration handles every text of the shape once. The rate is therefore the number of
// iterations times the total size of the shape's texts.
void Bytes(benchmark::State& state, Shape shape)
{
    const size_t bytes = shape == kDocument ? Document().size() : CommandBytes();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// ---- Parse -------------------------------------------------------------------

void BM_Parse_Engine(benchmark::State& state, Shape shape)
{
    const std::vector<std::string>& texts = Texts(shape);
    for (auto _ : state) {
        for (const std::string& text : texts) {
            // Parsing and freeing are both inside the timed loop, so the cost of releasing the
            // tree is counted as well.
            LJSONNode* tree = JSONParse(text.c_str());
            benchmark::DoNotOptimize(tree);
            JSONDelete(tree);
        }
    }
    Bytes(state, shape);
}

void BM_Parse_LJSON(benchmark::State& state, Shape shape)
{
    const std::vector<std::string>& texts = Texts(shape);
    for (auto _ : state) {
        for (const std::string& text : texts) {
            // A new LJSON is made and destroyed for each text, so its teardown is timed just as
            // the other libraries' is.
            LJSON doc;
            benchmark::DoNotOptimize(doc.Load(text.c_str()));
        }
    }
    Bytes(state, shape);
}

void BM_Parse_Nlohmann(benchmark::State& state, Shape shape)
{
    const std::vector<std::string>& texts = Texts(shape);
    for (auto _ : state) {
        for (const std::string& text : texts) {
            // The library throws on invalid input, but every generated text is well-formed JSON.
            nlohmann::json doc = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(doc);
        }
    }
    Bytes(state, shape);
}

void BM_Parse_RapidJSON(benchmark::State& state, Shape shape)
{
    const std::vector<std::string>& texts = Texts(shape);
    for (auto _ : state) {
        for (const std::string& text : texts) {
            // A new Document for each text, so its allocator is created and released inside the
            // timed loop like the other libraries'.
            rapidjson::Document doc;
            doc.Parse(text.c_str());
            benchmark::DoNotOptimize(doc.HasParseError());
        }
    }
    Bytes(state, shape);
}

// The parser is made once and reused, as that library is meant to be used;
// the padded copies of the texts are made before the timing.
void BM_Parse_Simdjson(benchmark::State& state, Shape shape)
{
    // The padded copies carry the extra bytes this library requires past the end of each input.
    std::vector<simdjson::padded_string> texts;
    for (const std::string& text : Texts(shape))
        texts.emplace_back(text);
    // The parser keeps its internal buffers from one parse to the next, so only the early parses
    // grow them. Each element it returns stays valid only until the next parse.
    simdjson::dom::parser parser;
    for (auto _ : state) {
        for (const simdjson::padded_string& text : texts) {
            simdjson::dom::element doc;
            const simdjson::error_code error = parser.parse(text).get(doc);
            benchmark::DoNotOptimize(error);
            benchmark::DoNotOptimize(doc);
        }
    }
    Bytes(state, shape);
}

// ---- Compact print -------------------------------------------------------------
// Bytes are counted in the input texts' size for every library, so the rates
// compare like with like.

void BM_Print_Engine(benchmark::State& state, Shape shape)
{
    // The trees are parsed before the timing, so only the printing is measured. They are freed
    // after the loop.
    std::vector<LJSONNode*> trees;
    for (const std::string& text : Texts(shape))
        trees.push_back(JSONParse(text.c_str()));
    for (auto _ : state) {
        for (LJSONNode* tree : trees) {
            char* text = JSONPrintUnformatted(tree);
            benchmark::DoNotOptimize(text);
            JSONFreeText(text);
        }
    }
    for (LJSONNode* tree : trees)
        JSONDelete(tree);
    Bytes(state, shape);
}

void BM_Print_LJSON(benchmark::State& state, Shape shape)
{
    // Each document is held by pointer, so the LJSON objects themselves never move when the vector
    // grows.
    std::vector<std::unique_ptr<LJSON>> docs;
    for (const std::string& text : Texts(shape)) {
        docs.push_back(std::make_unique<LJSON>());
        docs.back()->Load(text.c_str());
    }
    for (auto _ : state) {
        for (const std::unique_ptr<LJSON>& doc : docs) {
            // The string is released at the end of each step, so that release is timed too.
            LStringA text = doc->ToStringA();
            benchmark::DoNotOptimize(text.data());
        }
    }
    Bytes(state, shape);
}

void BM_Print_Nlohmann(benchmark::State& state, Shape shape)
{
    std::vector<nlohmann::json> docs;
    for (const std::string& text : Texts(shape))
        docs.push_back(nlohmann::json::parse(text));
    for (auto _ : state) {
        for (const nlohmann::json& doc : docs) {
            std::string text = doc.dump();
            benchmark::DoNotOptimize(text.data());
        }
    }
    Bytes(state, shape);
}

void BM_Print_RapidJSON(benchmark::State& state, Shape shape)
{
    std::vector<std::unique_ptr<rapidjson::Document>> docs;
    for (const std::string& text : Texts(shape)) {
        docs.push_back(std::make_unique<rapidjson::Document>());
        docs.back()->Parse(text.c_str());
    }
    for (auto _ : state) {
        for (const std::unique_ptr<rapidjson::Document>& doc : docs) {
            // A new buffer and writer are made for each document, so the buffer grows from empty
            // every time.
            rapidjson::StringBuffer buffer;
            rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
            doc->Accept(writer);
            benchmark::DoNotOptimize(buffer.GetString());
        }
    }
    Bytes(state, shape);
}

}  // namespace

#ifndef LHOST_BENCH_ALLOCATOR
// Used only in the heading of the ratios. A build can define it to name the allocator it links.
#define LHOST_BENCH_ALLOCATOR "mimalloc"
#endif

int main(int argc, char** argv)
{
    // Initialize removes the library's own flags from argv. Any argument left over makes the
    // program exit with 1.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    using Bench = void (*)(benchmark::State&, Shape);
    const std::pair<const char*, Bench> benches[] = {
        {"Parse_Engine", BM_Parse_Engine},
        {"Parse_LJSON", BM_Parse_LJSON},
        {"Parse_Nlohmann", BM_Parse_Nlohmann},
        {"Parse_RapidJSON", BM_Parse_RapidJSON},
        {"Parse_Simdjson", BM_Parse_Simdjson},
        {"Print_Engine", BM_Print_Engine},
        {"Print_LJSON", BM_Print_LJSON},
        {"Print_Nlohmann", BM_Print_Nlohmann},
        {"Print_RapidJSON", BM_Print_RapidJSON},
    };
    std::vector<std::pair<std::string, std::function<void(benchmark::State&)>>> all;
    // Registers every benchmark for both shapes, 18 in all, under names such as
    // BM_Parse_LJSON/document. The ratio lookups below rebuild these exact strings, so the two
    // must stay in step.
    for (const auto& [shape, shapeName] : {std::pair{kDocument, "document"}, std::pair{kCommandList, "commands"}}) {
        for (const auto& [name, bench] : benches) {
            // The pair is copied into init-captures, since structured bindings cannot be captured
            // directly before C++20.
            all.emplace_back(std::string("BM_") + name + "/" + shapeName,
                             [bench = bench, shape = shape](benchmark::State& state) { bench(state, shape); });
        }
    }
    benchrounds::RegisterRounds(all, benchmark::kMillisecond);
    benchrounds::RoundReporter reporter;
    // The reporter keeps the results so the ratios and spreads can be printed after every
    // benchmark has run.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nCPU time ratios under %s (below 1 means LJSON is faster):\n", LHOST_BENCH_ALLOCATOR);
    for (const char* operation : {"Parse", "Print"}) {
        for (const char* shape : {"document", "commands"}) {
            for (const char* peer : {"RapidJSON", "Nlohmann", "Simdjson"}) {
                const std::string tail = std::string("/") + shape;
                // For example, Parse, document and RapidJSON compare BM_Parse_LJSON/document
                // against BM_Parse_RapidJSON/document.
                reporter.PrintRatio(std::string(operation) + " " + shape + " LJSON/" + peer,
                                    std::string("BM_") + operation + "_LJSON" + tail,
                                    std::string("BM_") + operation + "_" + peer + tail);
            }
            // The peers' own spreads show how much of LJSON's is the machine.
            for (const char* library : {"LJSON", "RapidJSON", "Nlohmann"}) {
                reporter.PrintSpread(std::string(operation) + " " + shape + " " + library + " spread",
                                     std::string("BM_") + operation + "_" + library + "/" + shape);
            }
        }
    }
    benchmark::Shutdown();
    return 0;
}
