/*
 * Builds the environment and the null-terminated pointer arrays that execve takes for a child
 * process.
 */
#include "platform/programs/internal/child_env.h"

#include <unistd.h>

namespace platform {

std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> drop,
                                            std::vector<std::string> add) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        const std::string_view entry(*e);
        bool dropped = false;
        // Prefixes carry their "=": "HOME=" drops that variable but not "HOMEPAGE=x".
        for (std::string_view prefix : drop) dropped = dropped || entry.starts_with(prefix);
        if (!dropped) env.emplace_back(entry);
    }
    for (std::string& entry : add) env.push_back(std::move(entry));
    return env;
}

// The pointers lead into strings, which must outlive them and stay unchanged meanwhile.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace platform
