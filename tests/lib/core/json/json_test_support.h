// Helpers for the JSON tests: owning wrappers for trees and printed texts,
// texts copied into exactly sized heap blocks (so that AddressSanitizer sees
// any read past the terminating NUL), and allocation hooks that count live
// blocks and can fail on request.
#pragma once

#include "lib/core/json/JSONNode.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

namespace jsontest {

struct TreeDeleter {
    void operator()(LJSONNode* node) const { JSONDelete(node); }
};
using Tree = std::unique_ptr<LJSONNode, TreeDeleter>;

// The printed text as a string; "<NULL>" when the printer gave none.
inline std::string Printed(char* text)
{
    if (text == nullptr)
        return "<NULL>";
    std::string copy(text);
    JSONFreeText(text);
    return copy;
}

inline std::string Compact(const LJSONNode* node) { return Printed(JSONPrintUnformatted(node)); }
inline std::string Formatted(const LJSONNode* node) { return Printed(JSONPrint(node)); }

// A heap copy of exactly text.size() bytes plus the NUL.
class ExactText {
public:
    explicit ExactText(const std::string& text) : m_size(text.size()), m_data(new char[text.size() + 1])
    {
        std::memcpy(m_data.get(), text.data(), text.size());
        m_data[text.size()] = 0;
    }
    char* get() const { return m_data.get(); }
    size_t size() const { return m_size; }
    // Offset of p into the text, -1 for NULL, -2 for a pointer outside it.
    long OffsetOf(const char* p) const
    {
        if (p == nullptr)
            return -1;
        if (p < m_data.get() || p > m_data.get() + m_size)
            return -2;
        return p - m_data.get();
    }

private:
    size_t m_size;
    std::unique_ptr<char[]> m_data;
};

// Counts the live blocks of the JSON hooks; allocation number failAt (1-based,
// 0 never) and every later one fail while failing is set.
class CountingHooks {
public:
    CountingHooks()
    {
        s_live = 0;
        s_count = 0;
        s_failAt = 0;
        const LJSONHooks hooks = {Allocate, Free};
        JSONInitHooks(&hooks);
    }
    ~CountingHooks() { JSONInitHooks(nullptr); }
    CountingHooks(const CountingHooks&) = delete;
    CountingHooks& operator=(const CountingHooks&) = delete;

    static long Live() { return s_live; }
    static long Count() { return s_count; }
    static void FailFrom(long failAt)
    {
        s_count = 0;
        s_failAt = failAt;
    }

private:
    static void* Allocate(size_t size)
    {
        ++s_count;
        if (s_failAt != 0 && s_count >= s_failAt)
            return nullptr;
        ++s_live;
        return std::malloc(size);
    }
    static void Free(void* p)
    {
        if (p != nullptr)
            --s_live;
        std::free(p);
    }

    static inline long s_live = 0;
    static inline long s_count = 0;
    static inline long s_failAt = 0;
};

inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << path;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string DataPath(const char* name) { return std::string(LHOST_TEST_DATA_DIR) + "/" + name; }

}  // namespace jsontest
