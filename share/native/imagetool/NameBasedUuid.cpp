/*
 * Derives stable GUIDs by hashing a namespace and a name, and converts GUIDs to and from text.
 * Sha1 collects input in a 64-byte block and folds each full block into its five state words, so
 * pieces of any size give the same digest as the whole. Its finish sends the padding through
 * update like ordinary input, which changes the state; an object therefore yields one digest.
 */
#include "NameBasedUuid.h"

#include <cwctype>

namespace NameBasedUuid {

namespace {

// Where the dashes of the text form sit.
bool isDashPosition(std::size_t i) {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

std::uint32_t rotateLeft(std::uint32_t value, unsigned bits) {
    // bits must lie between 1 and 31, as a shift by 32 is undefined.
    return (value << bits) | (value >> (32 - bits));
}

} // namespace

std::optional<Bytes> parse(const tstring& text) {
    tstring digits = text;
    // With only one brace the text keeps its 37 characters and fails the length test below.
    if (digits.size() == 38 && digits.front() == L'{' && digits.back() == L'}') {
        digits = digits.substr(1, 36);
    }
    if (digits.size() != 36) {
        return std::nullopt;
    }
    Bytes uuid{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        const wchar_t c = digits[i];
        if (isDashPosition(i)) {
            if (c != L'-') {
                return std::nullopt;
            }
            continue;
        }
        // The arithmetic below counts from '0' and 'a', so only ASCII digits may pass.
        if (!std::iswxdigit(c) || c > 0x7F) {
            return std::nullopt;
        }
        const unsigned value = std::iswdigit(c) ? c - L'0' : (std::towlower(c) - L'a' + 10);
        // The first digit of a pair fills the high half: "A5" gives 0xA0, then 0xA5. The 36
        // characters less four dashes fill the 16 bytes exactly.
        uuid[nibble / 2] =
            static_cast<std::uint8_t>(uuid[nibble / 2] | (value << (nibble % 2 ? 0 : 4)));
        ++nibble;
    }
    return uuid;
}

tstring format(const Bytes& uuid) {
    static const wchar_t hex[] = L"0123456789ABCDEF";
    tstring text;
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) {
            text += L'-';
        }
        text += hex[uuid[i] >> 4];
        text += hex[uuid[i] & 0xF];
    }
    return text;
}

Bytes fromName(const Bytes& namespaceId, const std::string& name) {
    const auto digest = sha1(std::string(namespaceId.begin(), namespaceId.end()) + name);
    Bytes uuid{};
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // The last four of the digest's 20 bytes are dropped.
        uuid[i] = digest[i];
    }
    uuid[6] = static_cast<std::uint8_t>((uuid[6] & 0x0F) | 0x50); // version 5
    uuid[8] = static_cast<std::uint8_t>((uuid[8] & 0x3F) | 0x80); // the RFC 4122 variant
    return uuid;
}

void Sha1::update(const char* bytes, std::size_t size) {
    length += size;
    for (std::size_t i = 0; i < size; ++i) {
        block[filled++] = static_cast<std::uint8_t>(bytes[i]);
        if (filled == block.size()) {
            compress();
            filled = 0;
        }
    }
}

void Sha1::update(const std::string& bytes) {
    update(bytes.data(), bytes.size());
}

std::array<std::uint8_t, 20> Sha1::finish() {
    // Taken before the padding, since update adds the padding bytes to length as well.
    const std::uint64_t bitLength = length * 8;
    const char end = '\x80';
    update(&end, 1);
    const char zero = '\0';
    // Leaves eight bytes for the bit length. After 60 bytes of input the end mark makes 61, so the
    // zeros complete that block and run on to 56 in the next.
    while (filled != 56) {
        update(&zero, 1);
    }
    // Most significant byte first. The eighth fills the block and sets off the last compress, so h
    // is final only after this loop.
    for (int shift = 56; shift >= 0; shift -= 8) {
        const char byte = static_cast<char>((bitLength >> shift) & 0xFF);
        update(&byte, 1);
    }
    std::array<std::uint8_t, 20> digest{};
    for (int i = 0; i < 20; ++i) {
        digest[i] = static_cast<std::uint8_t>(h[i / 4] >> (24 - 8 * (i % 4)));
    }
    return digest;
}

void Sha1::compress() {
    std::uint32_t w[80];
    for (int i = 0; i < 16; ++i) {
        w[i] = 0;
        for (int j = 0; j < 4; ++j) {
            // SHA-1 reads its words most significant byte first, unlike the fields of
            // LittleEndian.
            w[i] = (w[i] << 8) | block[4 * static_cast<std::size_t>(i) + j];
        }
    }
    for (int i = 16; i < 80; ++i) {
        w[i] = rotateLeft(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
    }
    std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
    for (int i = 0; i < 80; ++i) {
        std::uint32_t f;
        std::uint32_t k;
        if (i < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999;
        } else if (i < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (i < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t next = rotateLeft(a, 5) + f + e + k + w[i];
        e = d;
        d = c;
        c = rotateLeft(b, 30);
        b = a;
        a = next;
    }
    // Added to the earlier state, not put in its place, which chains each block to those before
    // it.
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    h[4] += e;
}

std::array<std::uint8_t, 20> sha1(const std::string& bytes) {
    Sha1 digest;
    digest.update(bytes);
    return digest.finish();
}

} // namespace NameBasedUuid
