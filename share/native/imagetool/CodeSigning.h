#pragma once

#include "tstrings.h"

// How the packager signs: a certificate chain and its private key in PEM files, or
// both in one PKCS#12 file; the password of an encrypted key in a file of its own; a
// timestamp server. Empty fields are not given.
struct SigningRequest {
    tstring certificates;
    tstring privateKey;
    tstring pkcs12;
    tstring passwordFile;
    tstring timestampUrl;

    bool wanted() const {
        return !certificates.empty() || !privateKey.empty() || !pkcs12.empty() ||
               !passwordFile.empty() || !timestampUrl.empty();
    }
};

// Signs launchers and packages with osslsigncode (Debian's package osslsigncode) and
// verifies every signature it makes. The password is never read by this code: the
// signing program reads it from the packager's file, so that it appears on no command
// line, in no output and in no trace.
class CodeSigner {
public:
    // Checks the request before anything is made: the certificates with their key or a
    // PKCS#12 file, every file given readable, osslsigncode found in PATH.
    explicit CodeSigner(const SigningRequest& request);

    enum class FileKind { Executable, InstallerPackage };

    // Replaces the file with a signed copy whose signature verified, naming the product
    // in the signature's description. Verification trusts the roots of the build
    // machine's certificate store and the certificates the signature carries (those
    // the packager gave), so that it proves the signature intact and made with the
    // packager's key whoever issued the certificate; whether Windows trusts the issuer
    // is for the users' systems to decide. Raises, leaving the file unsigned, when
    // signing or verification fails.
    void sign(const tstring& file, const tstring& productName, FileKind kind) const;

private:
    tstring_list credentialArguments() const;
    void verify(const tstring& file, const tstring& workDir) const;

    SigningRequest request;
    tstring signingTool;
};
