// record_bytes - the pieces of a fixed-layout record codec: little-endian
// numbers and text fields copied whole. Shared by the store's header
// record and the network's queue entry.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

inline void put_le16(unsigned char* out, uint16_t v)
{
    out[0] = static_cast<unsigned char>(v & 0xFF);
    out[1] = static_cast<unsigned char>(v >> 8);
}

inline uint16_t get_le16(const unsigned char* in)
{
    return static_cast<uint16_t>(in[0] | (in[1] << 8));
}

inline void put_le32(unsigned char* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

inline uint32_t get_le32(const unsigned char* in)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | in[i];
    return v;
}

// get_text_field - WIDTH disk bytes into FIELD, with the extra byte behind
// them zero, so the in-memory text is always terminated
inline void get_text_field(char* field, const unsigned char* in, size_t width)
{
    std::memcpy(field, in, width);
    field[width] = '\0';
}
