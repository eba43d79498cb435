/*
 * Walks the DER elements of a PKCS#7 signature down to its certificates and writes each of them as
 * a PEM block. asPem steps from one element to the next by their offsets, and readElement checks
 * that each ends within the element that holds it. The offsets count from the start of the whole
 * signature, so they can be used on it directly at any depth. Whatever does not fit the expected
 * structure raises.
 */
#include "SignatureCertificates.h"

#include <cstdint>
#include <stdexcept>

#include "ErrorHandling.h"

namespace {

const unsigned char sequenceTag = 0x30;
// Constructed, context-specific tag 0. It marks both the explicit content and the implicit
// certificate set, so the position tells which one is meant.
const unsigned char explicitZeroTag = 0xA0;

// One DER element: its tag, where its contents start and end.
struct Element {
    unsigned char tag = 0;
    std::size_t start = 0;
    std::size_t contentStart = 0;
    std::size_t end = 0;
};

[[noreturn]] void raiseMalformed(const char* what) {
    throw LxRuntimeError(std::string("The signature is no PKCS#7 SignedData: ") + what,
                         THIS_LOCATION);
}

// The element at offset, which must end by limit.
Element readElement(std::string_view der, std::size_t offset, std::size_t limit) {
    if (offset + 2 > limit) {
        raiseMalformed("an element is cut short");
    }
    Element element;
    element.start = offset;
    element.tag = static_cast<unsigned char>(der[offset]);
    std::size_t length = static_cast<unsigned char>(der[offset + 1]);
    std::size_t position = offset + 2;
    // With the high bit set, the low seven bits count the length bytes that follow, highest first:
    // 82 01 0A is 1 * 256 + 10 = 266. Without it, the byte is the length itself.
    if (length & 0x80) {
        const std::size_t lengthBytes = length & 0x7F;
        // A count of zero would be the indefinite length of BER. At most four bytes keep the
        // length within 32 bits.
        if (lengthBytes == 0 || lengthBytes > 4 || position + lengthBytes > limit) {
            raiseMalformed("an element has a length DER does not allow");
        }
        length = 0;
        for (std::size_t i = 0; i < lengthBytes; ++i) {
            length = (length << 8) | static_cast<unsigned char>(der[position++]);
        }
    }
    // The checks above keep position at or below limit, so the subtraction cannot wrap, while
    // adding a large length to position could where std::size_t has 32 bits.
    if (length > limit - position) {
        raiseMalformed("an element is longer than what holds it");
    }
    element.contentStart = position;
    element.end = position + length;
    return element;
}

Element requireElement(std::string_view der, std::size_t offset, std::size_t limit,
                       unsigned char tag, const char* what) {
    const Element element = readElement(der, offset, limit);
    if (element.tag != tag) {
        raiseMalformed(what);
    }
    return element;
}

// Three bytes become four characters, and missing bytes at the end become "=": the single byte 4D
// gives "TQ==".
std::string base64Lines(std::string_view bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    std::string line;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size())
            group |= static_cast<unsigned char>(bytes[i + 2]);
        line += alphabet[(group >> 18) & 63];
        line += alphabet[(group >> 12) & 63];
        line += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
        line += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
        // Lines grow by four characters at a time, so they meet 64 exactly, after 48 bytes.
        if (line.size() == 64) {
            text += line + "\n";
            line.clear();
        }
    }
    // When the last line was full it has been added already, and no blank line may follow it.
    return line.empty() ? text : text + line + "\n";
}

} // namespace

namespace SignatureCertificates {

// ContentInfo ::= SEQUENCE { contentType OID, content [0] EXPLICIT SignedData }
// SignedData ::= SEQUENCE { version, digestAlgorithms SET, encapContentInfo SEQUENCE,
//                           certificates [0] IMPLICIT SET OF Certificate OPTIONAL, ... }
std::string asPem(std::string_view signature) {
    const Element contentInfo =
        requireElement(signature, 0, signature.size(), sequenceTag, "no ContentInfo");
    const Element contentType = readElement(signature, contentInfo.contentStart, contentInfo.end);
    const Element content =
        requireElement(signature, contentType.end, contentInfo.end, explicitZeroTag, "no content");
    const Element signedData =
        requireElement(signature, content.contentStart, content.end, sequenceTag, "no SignedData");
    std::size_t offset = signedData.contentStart;
    // Skips version, digestAlgorithms and encapContentInfo unread: only their ends matter for
    // finding what follows.
    for (int field = 0; field < 3; ++field) {
        offset = readElement(signature, offset, signedData.end).end;
    }
    // The certificates are optional in SignedData. Without them another element may stand here,
    // and its tag raises.
    const Element certificates =
        requireElement(signature, offset, signedData.end, explicitZeroTag, "no certificates");
    std::string pem;
    // An element takes at least two bytes, so the loop moves on even when one is empty.
    for (std::size_t at = certificates.contentStart; at < certificates.end;) {
        const Element certificate =
            requireElement(signature, at, certificates.end, sequenceTag, "a malformed certificate");
        // The block starts at the certificate's tag, not at its contents, since PEM holds the
        // complete DER element.
        pem +=
            "-----BEGIN CERTIFICATE-----\n" +
            base64Lines(signature.substr(certificate.start, certificate.end - certificate.start)) +
            "-----END CERTIFICATE-----\n";
        at = certificate.end;
    }
    // Reached with nothing in pem when the set is present but empty.
    if (pem.empty()) {
        raiseMalformed("no certificates");
    }
    return pem;
}

} // namespace SignatureCertificates
