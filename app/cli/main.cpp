#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("tessaline-convert %s\n", TESSALINE_VERSION);
        return 0;
    }
    std::printf("Usage: tessaline-convert [options] INPUT...\n");
    return argc > 1 && std::strcmp(argv[1], "--help") == 0 ? 0 : 2;
}
