#pragma once
// Whether text is well-formed UTF-8 as the host link's texts must be (the protobuf parser refuses
// any other): no overlong forms, no surrogates, nothing above U+10FFFF.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace tarnhostsim {

inline bool ValidUtf8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const unsigned char* end = p + text.size();
    while (p < end) {
        // Plain ASCII eight bytes at a time.
        if (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if ((word & 0x8080808080808080ull) == 0) {
                p += 8;
                continue;
            }
        }
        const unsigned char b0 = *p;
        if (b0 < 0x80) {
            ++p;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t code = 0;
        std::uint32_t least = 0;
        if ((b0 & 0xE0) == 0xC0)
            length = 2, code = b0 & 0x1Fu, least = 0x80;
        else if ((b0 & 0xF0) == 0xE0)
            length = 3, code = b0 & 0x0Fu, least = 0x800;
        else if ((b0 & 0xF8) == 0xF0)
            length = 4, code = b0 & 0x07u, least = 0x10000;
        else
            return false;
        if (static_cast<std::size_t>(end - p) < length)
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((p[k] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[k] & 0x3Fu);
        }
        if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += length;
    }
    return true;
}

} // namespace tarnhostsim
