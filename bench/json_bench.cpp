// Parsing and compact printing of a few megabytes of JSON: the system's
// engine (directly and through LJSON) beside two general JSON libraries, in
// one run. The comparison libraries are used here only.
//
// The document is generated: an array of records like the page events and
// controller messages the host carries (numbers, coordinates, flags, nested
// objects and arrays, Chinese and ASCII texts, a few escapes).
#include "lib/core/JSONNode.h"
#include "lib/core/LJSON.h"

#include <benchmark/benchmark.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wclass-memaccess"
#pragma GCC diagnostic ignored "-Wdeprecated-copy"
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

constexpr int kRecords = 12000;

class Random {
public:
    uint32_t Next()
    {
        m_state ^= m_state << 13;
        m_state ^= m_state >> 7;
        m_state ^= m_state << 17;
        return static_cast<uint32_t>(m_state);
    }
    uint32_t Below(uint32_t n) { return Next() % n; }

private:
    uint64_t m_state = 0x9E3779B97F4A7C15ULL;
};

const char* const kWords[] = {
    "\xE5\xBC\xA0\xE4\xB8\x89",                          // 张三
    "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82",              // 北京市
    "\xE4\xB8\x8A\xE6\xB5\xB7\xE5\xB8\x82\xE6\xB5\xA6\xE4\xB8\x9C\xE6\x96\xB0\xE5\x8C\xBA",  // 上海市浦东新区
    "\xE5\xBD\xB1\xE5\x83\x8F",                          // 影像
    "\xE6\xA3\x80\xE6\x9F\xA5\xE6\x8A\xA5\xE5\x91\x8A",  // 检查报告
    "patient", "study", "series", "http://example.com/view?id=", "OK",
};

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

std::string Number(const char* format, uint32_t whole, uint32_t fraction)
{
    char text[64];
    std::snprintf(text, sizeof(text), format, whole, fraction);
    return text;
}

std::string MakeDocument()
{
    Random random;
    std::string json = "[";
    for (int r = 0; r < kRecords; ++r) {
        if (r != 0)
            json += ',';
        Add(json, "{\"command\":206,\"id\":", std::to_string(100000 + r));
        Add(json, ",\"objectid\":\"A", std::to_string(random.Below(100000)), "\"");
        Add(json, ",\"name\":\"", Text(random, 2), "\"");
        const uint32_t price = random.Below(10000);
        Add(json, ",\"price\":", Number("%u.%02u", price, random.Below(100)));
        const uint32_t lat = 20 + random.Below(20);
        Add(json, ",\"location\":{\"lat\":", Number("%u.%07u", lat, random.Below(10000000)));
        const uint32_t lng = 100 + random.Below(30);
        Add(json, ",\"lng\":", Number("%u.%06u", lng, random.Below(1000000)), "}");
        Add(json, ",\"active\":", random.Below(2) != 0 ? "true" : "false");
        Add(json, ",\"parent\":null,\"size\":", std::to_string(static_cast<uint64_t>(random.Next()) * 1000));
        json += ",\"tags\":[";
        for (uint32_t t = 0, n = 1 + random.Below(4); t < n; ++t)
            Add(json, t != 0 ? "," : "", "\"", kWords[random.Below(10)], "\"");
        json += "],\"samples\":[";
        for (uint32_t k = 0, n = 3 + random.Below(8); k < n; ++k)
            Add(json, k != 0 ? "," : "", std::to_string(static_cast<int>(random.Below(20000)) - 10000));
        Add(json, "],\"comment\":\"", Text(random, 4 + static_cast<int>(random.Below(12))), "\"}");
    }
    json += ']';
    return json;
}

const std::string& Document()
{
    static const std::string document = MakeDocument();
    return document;
}

void Bytes(benchmark::State& state, size_t bytes)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

// ---- Parse -------------------------------------------------------------------

void BM_Parse_Engine(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        LJSONNode* tree = JSONParse(text.c_str());
        benchmark::DoNotOptimize(tree);
        JSONDelete(tree);
    }
    Bytes(state, text.size());
}

void BM_Parse_LJSON(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        LJSON doc;
        benchmark::DoNotOptimize(doc.Load(text.c_str()));
    }
    Bytes(state, text.size());
}

void BM_Parse_Nlohmann(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        nlohmann::json doc = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    Bytes(state, text.size());
}

void BM_Parse_RapidJSON(benchmark::State& state)
{
    const std::string& text = Document();
    for (auto _ : state) {
        rapidjson::Document doc;
        doc.Parse(text.c_str());
        benchmark::DoNotOptimize(doc.HasParseError());
    }
    Bytes(state, text.size());
}

// ---- Compact print -------------------------------------------------------------
// Bytes are counted in the input document's size for every library, so the
// rates compare like with like.

void BM_Print_Engine(benchmark::State& state)
{
    LJSONNode* tree = JSONParse(Document().c_str());
    for (auto _ : state) {
        char* text = JSONPrintUnformatted(tree);
        benchmark::DoNotOptimize(text);
        JSONFreeText(text);
    }
    JSONDelete(tree);
    Bytes(state, Document().size());
}

void BM_Print_LJSON(benchmark::State& state)
{
    LJSON doc;
    doc.Load(Document().c_str());
    for (auto _ : state) {
        LStringA text = doc.ToStringA();
        benchmark::DoNotOptimize(text.data());
    }
    Bytes(state, Document().size());
}

void BM_Print_Nlohmann(benchmark::State& state)
{
    const nlohmann::json doc = nlohmann::json::parse(Document());
    for (auto _ : state) {
        std::string text = doc.dump();
        benchmark::DoNotOptimize(text.data());
    }
    Bytes(state, Document().size());
}

void BM_Print_RapidJSON(benchmark::State& state)
{
    rapidjson::Document doc;
    doc.Parse(Document().c_str());
    for (auto _ : state) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        doc.Accept(writer);
        benchmark::DoNotOptimize(buffer.GetString());
    }
    Bytes(state, Document().size());
}

}  // namespace

BENCHMARK(BM_Parse_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_LJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Parse_RapidJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print_LJSON)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Print_RapidJSON)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
