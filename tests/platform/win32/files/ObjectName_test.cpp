/*
 * Checks how PosixObjectName turns a UTF-16 object name and an ObjectKind into one POSIX name
 * component, and how IsPrivateToUser judges a stat result. Expected names are built from Head, a
 * fixed prefix made of the effective uid and a kind letter. Long names are checked against an
 * independent FNV-1a reference, so the hash suffix format stays reproducible by other programs.
 * Failures are read back through the emulated last-error value, which each case clears first.
 */
#include "platform/win32/files/ObjectName.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "platform/win32/types/LastError.h"

namespace {

using win32::ObjectKind;
using win32::PosixObjectName;

// Fixed prefix that every encoded name starts with: for euid 1000 and kind 'm' it gives
// "lhost-1000-m-".
std::string Head(char kind) { return "lhost-" + std::to_string(geteuid()) + "-" + kind + "-"; }

// Turns a failed encoding into the text "<failed>" so tables of expected strings can hold
// failures; the default kind gives the 'm' head.
std::string Mapped(const std::u16string& name, ObjectKind kind = ObjectKind::Mapping)
{
    std::optional<std::string> result = PosixObjectName(name.c_str(), kind);
    return result ? *result : std::string("<failed>");
}

// Reference for the hash suffix that other programs must reproduce: 64-bit
// FNV-1a over the UTF-8 bytes of the name.
std::string Fnv1a64Hex(const std::string& bytes)
{
    // FNV-1a 64-bit offset basis; each byte is XORed in, then multiplied by the FNV prime,
    // wrapping modulo 2^64 as unsigned arithmetic does.
    uint64_t hash = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) {
        hash = (hash ^ b) * 0x100000001b3ull;
    }
    // Sixteen hex digits plus the terminator; %016llx zero-pads, so the suffix always has the same
    // width.
    char text[17];
    snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
    return text;
}

// Checks only the byte structure of UTF-8: each lead byte and the count of continuation bytes it
// demands.
bool IsValidUtf8(const std::string& s)
{
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        // The length comes from the lead byte's top bits: 110xxxxx gives 2, 1110xxxx gives 3,
        // 11110xxx gives 4, and a continuation byte or 0xF8 and up gives 0. For 0xE4, 0xE4 >> 4 is
        // 14, so it starts a three-byte sequence.
        const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        // Rejects a sequence that would run past the end, as when a cut keeps only the first bytes
        // of a character.
        if (n == 0 || i + n > s.size()) {
            return false;
        }
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += n;
    }
    return true;
}

// Checks the reference itself against FNV-1a test vectors, so a later mismatch points at the
// encoder and not at Fnv1a64Hex.
TEST(ObjectNameTest, Fnv1aReferenceMatchesPublishedVectors)
{
    EXPECT_EQ(Fnv1a64Hex(""), "cbf29ce484222325");
    EXPECT_EQ(Fnv1a64Hex("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(Fnv1a64Hex("foobar"), "85944171f73967e8");
}

TEST(ObjectNameTest, EncodesNamesAsOneSafeComponent)
{
    struct Case {
        std::u16string name;
        std::string encoded;  // after the fixed head
    };
    const Case cases[] = {
        {u"vorlane cef", "vorlane cef"},
        {u"VORLANE CEF -PROCESS", "VORLANE CEF -PROCESS"},
        {u"A", "A"},
        {u"a", "a"},
        {u"a/b", "a%2Fb"},
        {u"..", ".."},
        {u"../../etc/passwd", "..%2F..%2Fetc%2Fpasswd"},
        {u"100%", "100%25"},
        {u"%2F", "%252F"},
        {u"x~0123456789abcdef", "x%7E0123456789abcdef"},
        {u"tab\tnl\ndel\x7f", "tab%09nl%0Adel%7F"},
        {u"互斥", "\xE4\xBA\x92\xE6\x96\xA5"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {u"\xD800x", "%ED%A0%80x"},               // a lone high surrogate
        {u"x\xDC00", "x%ED%B0%80"},               // a lone low surrogate
        {u"\xDC00\xD800", "%ED%B0%80%ED%A0%80"},  // a reversed pair is two lone ones
        {u"Local\\name", "name"},
        {u"Global\\name", "name"},
        {u"local\\x", "<failed>"},  // the prefixes are case-sensitive, so this is a path
    };
    for (const Case& c : cases) {
        // Failing cases compare against the bare sentinel; every other case gets the mapping head
        // in front.
        const std::string expected = c.encoded == "<failed>" ? c.encoded : Head('m') + c.encoded;
        // The name is narrowed unit by unit only to make the failure message readable.
        EXPECT_EQ(Mapped(c.name), expected) << std::string(c.name.begin(), c.name.end());
    }
}

TEST(ObjectNameTest, KindsAndCasesAreSeparateNames)
{
    EXPECT_EQ(Mapped(u"n", ObjectKind::Mapping), Head('m') + "n");
    EXPECT_EQ(Mapped(u"n", ObjectKind::MappingGuard), Head('g') + "n");
    EXPECT_EQ(Mapped(u"n", ObjectKind::Mutex), Head('x') + "n");
    // There is no case folding, so names that differ only in case reach different objects.
    EXPECT_NE(Mapped(u"Name"), Mapped(u"name"));
}

TEST(ObjectNameTest, RefusesInvalidNames)
{
    struct Case {
        const char16_t* name;
        DWORD error;
    };
    const Case cases[] = {
        {nullptr, ERROR_INVALID_NAME},
        {u"", ERROR_INVALID_NAME},
        {u"Local\\", ERROR_INVALID_NAME},
        {u"Global\\", ERROR_INVALID_NAME},
        {u"a\\b", ERROR_PATH_NOT_FOUND},
        {u"\\", ERROR_PATH_NOT_FOUND},
        {u"Local\\Global\\x", ERROR_PATH_NOT_FOUND},
        {u"Session\\1\\x", ERROR_PATH_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Cleared first so the check sees the value this call set, not one left over from an
        // earlier case.
        SetLastError(0);
        EXPECT_FALSE(PosixObjectName(c.name, ObjectKind::Mutex).has_value());
        EXPECT_EQ(GetLastError(), c.error);
    }
}

TEST(ObjectNameTest, LongNamesKeepAHeadAndAHashOfTheWholeName)
{
    const size_t headBytes = Head('m').size();
    struct Case {
        std::u16string name;
        std::string utf8;
    };
    // Each '字' is E5 AD 97 in UTF-8, the same bytes the lambda below builds.
    const std::u16string chinese(100, u'字');  // 300 UTF-8 bytes
    const std::u16string slashes(100, u'/');   // 300 bytes, 900 escaped
    const Case cases[] = {
        {std::u16string(300, u'a'), std::string(300, 'a')},
        {std::u16string(299, u'a') + u"b", std::string(299, 'a') + "b"},
        {chinese,
         [&] {
             std::string s;
             for (int i = 0; i < 100; ++i)
                 s += "\xE5\xAD\x97";
             return s;
         }()},
        {slashes, std::string(100, '/')},
        {u"Local\\" + std::u16string(300, u'a'), std::string(300, 'a')},
    };
    for (const Case& c : cases) {
        const std::string result = Mapped(c.name);
        SCOPED_TRACE(result);
        ASSERT_LE(result.size(), win32::kMaxObjectNameBytes);
        // The suffix is '~' plus 16 hex digits, 17 bytes in all, and at least one byte of the name
        // must stay in the head.
        ASSERT_GT(result.size(), headBytes + 17);
        // The hash is taken over the whole UTF-8 name, not over the escaped text, so another
        // program needs only the name to reproduce it.
        EXPECT_EQ(result.substr(result.size() - 17), "~" + Fnv1a64Hex(c.utf8));
        const std::string head = result.substr(0, result.size() - 17);
        EXPECT_LE(head.size(), 238u);
        EXPECT_EQ(head.find('/'), std::string::npos);
        EXPECT_TRUE(IsValidUtf8(head));
        // The head is whole characters of the plain encoding: no escape is cut.
        const std::string full = Head('m') + [&] {
            std::string e;
            for (unsigned char b : c.utf8) {
                if (b == '/')
                    e += "%2F";
                else
                    e += static_cast<char>(b);
            }
            return e;
        }();
        EXPECT_EQ(full.compare(0, head.size(), head), 0);
        // The cut falls between characters: not inside a UTF-8 sequence, not
        // inside a %XX escape.
        const size_t cut = head.size();
        ASSERT_LT(cut, full.size());
        // A byte of the form 10xxxxxx at the cut would mean a UTF-8 character was split.
        EXPECT_NE(static_cast<unsigned char>(full[cut]) & 0xC0, 0x80);
        // A '%' one or two bytes before the cut would mean "%2F" was split into "%" or "%2".
        EXPECT_NE(full[cut - 1], '%');
        EXPECT_NE(full[cut - 2], '%');
    }
    // Names that differ only past the head still differ.
    EXPECT_NE(Mapped(std::u16string(300, u'a')), Mapped(std::u16string(299, u'a') + u"b"));
}

TEST(ObjectNameTest, HashStartsJustPastTheLimit)
{
    // Bytes left after the head; an ASCII name of exactly this length still fits without a hash.
    const size_t room = win32::kMaxObjectNameBytes - Head('m').size();
    EXPECT_EQ(Mapped(std::u16string(room, u'a')), Head('m') + std::string(room, 'a'));
    const std::string over = Mapped(std::u16string(room + 1, u'a'));
    // One byte over switches to the shortened form: 238 head bytes, then '~' at index 238 and 16
    // hex digits, 255 bytes in all.
    EXPECT_EQ(over.size(), 238u + 17u);
    EXPECT_EQ(over[238], '~');
}

// Private means owned by the effective uid with no group or other permission bits. Owner bits and
// the file type don't matter, so 0400 and a 0700 directory pass, while 0610 fails on a single
// group bit.
TEST(ObjectNameTest, PrivateToUserRequiresOwnerAndNoGroupOrOtherBits)
{
    struct Case {
        uid_t uid;
        mode_t mode;
        bool expected;
    };
    const uid_t me = geteuid();
    const Case cases[] = {
        {me, S_IFREG | 0600, true},
        {me, S_IFREG | 0400, true},
        {me, S_IFDIR | 0700, true},
        {me, S_IFREG | 0640, false},
        {me, S_IFREG | 0604, false},
        {me, S_IFREG | 0666, false},
        {me, S_IFREG | 0610, false},
        {me + 1, S_IFREG | 0600, false},
    };
    for (const Case& c : cases) {
        struct stat status {};
        status.st_uid = c.uid;
        status.st_mode = c.mode;
        EXPECT_EQ(win32::IsPrivateToUser(status), c.expected) << std::oct << c.mode << " uid " << c.uid;
    }
}

}  // namespace
