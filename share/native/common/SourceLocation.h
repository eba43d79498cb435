#pragma once

#include <cstddef>

// Where an error was raised or a log event was made: the source file as the build
// records it, the qualified name of the function and the line.
struct SourceLocation {
    const char* file;
    const char* function;
    int line;
};

namespace sourcelocation {

template <std::size_t N>
struct FunctionName {
    char text[N] = {};
};

constexpr bool isIdentifierChar(char c) {
    return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Whether the keyword "operator" starts at position i of the signature.
template <std::size_t N>
constexpr bool startsOperatorName(const char (&signature)[N], std::size_t i) {
    constexpr char keyword[] = "operator";
    constexpr std::size_t length = sizeof keyword - 1;
    if (i + length >= N || (i > 0 && isIdentifierChar(signature[i - 1]))) {
        return false;
    }
    for (std::size_t k = 0; k < length; ++k) {
        if (signature[i + k] != keyword[k]) {
            return false;
        }
    }
    return !isIdentifierChar(signature[i + length]);
}

// GCC names an unnamed namespace "{anonymous}", clang "(anonymous namespace)"; a
// location shows GCC's form whatever the compiler.
constexpr char clangAnonymousNamespace[] = "(anonymous namespace)";
constexpr char anonymousNamespace[] = "{anonymous}";

// Whether clang's name of an unnamed namespace starts at position i of the signature.
template <std::size_t N>
constexpr bool startsClangAnonymousNamespace(const char (&signature)[N], std::size_t i) {
    constexpr std::size_t length = sizeof clangAnonymousNamespace - 1;
    if (i + length >= N) {
        return false;
    }
    for (std::size_t k = 0; k < length; ++k) {
        if (signature[i + k] != clangAnonymousNamespace[k]) {
            return false;
        }
    }
    return true;
}

// The position of an operator's parameter list: its symbol may hold '<', '>', blanks
// and, for the call operator, "()".
template <std::size_t N>
constexpr std::size_t operatorParameterList(const char (&signature)[N], std::size_t i) {
    std::size_t j = i + sizeof "operator" - 1;
    if (signature[j] == '(' && signature[j + 1] == ')') {
        j += 2;
    }
    while (j + 1 < N && signature[j] != '(') {
        ++j;
    }
    return j;
}

// Cuts the qualified function name out of the compiler's full signature:
// "std::wstring FileUtils::toAbsolutePath(const wstring&)" gives
// "FileUtils::toAbsolutePath", "void {anonymous}::launchApp()" gives
// "{anonymous}::launchApp", "void Dll::Releaser::operator()(HMODULE) const" gives
// "Dll::Releaser::operator()". The name starts after the last blank, or after the "&"
// or "*" that clang writes before it, of the return type. Runs at compile time.
template <std::size_t N>
constexpr FunctionName<N> qualifiedName(const char (&signature)[N]) {
    FunctionName<N> name{};
    std::size_t templateDepth = 0;
    std::size_t nameStart = 0;
    std::size_t nameEnd = N - 1;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const char c = signature[i];
        if (startsClangAnonymousNamespace(signature, i)) {
            i += sizeof clangAnonymousNamespace - 2;
            continue;
        }
        if (templateDepth == 0 && startsOperatorName(signature, i)) {
            nameEnd = operatorParameterList(signature, i);
            break;
        }
        if (c == '<') {
            ++templateDepth;
        } else if (c == '>') {
            --templateDepth;
        } else if (templateDepth == 0 && (c == ' ' || c == '&' || c == '*')) {
            nameStart = i + 1;
        } else if (templateDepth == 0 && c == '(') {
            nameEnd = i;
            break;
        }
    }
    std::size_t length = 0;
    for (std::size_t i = nameStart; i < nameEnd; ++i) {
        if (startsClangAnonymousNamespace(signature, i)) {
            for (std::size_t k = 0; k + 1 < sizeof anonymousNamespace; ++k) {
                name.text[length++] = anonymousNamespace[k];
            }
            i += sizeof clangAnonymousNamespace - 2;
        } else {
            name.text[length++] = signature[i];
        }
    }
    return name;
}

} // namespace sourcelocation

// The location of the code that uses it: file, line and the enclosing function.
#define THIS_LOCATION                                                                              \
    (__extension__({                                                                               \
        static constexpr auto thisFunctionName_ =                                                  \
            ::sourcelocation::qualifiedName(__PRETTY_FUNCTION__);                                  \
        ::SourceLocation{__FILE__, thisFunctionName_.text, __LINE__};                              \
    }))
