// The certificates read from an Authenticode signature's PKCS#7 SignedData, as
// osslsigncode's extract-signature writes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#include "SignatureCertificates.h"
#include "TestSupport.h"

using testing::HasSubstr;

namespace {

// A DER element: the tag, the length in the short or the long form, the contents.
std::string element(unsigned char tag, const std::string& contents) {
    std::string bytes(1, static_cast<char>(tag));
    const std::size_t length = contents.size();
    if (length < 0x80) {
        bytes += static_cast<char>(length);
    } else if (length < 0x100) {
        bytes += "\x81";
        bytes += static_cast<char>(length);
    } else {
        bytes += "\x82";
        bytes += static_cast<char>(length >> 8);
        bytes += static_cast<char>(length & 0xFF);
    }
    return bytes + contents;
}

std::string sequence(const std::string& contents) {
    return element(0x30, contents);
}

const std::string signedDataOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x02", 11);
const std::string dataOid("\x06\x09\x2A\x86\x48\x86\xF7\x0D\x01\x07\x01", 11);

// ContentInfo { signedData, [0] { SignedData { version, digest algorithms,
// encapsulated content, [0] certificates, signer infos } } }, with the fields before
// and after the certificates as a signature has them.
std::string signature(const std::string& certificates) {
    const std::string digestAlgorithms = element(
        0x31, sequence(std::string("\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00", 13)));
    const std::string signedData =
        sequence(std::string("\x02\x01\x01", 3) + digestAlgorithms + sequence(dataOid) +
                 certificates + element(0x31, sequence(std::string("\x02\x01\x01", 3))));
    return sequence(signedDataOid + element(0xA0, signedData));
}

std::string bytesUpTo(int count) {
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        bytes += static_cast<char>(i);
    }
    return bytes;
}

} // namespace

// The signer's certificate and a second, longer one of the chain, whose length takes
// the long form, as real certificates' do.
TEST(SignatureCertificates, GivesEveryCertificateAsAPemBlockInOrder) {
    const std::string signer = sequence(bytesUpTo(48));
    const std::string issuer = sequence(std::string(300, 'x'));
    const std::string pem = SignatureCertificates::asPem(signature(element(0xA0, signer + issuer)));
    const std::string first = "-----BEGIN CERTIFICATE-----\n"
                              "MDAAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhcYGRobHB0eHyAhIiMkJSYnKCkqKywt\n"
                              "Li8=\n"
                              "-----END CERTIFICATE-----\n";
    ASSERT_EQ(pem.substr(0, first.size()), first);
    const std::string second = pem.substr(first.size());
    EXPECT_EQ(second.rfind("-----BEGIN CERTIFICATE-----\nMIIBLHh4", 0), 0u) << second;
    // 304 bytes: 408 characters of Base64 in lines of 64, the last padded.
    EXPECT_THAT(second, HasSubstr("\neHh4eHh4eHh4eHh4eHh4eA==\n-----END CERTIFICATE-----\n"));
    EXPECT_EQ(std::count(second.begin(), second.end(), '\n'), 2 + 7);
}

struct MalformedSignatureCase {
    const char* name;
    std::string bytes;
    const char* reason;
};

class MalformedSignature : public testing::TestWithParam<MalformedSignatureCase> {};

TEST_P(MalformedSignature, IsRefusedWithTheReason) {
    EXPECT_THAT(testsupport::raisedMessage([] { SignatureCertificates::asPem(GetParam().bytes); }),
                HasSubstr(GetParam().reason));
}

INSTANTIATE_TEST_SUITE_P(
    SignatureCertificates, MalformedSignature,
    testing::Values(MalformedSignatureCase{"Empty", "", "an element is cut short"},
                    MalformedSignatureCase{"CutShort",
                                           signature(element(0xA0, sequence("abc"))).substr(0, 40),
                                           "longer than what holds it"},
                    MalformedSignatureCase{"NoCertificates", signature(""), "no certificates"},
                    MalformedSignatureCase{"EmptyCertificates", signature(element(0xA0, "")),
                                           "no certificates"},
                    MalformedSignatureCase{"NoContentInfo", element(0x31, "x"), "no ContentInfo"},
                    MalformedSignatureCase{"HugeLength",
                                           std::string("\x30\x85\x01\x02\x03\x04\x05", 7),
                                           "a length DER does not allow"}),
    [](const testing::TestParamInfo<MalformedSignatureCase>& info) { return info.param.name; });
