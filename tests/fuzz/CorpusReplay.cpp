// The entry point of a fuzz target built without libFuzzer (the host tree's compiler has
// none): it hands the target every file of the corpus directories or files it is given,
// once each, so that the sanitized build replays what the fuzzers reached.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void replay(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // Like libFuzzer, the target gets its own copy, so that a read past the end shows.
    const std::vector<std::uint8_t> input(bytes.begin(), bytes.end());
    LLVMFuzzerTestOneInput(input.data(), input.size());
}

} // namespace

int main(int argc, char** argv) {
    std::size_t inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path given = argv[i];
        std::error_code error;
        if (!fs::is_directory(given, error)) {
            if (!fs::is_regular_file(given, error)) {
                std::fprintf(stderr, "replay: %s is no corpus directory or file\n", argv[i]);
                return 2;
            }
            replay(given);
            ++inputs;
            continue;
        }
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::directory_iterator(given)) {
            if (entry.is_regular_file()) {
                files.push_back(entry.path());
            }
        }
        for (const fs::path& file : files) {
            replay(file);
            ++inputs;
        }
    }
    std::printf("replay: %zu inputs, none failed\n", inputs);
    return 0;
}
