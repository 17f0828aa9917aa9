#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "utils/platform/XmlEncodings.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <windows.h>

#include <array>
#include <mutex>

namespace kestrum::platform {

namespace {

constexpr UINT Windows1251 = 1251;

// The character of each byte from 0x80 up, from Windows' table of the code page; 0 where there is none.
// 0x98 is unassigned: Windows reads it as the C1 control U+0098, iconv (Linux) refuses it, and so does this.
std::array<char16_t, 128> UpperHalf{};

void ReadUpperHalf()
{
    for (unsigned Byte = 0x80; Byte <= 0xFF; ++Byte) {
        const char Narrow = static_cast<char>(Byte);
        wchar_t Wide = 0;
        if (MultiByteToWideChar(Windows1251, MB_ERR_INVALID_CHARS, &Narrow, 1, &Wide, 1) == 1 && (Wide < 0x80 || Wide >= 0xA0))
            UpperHalf[Byte - 0x80] = static_cast<char16_t>(Wide);
    }
}

// A character of the Basic Multilingual Plane as UTF-8: one to three bytes.
int PutUtf8(char16_t Char, unsigned char* Out)
{
    if (Char < 0x80) {
        Out[0] = static_cast<unsigned char>(Char);
        return 1;
    }
    if (Char < 0x800) {
        Out[0] = static_cast<unsigned char>(0xC0 | (Char >> 6));
        Out[1] = static_cast<unsigned char>(0x80 | (Char & 0x3F));
        return 2;
    }
    Out[0] = static_cast<unsigned char>(0xE0 | (Char >> 12));
    Out[1] = static_cast<unsigned char>(0x80 | ((Char >> 6) & 0x3F));
    Out[2] = static_cast<unsigned char>(0x80 | (Char & 0x3F));
    return 3;
}

// libxml2's input converter: whole characters while they fit, -2 at a byte that is no character.
int DecodeWindows1251(unsigned char* Out, int* OutLen, const unsigned char* In, int* InLen)
{
    int Read = 0;
    int Written = 0;
    bool Invalid = false;
    for (; Read < *InLen; ++Read) {
        const char16_t Char = In[Read] < 0x80 ? char16_t(In[Read]) : UpperHalf[In[Read] - 0x80u];
        if (Char == 0 && In[Read] != 0) {
            Invalid = true;
            break;
        }
        unsigned char Utf8[3];
        const int Size = PutUtf8(Char, Utf8);
        if (Written + Size > *OutLen)
            break;
        for (int i = 0; i < Size; ++i)
            Out[Written++] = Utf8[i];
    }
    *InLen = Read;
    *OutLen = Written;
    return Invalid ? -2 : Written;
}

}  // namespace

void PrepareXmlEncodings()
{
    static std::once_flag Once;
    std::call_once(Once, [] {
        ReadUpperHalf();
        xmlInitParser();
        xmlNewCharEncodingHandler("windows-1251", DecodeWindows1251, nullptr);
        xmlAddEncodingAlias("windows-1251", "cp1251");
    });
}

}  // namespace kestrum::platform
