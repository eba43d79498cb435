#pragma once

#include <string>
#include <string_view>

// The certificates an Authenticode signature carries (the signer's and the chain given
// with it), read from the signature's PKCS#7 SignedData in DER, as osslsigncode's
// extract-signature writes it.
namespace SignatureCertificates {

// Each certificate as a PEM block ("-----BEGIN CERTIFICATE-----"), in the order the
// signature holds them. Raises when the bytes are no SignedData or carry no
// certificate.
std::string asPem(std::string_view signature);

} // namespace SignatureCertificates
