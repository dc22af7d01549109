// Input decoder benchmark (not a test): decoding time per megabyte for what a terminal, a
// paste or a hostile writer may send, in reads of 4 KB as the terminal host takes them.
// Each figure is given at 1 MB and 4 MB: the same time per megabyte means it grows
// linearly with the input.
//
//   zarnith_input_decoder_bench
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/terminal/internal/input_decoder.h"

namespace {

using platform::terminal::InputDecoder;
using platform::terminal::InputEvent;

double SecondsToDecode(const std::string& bytes, std::size_t& events) {
    InputDecoder decoder;
    std::vector<InputEvent> out;
    events = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t at = 0; at < bytes.size(); at += 4096) {
        decoder.Feed(std::string_view(bytes).substr(at, 4096), out);
        events += out.size();
        out.clear();
    }
    decoder.Expire(out);
    events += out.size();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string Repeat(const std::string& unit, std::size_t size) {
    std::string s;
    while (s.size() < size) s += unit;
    return s;
}

}  // namespace

int main() {
    struct Input {
        const char* name;
        std::string (*make)(std::size_t size);
    };
    const Input inputs[] = {
        {"pasted text", [](std::size_t n) { return Repeat("Zarnith é░ 42 ", n); }},
        {"mouse reports", [](std::size_t n) { return Repeat("\x1b[<35;40;12M\x1b[<0;40;12M\x1b[<0;40;12m", n); }},
        {"arrow keys", [](std::size_t n) { return Repeat("\x1b[A\x1b[1;5B\x1bOC", n); }},
        {"one unterminated CSI", [](std::size_t n) { return "\x1b[" + std::string(n, '1'); }},
        {"a report of endless parameters", [](std::size_t n) { return "\x1b[<" + Repeat("1;", n); }},
    };
    std::printf("%-32s %14s %14s %10s\n", "input", "1 MB: ms/MB", "4 MB: ms/MB", "events/MB");
    for (const Input& input : inputs) {
        double perMb[2];
        std::size_t events = 0;
        for (int i = 0; i < 2; ++i) {
            const std::size_t mb = i == 0 ? 1 : 4;
            const std::string bytes = input.make(mb << 20);
            perMb[i] = 1000.0 * SecondsToDecode(bytes, events) / static_cast<double>(mb);
            events /= mb;
        }
        std::printf("%-32s %14.2f %14.2f %10zu\n", input.name, perMb[0], perMb[1], events);
    }
    return 0;
}
