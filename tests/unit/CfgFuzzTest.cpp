#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "CfgFile.h"
#include "ErrorHandling.h"
#include "FileUtils.h"
#include "JvmLauncher.h"
#include "TestSupport.h"
#include "TextFileModel.h"

// Random configuration files, from fixed seeds, through everything the launcher does
// with one before the runtime is called: loading, macro expansion, the JVM argument
// vector and the launch data block.

namespace {

using testsupport::TempDir;

const std::vector<std::string> macroNames = {"$APPDIR", "$BINDIR", "$ROOTDIR"};

// Writes configuration files from one seed: mostly well-formed lines with every
// kind of hostile piece mixed in.
class CfgWriter {
public:
    explicit CfgWriter(unsigned seed) : random(seed) {}

    int below(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    bool chance(int percent) { return below(100) < percent; }

    template <typename T>
    const T& pick(const std::vector<T>& choices) {
        return choices[static_cast<std::size_t>(below(static_cast<int>(choices.size())))];
    }

    // Text of up to maxPieces pieces: plain text, separators, macro names and their
    // fragments, multi-byte characters and, now and then, bytes that are not UTF-8,
    // a zero byte or a Ctrl-Z.
    std::string text(int maxPieces, bool rareBytes = true) {
        static const std::vector<std::string> pieces = {"a",
                                                        "Zq",
                                                        "0",
                                                        ".jar",
                                                        " ",
                                                        "\t",
                                                        "=",
                                                        "\\=",
                                                        "\\",
                                                        "]",
                                                        "[",
                                                        ";",
                                                        "#",
                                                        "-D",
                                                        "$APPDIR",
                                                        "$BINDIR",
                                                        "$ROOTDIR",
                                                        "$APP",
                                                        "DIR",
                                                        "$",
                                                        "\r",
                                                        "\xC3\xA9",
                                                        "\xE4\xB8\xAD",
                                                        "\xF0\x9F\x98\x80",
                                                        "\xEF\xBB\xBF"};
        static const std::vector<std::string> rarePieces = {
            "\xFF", "\xC0\x80", "\xE4\xB8", "\xED\xA0\x80", "\xF0\x9F", std::string(1, '\0')};
        std::string result;
        for (int n = below(maxPieces + 1); n > 0; --n) {
            if (rareBytes && below(1000) == 0) {
                result += "\x1A";
            } else {
                result += rareBytes && chance(3) ? pick(rarePieces) : pick(pieces);
            }
        }
        return result;
    }

    std::string header() {
        static const std::vector<std::string> names = {
            "Application",       "JavaOptions",
            "AppCDSJavaOptions", "AppCDSGenerateCacheJavaOptions",
            "ArgOptions",        "",
            " Application ",     "Application]",
            "application",       "Other"};
        std::string line = "[" + (chance(10) ? text(4) : pick(names));
        if (!chance(3)) {
            line += "]";
        }
        if (chance(20)) {
            line += text(3);
        }
        return line;
    }

    std::string property() {
        static const std::vector<std::string> names = {
            "app.version",   "app.mainjar",      "app.mainmodule", "app.mainclass",
            "app.classpath", "app.modulepath",   "app.runtime",    "app.splash",
            "app.memory",    "arguments",        "java-options",   "",
            "app.mainjar ",  "java-options\\=x", "App.MainJar",    "app.other"};
        std::string line = chance(10) ? text(3) : pick(names);
        const int separator = below(10);
        if (separator < 7) {
            line += "=";
        } else if (separator < 9) {
            line += "\\=";
        }
        return line + text(8);
    }

    std::string line() {
        const int kind = below(100);
        if (kind < 5) {
            return "";
        }
        if (kind < 10) {
            return ";" + text(4);
        }
        if (kind < 25) {
            return header();
        }
        return property();
    }

    // A lone CR now and then, which does not end the line.
    std::string lineEnd() { return chance(5) ? "\r" : lineBreak(); }
    std::string lineBreak() { return chance(25) ? "\r\n" : "\n"; }

    std::string file(int lineCount) {
        std::string bytes;
        for (int i = 0; i < lineCount; ++i) {
            bytes += line();
            if (i + 1 < lineCount || chance(80)) {
                bytes += lineEnd();
            }
        }
        return bytes;
    }

private:
    std::mt19937 random;
};

// The same file with every LF that has no CR before it written as CR LF, which
// text mode reads back the same.
std::string withCrLfLineEnds(const std::string& bytes) {
    std::string result;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            result += '\r';
        }
        result += bytes[i];
    }
    return result;
}

// Everything a CfgFile holds, as (section, property) -> values.
using Content = std::map<std::pair<tstring, tstring>, tstring_list>;

// Built on first use: the names they copy are static objects of the launcher's library,
// which a static object of this file would copy before they are made.
const std::vector<CfgSection>& sections() {
    static const std::vector<CfgSection> known = {
        CfgSection::Application, CfgSection::JavaOptions, CfgSection::AppCDSJavaOptions,
        CfgSection::AppCDSGenerateCacheJavaOptions, CfgSection::ArgOptions};
    return known;
}

Content contentOf(const CfgFile& cfgFile) {
    Content content;
    for (const CfgSection& section : sections()) {
        for (const auto& [key, values] : cfgFile.sectionValues(section)) {
            content[{section.name(), key.name()}] = values;
        }
    }
    return content;
}

bool hasMacroName(const tstring& text) {
    for (const std::string& name : macroNames) {
        if (text.find(tstrings::fromUtf8(name)) != tstring::npos) {
            return true;
        }
    }
    return false;
}

// An application image on disk: the launcher's place and its configuration file.
struct Image {
    tstring root;
    tstring appDir;
    tstring executable;
    tstring cfgFile;
    std::string cfgBytes;

    Image(const TempDir& dir, const tstring& rootName, const std::string& bytes)
        : root(dir / rootName), appDir(FileUtils::joinPath(root, L"app")),
          executable(FileUtils::joinPath(root, L"Demo.exe")),
          cfgFile(dir.writeFile(rootName + L"\\app\\Demo.cfg", bytes)), cfgBytes(bytes) {}

    // The macros as the launcher defines them for this image.
    CfgFile::MacroTable macros() const {
        return {{L"$APPDIR", appDir},
                {L"$BINDIR", FileUtils::dirname(executable)},
                {L"$ROOTDIR", root}};
    }

    bool pathHasMacroName() const { return hasMacroName(root); }
};

// What loading and expanding gave: the content, or the launcher error's message.
struct Outcome {
    bool failed = false;
    std::string error;
    Content content;
};

void checkLaunchDataBlock(const Jvm& jvm);

// The number of the first line of the text that holds a NUL byte.
std::optional<std::size_t> firstLineWithNul(std::string_view text) {
    const std::size_t nul = text.find('\0');
    if (nul == std::string_view::npos) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + nul, '\n')) + 1;
}

bool saysUtf16(const std::string& error) {
    return error.find("UTF-16") != std::string::npos;
}

// A refusal of the file: a header without "]", a line that holds a NUL byte, a start
// of NULs and characters in turn that looks like UTF-16; each before the first line
// with a NUL byte or at it.
void checkRefusal(const Image& image, const std::string& error) {
    EXPECT_NE(error.find(tstrings::toUtf8(image.cfgFile)), std::string::npos) << error;
    const std::optional<std::size_t> nulLine =
        firstLineWithNul(testsupport::textOfFile(image.cfgBytes));
    std::smatch match;
    if (std::regex_match(error, match,
                         std::regex("Error parsing \\[.*\\] file at ([0-9]+): Missing ']' "
                                    "character"))) {
        EXPECT_TRUE(!nulLine || std::stoul(match[1]) < *nulLine) << error;
    } else if (std::regex_match(error, match,
                                std::regex("Failed to read \".*\" file: line ([0-9]+) holds a NUL "
                                           "byte, which no text may hold"))) {
        EXPECT_EQ(std::stoul(match[1]), nulLine.value_or(0)) << error;
    } else {
        EXPECT_TRUE(saysUtf16(error) && nulLine) << error;
    }
}

// Loads and expands the image's configuration file and prepares the launch from it,
// checking every step. A failure must be one of the launcher's own errors.
Outcome prepareLaunch(const Image& image) {
    Outcome outcome;
    CfgFile loaded;
    try {
        loaded = CfgFile::load(image.cfgFile);
    } catch (const LxErrorBase& e) {
        outcome.failed = true;
        outcome.error = e.plainMessage();
        checkRefusal(image, outcome.error);
        return outcome;
    }
    EXPECT_FALSE(firstLineWithNul(testsupport::textOfFile(image.cfgBytes)))
        << "a file that holds a NUL byte is refused";

    outcome.content = contentOf(loaded);
    bool hasMacros = false;
    for (const auto& [name, values] : outcome.content) {
        EXPECT_FALSE(values.empty()) << "property " << tstrings::toUtf8(name.second);
        for (const tstring& value : values) {
            hasMacros = hasMacros || hasMacroName(value);
        }
    }

    CfgFile expanded;
    try {
        expanded = loaded.withMacrosExpanded(image.macros());
    } catch (const LxErrorBase& e) {
        const std::string error = e.plainMessage();
        EXPECT_EQ(error.rfind("Expanding the macros of property \"", 0), 0u) << error;
        EXPECT_NE(error.find("\" does not terminate"), std::string::npos) << error;
        EXPECT_TRUE(image.pathHasMacroName() && hasMacros)
            << "only an image path holding a macro name keeps values from settling";
        return outcome;
    }
    EXPECT_FALSE(image.pathHasMacroName() && hasMacros) << "expansion should not terminate";
    EXPECT_EQ(contentOf(loaded), outcome.content) << "expansion changed its source";
    const Content expandedContent = contentOf(expanded);
    EXPECT_EQ(expandedContent.size(), outcome.content.size());
    for (const auto& [name, values] : expandedContent) {
        EXPECT_EQ(values.size(), outcome.content[name].size());
        for (const tstring& value : values) {
            EXPECT_FALSE(hasMacroName(value)) << "an expanded value holds a macro name";
        }
    }

    Jvm jvm;
    const CfgFile::KeyValues& application = expanded.sectionValues(CfgSection::Application);
    const auto runtimeDir = application.find(CfgKey::runtimeDir);
    jvm.setLibraryPath(FileUtils::joinPath(runtimeDir == application.end()
                                               ? FileUtils::joinPath(image.root, L"runtime")
                                               : CfgFile::lastValue(runtimeDir->second),
                                           L"bin\\jli.dll"));
    jvm.addEnvironmentVariable(L"PATH", L";" + image.appDir);
    jvm.appendArgument(image.executable);
    jvm.initFromConfigFile(expanded);
    checkLaunchDataBlock(jvm);
    return outcome;
}

// Checks that a block lies in [begin, end) piece after piece, as the data holds it.
class BlockReader {
public:
    BlockReader(const char* begin, std::size_t size)
        : end(begin + size), cursor(begin + sizeof(JvmlLauncherData)) {}

    template <typename Char>
    void expectString(const Char* at, const std::basic_string<Char>& text) {
        const std::size_t bytes = (text.size() + 1) * sizeof(Char);
        const char* const where = reinterpret_cast<const char*>(at);
        ASSERT_EQ(where, cursor) << "a string out of place";
        ASSERT_LE(bytes, static_cast<std::size_t>(end - cursor)) << "a string past the block";
        EXPECT_EQ(std::memcmp(where, text.c_str(), bytes), 0);
        cursor += bytes;
    }

    template <typename Char>
    void expectStringArray(Char* const* array, const std::vector<std::basic_string<Char>>& texts,
                           bool nullTerminated) {
        const char* const where = reinterpret_cast<const char*>(array);
        ASSERT_EQ(where, cursor) << "a pointer array out of place";
        const std::size_t entries = texts.size() + (nullTerminated ? 1 : 0);
        ASSERT_LE(entries * sizeof(Char*), static_cast<std::size_t>(end - cursor));
        cursor += entries * sizeof(Char*);
        for (std::size_t i = 0; i < texts.size(); ++i) {
            Char* entry = nullptr;
            std::memcpy(&entry, where + i * sizeof entry, sizeof entry);
            expectString(entry, texts[i]);
        }
        if (nullTerminated) {
            Char* last = reinterpret_cast<Char*>(1);
            std::memcpy(&last, where + texts.size() * sizeof last, sizeof last);
            EXPECT_EQ(last, nullptr) << "the array has no terminating null";
        }
    }

    bool atEnd() const { return cursor == end; }

private:
    const char* end;
    const char* cursor;
};

void checkLaunchDataBlock(const Jvm& jvm) {
    std::vector<std::string> arguments;
    for (const tstring& argument : jvm.getArguments()) {
        arguments.push_back(tstrings::toAnsiCodePage(argument));
    }

    const JvmlLauncherFunctions* api = jvmLauncherFunctions();
    UniqueLaunchData handle = jvm.createLaunchData();
    const std::int32_t size = api->getJvmlLauncherDataSize(handle.get());
    ASSERT_GE(size, static_cast<std::int32_t>(sizeof(JvmlLauncherData)));
    std::vector<char> buffer(static_cast<std::size_t>(size));
    JvmlLauncherData* const block = api->initJvmlLauncherData(handle.get(), buffer.data(), size);
    // The block holds everything itself.
    handle.reset();
    ASSERT_EQ(static_cast<void*>(block), static_cast<void*>(buffer.data()));

    ASSERT_EQ(block->argc, static_cast<std::int32_t>(arguments.size()));
    ASSERT_EQ(block->envCount, static_cast<std::int32_t>(jvm.getEnvNames().size()));
    BlockReader reader(buffer.data(), buffer.size());
    reader.expectString(block->libPath, tstrings::toUtf8(jvm.getLibraryPath()));
    reader.expectStringArray(block->argv, arguments, true);
    reader.expectStringArray(block->envNames, jvm.getEnvNames(), false);
    reader.expectStringArray(block->envValues, jvm.getEnvValues(), false);
    EXPECT_TRUE(reader.atEnd()) << "the block is larger than its pieces";
}

// Prepares the launch from the file as written and from the file with CR LF line
// ends; both must come out the same.
void checkFile(const tstring& rootName, const std::string& bytes) {
    TempDir dir;
    const Outcome asWritten = prepareLaunch(Image(dir, rootName, bytes));
    const Outcome withCrLf =
        prepareLaunch(Image(dir, rootName + L"-crlf", withCrLfLineEnds(bytes)));
    EXPECT_EQ(asWritten.failed, withCrLf.failed);
    EXPECT_EQ(asWritten.content, withCrLf.content) << "CR LF line ends changed the content";
    // A CR before every LF moves the NULs to the other side of the pairs, which may
    // make a start look like UTF-16 or no longer; lines stay where they were.
    if (asWritten.failed && withCrLf.failed && !saysUtf16(asWritten.error) &&
        !saysUtf16(withCrLf.error)) {
        const std::regex lineNumber(".*(?:file at |file: line )([0-9]+)[: ].*");
        EXPECT_EQ(std::regex_replace(asWritten.error, lineNumber, "$1"),
                  std::regex_replace(withCrLf.error, lineNumber, "$1"));
    }
}

// Runs a check for each seed of a fixed range; a failure names its seed, and the
// seed is announced before each run so that a crash or a hang names it too.
template <typename Check>
void forSeeds(unsigned first, unsigned count, const Check& check) {
    for (unsigned seed = first; seed < first + count; ++seed) {
        std::cerr << "seed " << seed << std::endl;
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        check(seed);
        if (testing::Test::HasFatalFailure()) {
            return;
        }
    }
}

// Every step still composes its trace records; they go nowhere.
class CfgFuzz : public testing::Test {
    NopLogAppender quiet;
    testsupport::ScopedLogAppender sink{quiet};
};

const std::vector<tstring> plainRoots = {L"img", L"My App \u00E9", L"img$APP", L"DIR"};
const std::vector<tstring> rootsWithMacroNames = {L"x$APPDIR", L"$ROOTDIR", L"a$BINDIRb",
                                                  L"$APPDIR$APPDIR$ROOTDIR"};
// A path under which every pass would multiply the macro names in a value.
const tstring fastestGrowingRoot = L"$APPDIR$APPDIR$ROOTDIR";

} // namespace

TEST_F(CfgFuzz, SmallFiles) {
    forSeeds(1000, 300, [](unsigned seed) {
        CfgWriter writer(seed);
        const tstring root = writer.pick(plainRoots);
        checkFile(root, writer.file(writer.below(60)));
    });
}

TEST_F(CfgFuzz, ImagePathWithMacroNames) {
    forSeeds(2000, 60, [](unsigned seed) {
        CfgWriter writer(seed);
        const tstring root = writer.pick(rootsWithMacroNames);
        checkFile(root, writer.file(writer.below(30)));
    });
}

TEST_F(CfgFuzz, ThousandsOfRepeatedProperties) {
    forSeeds(3000, 6, [](unsigned seed) {
        CfgWriter writer(seed);
        const int repeats = 2000 + writer.below(3000);
        // Random lines first, so that nothing after them replaces the repeated sections.
        std::string bytes = writer.file(20) + "\n[JavaOptions]" + writer.lineBreak();
        for (int i = 0; i < repeats; ++i) {
            bytes += "java-options=-Dn=" + std::to_string(i) + writer.lineBreak();
        }
        bytes += "[Application]" + writer.lineBreak();
        for (int i = 0; i < repeats; ++i) {
            bytes += (i % 2 ? "app.classpath=$APPDIR\\" : "app.mainjar=") + std::to_string(i) +
                     ".jar" + writer.lineBreak();
        }

        TempDir dir;
        const Outcome outcome = prepareLaunch(Image(dir, L"img", bytes));
        if (!outcome.failed && bytes.find('\x1A') == std::string::npos) {
            const tstring_list& options =
                outcome.content.at({CfgSection::JavaOptions.name(), CfgKey::javaOptions.name()});
            ASSERT_EQ(options.size(), static_cast<std::size_t>(repeats));
            for (int i = 0; i < repeats; ++i) {
                EXPECT_EQ(options[static_cast<std::size_t>(i)], L"-Dn=" + std::to_wstring(i));
            }
            const tstring_list& jars =
                outcome.content.at({CfgSection::Application.name(), CfgKey::mainJar.name()});
            EXPECT_EQ(jars.size(), static_cast<std::size_t>((repeats + 1) / 2));
        }
        checkFile(L"img", bytes);
    });
}

// A few lines of megabytes, one of each kind, under an image path with and without
// macro names.
TEST_F(CfgFuzz, VeryLongLines) {
    constexpr unsigned firstSeed = 4000;
    forSeeds(firstSeed, 6, [](unsigned seed) {
        CfgWriter writer(seed);
        std::string longText;
        const std::size_t length = 2000000 + static_cast<std::size_t>(writer.below(2000000));
        while (longText.size() < length) {
            longText += writer.text(6, false);
        }
        std::string unclosed = longText;
        unclosed.erase(std::remove(unclosed.begin(), unclosed.end(), ']'), unclosed.end());
        const std::string longLines[] = {"java-options=" + longText,
                                         "app.runtime=" + longText,
                                         "[" + longText + "]",
                                         "[" + unclosed,
                                         longText,
                                         ";" + longText};
        const std::string bytes =
            "[JavaOptions]\n" + longLines[seed - firstSeed] + writer.lineEnd();
        checkFile(writer.pick(plainRoots), bytes);
        checkFile(fastestGrowingRoot, bytes);
    });
}
