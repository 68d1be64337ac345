// Shows the text classes at work: a Chinese text through GB18030, UTF-8 and
// UTF-16, wide formatting, number texts and a split.
#include <cstdio>
#include <string>
#include <vector>

#include "lib/base/text/LString.h"

namespace {

// Pads the label to 28 columns, then prints each byte as two uppercase hex digits. unsigned char
// keeps bytes of 0x80 and above from printing sign-extended.
void PrintBytes(const char* label, const std::string& bytes)
{
    std::printf("%-28s", label);
    for (unsigned char b : bytes)
        std::printf(" %02X", b);
    std::printf("\n");
}

// Prints one four-digit hex group per UTF-16 code unit.
void PrintUnits(const char* label, const std::u16string& units)
{
    std::printf("%-28s", label);
    for (char16_t u : units)
        std::printf(" %04X", static_cast<unsigned>(u));
    std::printf("\n");
}

}  // namespace

int main()
{
    const LStringW text(u"进程已存在：vorlane cef");
    PrintUnits("UTF-16:", text);

    const LStringA gb(text);  // code page 54936
    PrintBytes("GB18030 (54936):", gb);

    const LStringA utf8 = text.ToUTF8();
    PrintBytes("UTF-8:", utf8);
    std::printf("%-28s %s\n", "UTF-8 as text:", utf8.c_str());

    LStringW back;
    // Decodes the GB18030 bytes back to UTF-16 and compares the result with the original text.
    back.FromMultiByte(gb.data(), gb.Length(), 54936);
    std::printf("%-28s %s\n", "GB18030 round trip:", back == text ? "equal" : "DIFFERENT");

    LStringW formatted;
    formatted.Format(u"%s has %d units, pid field %5u|", text.c_str(), text.Length(), 4242u);
    std::printf("%-28s %s\n", "Wide Format:", formatted.ToUTF8().c_str());

    LStringA thousands;
    thousands.SetThousands(1234567890LL);
    std::printf("%-28s %s\n", "SetThousands(1234567890):", thousands.c_str());
    std::printf("%-28s %d\n", "ToInt(\"0x1F\"):", LStringA("0x1F").ToInt());
    std::printf("%-28s %g\n", "ToDouble(\"45%\"):", LStringA("45%").ToDouble());

    std::vector<std::u16string> pieces;
    // The run "----" between b and c puts two separators side by side. The brackets make any empty
    // piece visible as [].
    LStringW(u"a--b----c").Split(pieces, LStringW(u"--"));
    std::printf("%-28s", "Split(\"a--b----c\", \"--\"):");
    for (const std::u16string& p : pieces)
        std::printf(" [%s]", LStringW(p).ToUTF8().c_str());
    std::printf("\n");
    return 0;
}
