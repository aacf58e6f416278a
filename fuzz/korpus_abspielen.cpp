// Plays files through the fuzz harness without libFuzzer, so that the normal and the sanitizer
// builds check the seed corpus with any compiler: korpus_abspielen FILE|DIR...
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t groesse);

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> dateien;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::directory_iterator(p))
                if (e.is_regular_file()) dateien.push_back(e.path());
        } else {
            dateien.push_back(p);
        }
    }
    if (dateien.empty()) {
        std::fprintf(stderr, "no inputs\n");
        return 2;
    }
    LLVMFuzzerInitialize(&argc, &argv);
    for (const auto& d : dateien) {
        std::ifstream f(d, std::ios::binary);
        const std::string inhalt((std::istreambuf_iterator<char>(f)),
                                 std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(inhalt.data()), inhalt.size());
    }
    std::printf("%zu inputs played\n", dateien.size());
    return 0;
}
