// What a started program is given: Zarnith's own environment with some entries replaced,
// and the NULL-ended pointer arrays execve takes.
#pragma once
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Zarnith's environment less every entry that starts with one of `drop`, then `add`.
std::vector<std::string> EnvironmentWithout(std::initializer_list<std::string_view> drop, std::vector<std::string> add);

// Pointers into `strings` (which must outlive them), ended by a null pointer.
std::vector<char*> Pointers(std::vector<std::string>& strings);

}  // namespace platform
