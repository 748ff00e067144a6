// Runs a fuzz target without libFuzzer: seeds, then random mutations of them, for a fixed
// number of inputs (deterministic). Built with clang's -fsanitize=fuzzer instead, the same
// target runs under libFuzzer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
std::vector<std::string> FuzzSeeds();

int main(int argc, char** argv) {
  long runs = argc > 1 ? atol(argv[1]) : 20000;
  std::vector<std::string> seeds = FuzzSeeds();
  std::mt19937 random(1226);
  for (const std::string& s : seeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  for (long i = 0; i < runs; ++i) {
    std::string input = seeds[random() % seeds.size()];
    int edits = 1 + random() % 8;
    for (int e = 0; e < edits; ++e) {
      size_t at = input.empty() ? 0 : random() % input.size();
      switch (random() % 4) {
        case 0: if (!input.empty()) input[at] = static_cast<char>(random()); break;
        case 1: input.insert(at, 1, static_cast<char>(random())); break;
        case 2: if (!input.empty()) input.erase(at, 1 + random() % 4); break;
        case 3: input += seeds[random() % seeds.size()].substr(0, random() % 40); break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  printf("%ld inputs\n", runs + static_cast<long>(seeds.size()));
  return 0;
}
