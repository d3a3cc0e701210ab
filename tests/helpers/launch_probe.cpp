// A program the tests start through the application's launch paths: it writes what it was
// started with (its soft open-file limit, its environment) and the name it was started by to a
// file of its own in $VM_PROBE_DIR and exits. The file appears whole (written aside, then
// renamed). Fields are separated by NUL: "limit N", "name NAME", then the environment, sorted.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

extern char** environ;

int main(int, char** argv)
{
    const char* dir = std::getenv("VM_PROBE_DIR");
    if (!dir) return 3;
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 4;
    std::vector<std::string> entries;
    for (char** e = environ; *e; ++e) entries.emplace_back(*e);
    std::sort(entries.begin(), entries.end());

    const std::string name = std::string(dir) + "/" + std::to_string(getpid());
    const std::string aside = name + ".part";
    FILE* out = std::fopen(aside.c_str(), "w");
    if (!out) return 5;
    std::fprintf(out, "limit %llu", static_cast<unsigned long long>(limit.rlim_cur));
    std::fputc('\0', out);
    const std::string called = argv[0] ? argv[0] : "";
    std::fprintf(out, "name %s", called.substr(called.rfind('/') + 1).c_str());
    std::fputc('\0', out);
    for (const std::string& e : entries) {
        std::fputs(e.c_str(), out);
        std::fputc('\0', out);
    }
    if (std::fclose(out) != 0) return 6;
    return std::rename(aside.c_str(), (name + ".probe").c_str()) == 0 ? 0 : 7;
}
