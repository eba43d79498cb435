#pragma once

#include <chrono>
#include <optional>

#include "tstrings.h"

struct ProgramRun;

// How the packager signs: with a key the tool hands osslsigncode (a certificate chain
// and its private key in PEM files, both in one PKCS#12 file, or a key in a PKCS#11
// token), the password or PIN of which is in a file of its own; or with a command of
// the packager's (a signing service's tool) that signs a file in place. And a
// timestamp server, whose countersignature keeps the signature valid after the
// certificate expires. Empty fields are not given.
struct SigningRequest {
    tstring certificates;
    // A PEM file; with a token's module, the PKCS#11 URI of the key in the token.
    tstring privateKey;
    tstring pkcs12;
    tstring pkcs11Module;
    // The PKCS#11 URI of the key's certificate in the token, in place of certificates.
    tstring pkcs11Certificate;
    tstring passwordFile;
    tstring command;
    // The command's arguments; "{}" in one stands for the file to sign.
    tstring_list commandArguments;
    tstring timestampUrl;
    // The roots that the timestamp authority's certificate chains to, beside the
    // system's.
    tstring timestampRoots;
    std::optional<std::chrono::seconds> timestampTimeLimit;
    // A failure shows osslsigncode's whole output, not only its lines that say why.
    bool fullOutput = false;

    bool wanted() const {
        return !certificates.empty() || !privateKey.empty() || !pkcs12.empty() ||
               !pkcs11Module.empty() || !pkcs11Certificate.empty() || !passwordFile.empty() ||
               !command.empty() || !commandArguments.empty() || !timestampUrl.empty() ||
               !timestampRoots.empty() || timestampTimeLimit.has_value() || fullOutput;
    }
};

// Signs launchers and packages and verifies every signature made, with osslsigncode
// (Debian's package osslsigncode). The password or PIN is never read by this code: the
// signing program reads it from the packager's file, so that it appears on no command
// line, in no output and in no trace.
class CodeSigner {
public:
    // Checks the request before anything is made: one way of signing with everything it
    // needs, every file given readable, the programs found.
    explicit CodeSigner(const SigningRequest& request);

    enum class FileKind { Executable, InstallerPackage };

    // Replaces the file with a signed (and, when asked, timestamped) copy whose
    // signature verified, naming the product in the signature's description.
    // Verification trusts the roots of the build machine's certificate store and the
    // certificates the signature carries (those the packager gave), so that it proves
    // the signature intact and made with the packager's key whoever issued the
    // certificate; whether Windows trusts the issuer is for the users' systems to
    // decide. A timestamp must verify against the system's roots and the
    // timestampRoots, and be for this signature. Raises, leaving the file as it was,
    // when signing, timestamping or verification fails.
    void sign(const tstring& file, const tstring& productName, FileKind kind) const;

    // How long a timestamp server may take to answer when no limit is given.
    static constexpr std::chrono::seconds defaultTimestampTimeLimit{60};

private:
    enum class Route { KeyFiles, Pkcs12, Token, Command };

    // The one way of signing the request asks for.
    static Route routeOf(const SigningRequest& request);

    tstring_list signingArguments(const tstring& file, const tstring& signedFile,
                                  const tstring& productName, FileKind kind) const;
    tstring_list credentialArguments() const;
    void runCommand(const tstring& file) const;
    void timestamp(const tstring& file, const tstring& stampedFile, FileKind kind) const;
    void verify(const tstring& file, const tstring& name, const tstring& workDir) const;
    tstring problemText(const std::string& output) const;
    [[noreturn]] void raiseFailure(const tstring& task, const ProgramRun& run) const;

    SigningRequest request;
    Route route;
    tstring signingTool;
    tstring signingCommand;
};
