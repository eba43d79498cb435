// Prints SysInfo::getCommandArgs without the program name: one element a line, in
// UTF-8, so that a test can see how its own command line came back.
#include <iostream>

#include "SysInfo.h"
#include "tstrings.h"

int wmain() {
    for (const tstring& arg : SysInfo::getCommandArgs(SysInfo::ProgramName::LeaveOut)) {
        std::cout << tstrings::toUtf8(arg) << std::endl;
    }
    return 0;
}
