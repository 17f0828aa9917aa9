#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include "config/XmlEncodings.h"

#include <libxml/encoding.h>
#include <libxml/parser.h>

#include <windows.h>

#include <array>
#include <cstring>
#include <mutex>

namespace quorvel {

namespace {

// The UTF-8 form of each windows-1251 byte from 0x80 up, taken from Windows' own table of the code page.
struct Utf8Form {
    int Size = 0;  // 0: the byte stands for no character
    std::array<unsigned char, 4> Bytes{};
};
std::array<Utf8Form, 128> highHalf;

void FillHighHalf()
{
    for (int byte = 0x80; byte <= 0xFF; ++byte) {
        const char narrow = static_cast<char>(byte);
        wchar_t wide = 0;
        if (MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &narrow, 1, &wide, 1) != 1)
            continue;
        // 0x98 is unassigned; Windows gives it back as the C1 control of the same number, iconv refuses it.
        // Refused here too, so a document reads the same on both systems.
        if (wide >= 0x80 && wide < 0xA0)
            continue;
        Utf8Form& form = highHalf[static_cast<std::size_t>(byte - 0x80)];
        char utf8[4];
        const int size = WideCharToMultiByte(CP_UTF8, 0, &wide, 1, utf8, sizeof utf8, nullptr, nullptr);
        if (size > 0) {
            form.Size = size;
            std::memcpy(form.Bytes.data(), utf8, static_cast<std::size_t>(size));
        }
    }
}

// libxml2's input converter: as many whole characters as fit, -2 at a byte that is no character.
int Windows1251ToUtf8(unsigned char* out, int* outSize, const unsigned char* in, int* inSize)
{
    int read = 0;
    int written = 0;
    int result = 0;
    while (read < *inSize) {
        const unsigned char byte = in[read];
        if (byte < 0x80) {
            if (written + 1 > *outSize)
                break;
            out[written++] = byte;
        } else {
            const Utf8Form& form = highHalf[byte - 0x80u];
            if (form.Size == 0) {
                result = -2;
                break;
            }
            if (written + form.Size > *outSize)
                break;
            std::memcpy(out + written, form.Bytes.data(), static_cast<std::size_t>(form.Size));
            written += form.Size;
        }
        ++read;
    }
    *inSize = read;
    *outSize = written;
    return result < 0 ? result : written;
}

}  // namespace

void PrepareXmlEncodings()
{
    static std::once_flag once;
    std::call_once(once, [] {
        FillHighHalf();
        xmlInitParser();
        // Registered under its name; libxml2 matches encoding names without regard to case.
        xmlNewCharEncodingHandler("windows-1251", Windows1251ToUtf8, nullptr);
        xmlAddEncodingAlias("windows-1251", "cp1251");
    });
}

}  // namespace quorvel
