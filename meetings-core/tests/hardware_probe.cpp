// Prints the detected hardware profile twice, with MEMORY_GB changed in between: detection happens once per
// process, so both lines must be the same.
#include <cstdio>
#include <cstdlib>

#include "hardware/hardware_profile.h"

int main() {
    using quorix::meetings_core::HardwareProfile;
    std::printf("%s\n", to_string(HardwareProfile::detect()).c_str());
    ::setenv("MEMORY_GB", "64", 1);
    std::printf("%s\n", to_string(HardwareProfile::detect()).c_str());
    return 0;
}
