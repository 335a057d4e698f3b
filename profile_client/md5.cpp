/*
 * Computes the MD5 digest of one buffer in a single call, with no incremental state to carry.
 * md5_digest feeds each full 64-byte block to transformBlock, then builds one or two padded tail
 * blocks in a local buffer. Md5State holds the four chaining words that every block updates and
 * that become the digest, low byte first.
 */
#include "profile_client/md5.h"

#include <cstdint>
#include <cstring>

namespace {

struct Md5State {
    // Fixed starting values of the four words; each digest starts from a fresh state.
    uint32_t a = 0x67452301, b = 0xefcdab89, c = 0x98badcfe, d = 0x10325476;
};

// Per-step left rotations and additive constants (floor(abs(sin(i + 1)) * 2^32)).
const int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                        5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                        4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                        6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

const uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

// n is always between 4 and 23 here, so neither shift reaches 32.
uint32_t rotateLeft(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Words of a block are little-endian, whatever the machine's byte order.
uint32_t loadLittleEndian(const unsigned char* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void storeLittleEndian(uint32_t x, unsigned char* p) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(x >> (8 * i));
}

void transformBlock(Md5State& state, const unsigned char block[64]) {
    uint32_t word[16];
    for (int i = 0; i < 16; ++i) word[i] = loadLittleEndian(block + 4 * i);
    uint32_t a = state.a, b = state.b, c = state.c, d = state.d;
    // Four rounds of 16 steps, each with its own mixing function and word order; in round two,
    // step 16 reads word (5*16+1)%16 = 1.
    for (int i = 0; i < 64; ++i) {
        uint32_t f;
        int g;
        if (i < 16) {
            f = (b & c) | (~b & d);
            g = i;
        } else if (i < 32) {
            f = (d & b) | (~d & c);
            g = (5 * i + 1) % 16;
        } else if (i < 48) {
            f = b ^ c ^ d;
            g = (3 * i + 5) % 16;
        } else {
            f = c ^ (b | ~d);
            g = (7 * i) % 16;
        }
        uint32_t rotated = b + rotateLeft(a + f + kSine[i] + word[g], kShift[i]);
        a = d;
        d = c;
        c = b;
        b = rotated;
    }
    // The block's result is added to the incoming state, not substituted for it.
    state.a += a;
    state.b += b;
    state.c += c;
    state.d += d;
}

}  // namespace

void md5_digest(const void* data, size_t size, unsigned char digest[16]) {
    Md5State state;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // For 100 bytes, whole is 64, so one block is processed here and 36 bytes are left for the
    // tail.
    size_t whole = size - size % 64;
    for (size_t offset = 0; offset < whole; offset += 64) transformBlock(state, bytes + offset);

    // Padding: a 1 bit, zeros up to 56 bytes mod 64, then the length in bits (64-bit LE).
    unsigned char tail[128] = {0};
    size_t rest = size - whole;
    if (rest) std::memcpy(tail, bytes + whole, rest);
    tail[rest] = 0x80;
    // The 0x80 byte at rest must still leave room for the 8 length bytes: 36 leftover bytes fit
    // one block with the length in bytes 56..63, while 60 leftover bytes need two, with the length
    // in 120..127. Empty input yields one block starting with 0x80.
    size_t tailSize = rest < 56 ? 64 : 128;
    uint64_t bits = static_cast<uint64_t>(size) * 8;
    for (int i = 0; i < 8; ++i) tail[tailSize - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
    transformBlock(state, tail);
    if (tailSize == 128) transformBlock(state, tail + 64);

    storeLittleEndian(state.a, digest);
    storeLittleEndian(state.b, digest + 4);
    storeLittleEndian(state.c, digest + 8);
    storeLittleEndian(state.d, digest + 12);
}
