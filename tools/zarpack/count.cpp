// Counts the 8086 instructions that packed programs' expanders run, from the entry DOS
// starts them at to the jump into the program, in an emulated real-mode megabyte (a
// repeated string instruction counts once per repetition). DOSBox's normal core takes
// one cycle per instruction whatever it is, so this is the start-up cost that
// bench/expand-time.sh measures, without the noise of a shared machine's clock.
//
//   zarpack_count PACKED...      prints "name instructions" for each
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kPsp = 0x1000;          // the segment DOS would give the program's PSP
constexpr std::uint64_t kMost = 4'000'000'000;  // an expander that runs longer is stuck

std::uint32_t Word(const std::vector<std::uint8_t>& b, std::size_t at) { return b[at] | b[at + 1] << 8; }

struct Run {
    std::uint64_t count = 0;
    std::uint16_t expanderSs = 0;  // the stack DOS starts the expander with
    bool started = false;          // the program's own stack is set and the far return taken
};

void OnInstruction(uc_engine* uc, std::uint64_t address, std::uint32_t size, void* data) {
    Run& run = *static_cast<Run*>(data);
    ++run.count;
    std::uint8_t op = 0;
    std::uint16_t ss = 0;
    if (size == 1 && uc_mem_read(uc, address, &op, 1) == UC_ERR_OK && op == 0xCB &&
        uc_reg_read(uc, UC_X86_REG_SS, &ss) == UC_ERR_OK && ss != run.expanderSs) {
        run.started = true;
        uc_emu_stop(uc);
    }
    if (run.count >= kMost) uc_emu_stop(uc);
}

long long Fail(const std::string& path, const char* why) {
    std::fprintf(stderr, "zarpack_count: %s: %s\n", path.c_str(), why);
    return -1;
}

// The instructions, or a reason on standard error and -1.
long long Count(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 28 || file[0] != 'M' || file[1] != 'Z') return Fail(path, "not an MZ program");
    std::size_t end = Word(file, 4) * 512u - (Word(file, 2) ? 512u - Word(file, 2) : 0u);
    const std::size_t header = Word(file, 8) * 16u;
    if (end > file.size()) end = file.size();
    if (header > end || end - header > 0x90000) return Fail(path, "no load image that fits in memory");
    uc_engine* uc = nullptr;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &uc) != UC_ERR_OK) return Fail(path, "the emulator does not start");
    const std::uint32_t load = kPsp + 0x10;
    uc_mem_map(uc, 0, 0x110000, UC_PROT_ALL);
    uc_mem_write(uc, load * 16u, file.data() + header, end - header);
    Run run;
    std::uint16_t cs = static_cast<std::uint16_t>(load + Word(file, 0x16));
    std::uint16_t ip = static_cast<std::uint16_t>(Word(file, 0x14));
    std::uint16_t ss = static_cast<std::uint16_t>(load + Word(file, 0x0E));
    std::uint16_t sp = static_cast<std::uint16_t>(Word(file, 0x10));
    std::uint16_t psp = kPsp;
    run.expanderSs = ss;
    uc_reg_write(uc, UC_X86_REG_CS, &cs);
    uc_reg_write(uc, UC_X86_REG_IP, &ip);
    uc_reg_write(uc, UC_X86_REG_SS, &ss);
    uc_reg_write(uc, UC_X86_REG_SP, &sp);
    uc_reg_write(uc, UC_X86_REG_DS, &psp);
    uc_reg_write(uc, UC_X86_REG_ES, &psp);
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(OnInstruction), &run, 1, 0);
    const uc_err err = uc_emu_start(uc, cs * 16u + ip, 0xFFFFFFFF, 0, 0);
    uc_close(uc);
    if (err != UC_ERR_OK) return Fail(path, uc_strerror(err));
    if (!run.started) return Fail(path, "the expander ran too long");
    return static_cast<long long>(run.count);
}

}  // namespace

int main(int argc, char** argv) {
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const long long n = Count(argv[i]);
        if (n < 0) {
            status = 1;
            continue;
        }
        const std::string name = std::string(argv[i]).substr(std::string(argv[i]).find_last_of('/') + 1);
        std::printf("%s %lld\n", name.c_str(), n);
    }
    return status;
}
