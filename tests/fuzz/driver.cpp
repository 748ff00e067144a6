// Runs a fuzz target without libFuzzer: the files of its corpus folder (seeds, and former
// findings kept as regression cases), then random mutations of them, for a fixed number of
// inputs (deterministic). Built with clang's -fsanitize=fuzzer instead, the same target runs
// under libFuzzer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

// The corpus files in name order, so that every run is the same.
std::vector<std::string> CorpusFiles(const char* folder) {
  std::vector<std::filesystem::path> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file())
      names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  std::vector<std::string> inputs;
  for (const auto& name : names) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    inputs.push_back(content.str());
  }
  return inputs;
}

// Arguments: the number of mutated inputs, the corpus folder.
int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s RUNS CORPUS-FOLDER\n", argv[0]);
    return 2;
  }
  long runs = atol(argv[1]);
  std::vector<std::string> seeds = CorpusFiles(argv[2]);
  if (seeds.empty()) {
    fprintf(stderr, "no inputs in %s\n", argv[2]);
    return 1;
  }
  std::mt19937 random(1226);
  for (const std::string& s : seeds)
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size());
  for (long i = 0; i < runs; ++i) {
    std::string input = seeds[random() % seeds.size()];
    int edits = 1 + random() % 8;
    for (int e = 0; e < edits; ++e) {
      size_t at = input.empty() ? 0 : random() % input.size();
      switch (random() % 4) {
        case 0:
          if (!input.empty())
            input[at] = static_cast<char>(random());
          break;
        case 1:
          input.insert(at, 1, static_cast<char>(random()));
          break;
        case 2:
          if (!input.empty())
            input.erase(at, 1 + random() % 4);
          break;
        case 3:
          input += seeds[random() % seeds.size()].substr(0, random() % 40);
          break;
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
  }
  printf("%ld inputs\n", runs + static_cast<long>(seeds.size()));
  return 0;
}
