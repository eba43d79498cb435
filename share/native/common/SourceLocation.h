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

// Cuts the qualified function name out of the compiler's full signature:
// "std::wstring FileUtils::toAbsolutePath(const wstring&)" gives
// "FileUtils::toAbsolutePath", "void {anonymous}::launchApp()" gives
// "{anonymous}::launchApp". Runs at compile time.
template <std::size_t N>
constexpr FunctionName<N> qualifiedName(const char (&signature)[N]) {
    FunctionName<N> name{};
    std::size_t templateDepth = 0;
    std::size_t nameStart = 0;
    std::size_t nameEnd = N - 1;
    for (std::size_t i = 0; i + 1 < N; ++i) {
        const char c = signature[i];
        if (c == '<') {
            ++templateDepth;
        } else if (c == '>') {
            --templateDepth;
        } else if (templateDepth == 0 && c == ' ') {
            nameStart = i + 1;
        } else if (templateDepth == 0 && c == '(') {
            nameEnd = i;
            break;
        }
    }
    for (std::size_t i = nameStart; i < nameEnd; ++i) {
        name.text[i - nameStart] = signature[i];
    }
    return name;
}

} // namespace sourcelocation

// The location of the code that uses it: file, line and the enclosing function.
#define THIS_LOCATION                                                                    \
    (__extension__({                                                                     \
        static constexpr auto thisFunctionName_ =                                        \
            ::sourcelocation::qualifiedName(__PRETTY_FUNCTION__);                        \
        ::SourceLocation{__FILE__, thisFunctionName_.text, __LINE__};                    \
    }))
